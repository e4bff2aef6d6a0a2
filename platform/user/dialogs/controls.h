// What the dialog manager asks of the platform's own controls beyond their messages.
#pragma once

#include "platform/win16.h"

namespace plat::dialogs {

// A click of a button as the mouse or Space gives it: an automatic check box or radio button
// changes its check first, then the parent gets BN_CLICKED. False when `window` is no button.
bool ClickButton(HWND window);

// True for a window of the platform's static class whose text can carry a mnemonic (not
// SS_NOPREFIX, not an icon).
bool StaticHasMnemonic(HWND window);
bool IsStaticControl(HWND window);

} // namespace plat::dialogs
