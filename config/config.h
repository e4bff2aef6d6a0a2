// The configuration dialog.
#pragma once

#include "platform/port.h"

BOOL HandleCommonCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
