// The configuration dialog.
#pragma once

#include "platform/win16.h"

BOOL HandleCommonCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
