// StaticControl: the platform's "static" class: text labels (left with word wrap, centred or right,
// line feeds, '&' mnemonics unless SS_NOPREFIX) and icons (SS_ICON, set by name at creation or by
// STM_SETICON; the control always has the icon's size, so a control made 0 x 0 takes it). Statics let the mouse through to what
// lies under them and never take the focus.
#pragma once

#include "platform/win16.h"

namespace plat::dialogs {

class StaticControl {
public:
  explicit StaticControl(HWND window) : window_(window) {}

  static bool StyleSupported(LONG style);

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  bool IsIcon() const;
  bool HasMnemonic() const;

private:
  int Type() const;
  void SetIcon(HICON icon);
  void FitIcon();
  void Paint(HDC dc);

  HWND window_;
  HFONT font_ = 0;
  HICON icon_ = 0;
};

} // namespace plat::dialogs
