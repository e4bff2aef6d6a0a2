// The mouse cursor: where it is and whether it shows.
#include <algorithm>

#include "platform/core/backend.h"
#include "platform/user/user_state.h"

using namespace plat;

namespace {
// The pointer shows when a cursor is set and the show count is not negative; either condition
// alone can hide it.
void UpdateCursorVisibility() {
  UserState& u = User();
  if (Backend* b = CurrentBackend()) b->SetCursorVisible(u.cursor != 0 && u.cursorCount >= 0);
}
} // namespace

void GetCursorPos(LPPOINT point) {
  Trace("GetCursorPos", {});
  if (point) *point = User().input.cursor;
}

void SetCursorPos(short x, short y) {
  Trace("SetCursorPos", {x, y});
  UserState& u = User();
  Rect screen = u.compositor.Bounds();
  // The last pixel is right - 1: on a screen from 0 to 640, x = 700 becomes 639. The inner max
  // keeps the upper bound from falling below the lower one on an empty screen, which std::clamp
  // does not allow.
  POINT p{static_cast<short>(std::clamp<int>(x, screen.left, std::max(screen.right - 1, screen.left))),
          static_cast<short>(std::clamp<int>(y, screen.top, std::max(screen.bottom - 1, screen.top)))};
  u.input.cursor = p;
  u.input.moved = true;
  if (Backend* b = CurrentBackend()) b->WarpPointer(p.x, p.y);
}

HCURSOR SetCursor(HCURSOR cursor) {
  Trace("SetCursor", {cursor});
  UserState& u = User();
  HCURSOR previous = u.cursor;
  u.cursor = cursor;
  if (previous != cursor) UpdateCursorVisibility();
  return previous;
}

short ShowCursor(BOOL show) {
  Trace("ShowCursor", {show});
  UserState& u = User();
  // Calls add up: from 0, two hides give -2, and a single show then gives -1, still hidden.
  u.cursorCount += show ? 1 : -1;
  UpdateCursorVisibility();
  return static_cast<short>(u.cursorCount);
}

void MessageBeep(UINT type) { Trace("MessageBeep", {type}); }

UINT GetDoubleClickTime() {
  Trace("GetDoubleClickTime", {});
  return 500;
}
