// The full-screen saver window: erases to black or not at all, runs the start and stop hooks, hides
// the cursor, refuses to lose activation, and turns input into a close attempt.
#include "lifecycle/lifecycle.h"
#include "password/password.h"
#include "resources/zub.h"
#include "shell/shell.h"

// SCREENSAVERPROC handles erasing, start and stop, and leaves the rest to SaverDefaultProc. Keys
// and buttons go straight to CloseAttempt, while mouse moves and lost activation must first pass
// the distance test in MouseMoveRule. An accepted attempt posts WM_CLOSE, whose default handling
// destroys the window and so ends the message loop.
WORD MouseAnchored;
POINT MouseAnchor;
WORD CloseInProgress;

namespace {

LRESULT CloseAttempt(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (CloseInProgress) return 0;
  // Set before the check, so that input arriving while it runs can't start a second one. It stays
  // set after success, until the window is gone.
  CloseInProgress = 1;
  if (VerifyPasswordToClose(SaverWindow)) {
    PostMessage(window, WM_CLOSE, 0, 0);
  } else {
    CloseInProgress = 0;
    SetFocus(window);
    // Takes a fresh anchor at the next move; with the old one, the slightest movement would ask
    // again at once.
    if (message == WM_MOUSEMOVE) MouseAnchored = 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

LRESULT MouseMoveRule(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!MouseAnchored) {
    GetCursorPos(&MouseAnchor);
    MouseAnchored = 1;
    return DefWindowProc(window, message, wParam, lParam);
  }
  POINT current;
  GetCursorPos(&current);
  short dx = static_cast<short>(current.x - MouseAnchor.x);
  short dy = static_cast<short>(current.y - MouseAnchor.y);
  // Measured from the anchor, so slow drift adds up: 2 across and 1 down gives 3 and is ignored, 2
  // and 2 gives 4 and tries to close.
  short distance = static_cast<short>((dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy));
  if (distance <= 3) return DefWindowProc(window, message, wParam, lParam);
  return CloseAttempt(window, message, wParam, lParam);
}

// Moves the cursor by one pixel and back up, so the platform sees the press at a fresh place.
void CursorNudge() {
  POINT p, q;
  GetCursorPos(&p);
  p.x += 1;
  p.y += 1;
  SetCursorPos(p.x, p.y);
  GetCursorPos(&q);
  // From (100, 100) the cursor ends at (101, 99). In the bottom right corner of a 640 x 480 screen
  // both steps are clipped, so x goes back too, ending at (638, 478).
  if (q.x != p.x && q.y != p.y) p.x -= 2;
  p.y -= 2;
  SetCursorPos(p.x, p.y);
}

} // namespace

LRESULT CALLBACK SCREENSAVERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_ERASEBKGND:
    if (ClearScreen) {
      RECT rect;
      GetClientRect(window, &rect);
      FillRect(GET_WM_ERASEBKGND_HDC(wParam, lParam), &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    return 0;
  case WM_CREATE:
    SaverWindow = window;
    ConfigureMode = 0;
    BeginSaver();
    return SaverDefaultProc(window, message, wParam, lParam);
  case WM_DESTROY: EndSaver(); return SaverDefaultProc(window, message, wParam, lParam);
  }
  return SaverDefaultProc(window, message, wParam, lParam);
}

LRESULT SaverDefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_DESTROY: PostQuitMessage(0); break;
  case WM_ACTIVATE:
    if (!GET_WM_ACTIVATE_STATE(wParam, lParam)) return MouseMoveRule(window, message, wParam, lParam);
    break;
  case WM_ACTIVATEAPP:
    if (!wParam) return MouseMoveRule(window, message, wParam, lParam);
    break;
  case WM_SETCURSOR: SetCursor(0); break;
  case WM_NCACTIVATE:
    // Returning 0 refuses the deactivation; during a close attempt it is let through, so a
    // password dialog can become active.
    if (!wParam && !CloseInProgress) return 0;
    break;
  case WM_KEYDOWN:
  case WM_SYSKEYDOWN: return CloseAttempt(window, message, wParam, lParam);
  case WM_SYSCOMMAND:
    // Swallowing SC_CLOSE keeps Alt+F4 from going round the password check; CloseAttempt posts
    // WM_CLOSE directly and isn't affected.
    if (GET_WM_SYSCOMMAND_CMD(wParam, lParam) == SC_SCREENSAVE || GET_WM_SYSCOMMAND_CMD(wParam, lParam) == SC_CLOSE)
      return 0;
    break;
  case WM_MOUSEMOVE: return MouseMoveRule(window, message, wParam, lParam);
  case WM_LBUTTONDOWN:
  case WM_RBUTTONDOWN:
  case WM_MBUTTONDOWN: CursorNudge(); return CloseAttempt(window, message, wParam, lParam);
  }
  return DefWindowProc(window, message, wParam, lParam);
}
