// Activation, focus and capture, in the platform's order of messages.
#include <algorithm>

#include "platform/user/user.h"
#include "platform/user/user_state.h"

using namespace plat;

namespace {

bool InTree(HWND window, HWND top) { return window && TopLevelOf(window) == top; }

// Moves the focus and tells both sides. While the old holder handles WM_KILLFOCUS, u.focus still
// names it; the new holder is stored before it gets WM_SETFOCUS. With 0 the focus goes nowhere.
void FocusTo(HWND window) {
  UserState& u = User();
  if (u.focus == window) return;
  HWND old = u.focus;
  if (old && WindowOf(old)) Send(old, WM_KILLFOCUS, window, 0);
  // The WM_KILLFOCUS handler is free to destroy the new window; the focus then becomes 0 instead
  // of a handle without a window.
  if (window && !WindowOf(window)) window = 0;
  u.focus = window;
  if (window) Send(window, WM_SETFOCUS, old, 0);
}

bool Activatable(const Window& w) { return !w.internal && !w.destroying && w.Visible() && w.Enabled() && !w.IsChild(); }

void TellApplication(bool active) {
  // A copy, because handlers may create, destroy or restack windows while the loop runs. For the
  // same reason each handle is looked up again before it is used.
  std::vector<HWND> tops = User().topLevels;
  for (HWND t : tops)
    if (Window* w = WindowOf(t); w && !w->internal) Send(t, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

} // namespace

namespace plat {

// A child handle stands for its top-level window, and 0 leaves no window active. With `forced`, a
// disabled window is accepted and the old window's refusal is ignored.
bool ActivateWindow(HWND window, bool forced, WORD how) {
  UserState& u = User();
  if (window) {
    window = TopLevelOf(window);
    Window* w = WindowOf(window);
    if (!w || w->internal || w->destroying) return false;
    if (!forced && !w->Enabled()) return false;
  }
  HWND old = u.active;
  if (old == window) {
    if (window) RaiseTopLevel(window);
    return true;
  }
  if (old && WindowOf(old)) {
    // A window may refuse to lose the activation by answering 0, unless it is going away.
    if (!Send(old, WM_NCACTIVATE, FALSE, 0) && !forced) return false;
    Send(old, WM_ACTIVATE, WA_INACTIVE, MAKELPARAM(window, 0));
    // The old window's handlers may have destroyed the new one; the call then goes on as if 0 had
    // been asked for.
    if (window && !WindowOf(window)) window = 0;
  }
  // Stored before the new window hears of it: the default WM_ACTIVATE calls SetFocus, which would
  // otherwise see another active window and start the activation again.
  u.active = window;
  // WM_ACTIVATEAPP marks only the step between no active window and some active window. A change
  // from one window to another doesn't send it.
  if (old && !window) TellApplication(false);
  if (!old && window) TellApplication(true);
  if (!window) {
    FocusTo(0);
    return true;
  }
  RaiseTopLevel(window);
  if (NativeWindows* n = CurrentNativeWindows()) n->TopLevelActivated(window);
  Send(window, WM_NCACTIVATE, TRUE, 0);
  Send(window, WM_ACTIVATE, how, MAKELPARAM(old, 0));
  // The focus lives in the active window or nowhere.
  if (u.active == window && u.focus && !InTree(u.focus, window)) FocusTo(0);
  return true;
}

// Prefers the owner of the leaving window, then takes the first top-level window that can be
// active and isn't owned by the leaving one. When none is found, 0 ends the activation.
void ActivateAnother(HWND leaving) {
  UserState& u = User();
  Window* w = WindowOf(leaving);
  HWND next = 0;
  if (w)
    if (Window* o = WindowOf(w->owner); o && Activatable(*o)) next = w->owner;
  if (!next)
    for (HWND t : u.topLevels)
      if (Window* c = WindowOf(t); t != leaving && c && Activatable(*c) && c->owner != leaving) {
        next = t;
        break;
      }
  // Forced, so that the leaving window cannot hold on to the activation by answering 0 to
  // WM_NCACTIVATE.
  ActivateWindow(next, true);
}

} // namespace plat

HWND GetActiveWindow() {
  Trace("GetActiveWindow", {});
  UserState& u = User();
  if (u.active) return u.active;
  return NativeProxyWindow();
}

HWND SetActiveWindow(HWND window) {
  Trace("SetActiveWindow", {window});
  HWND previous = User().active;
  Window* w = WindowOf(window);
  if (!w || w->internal) return 0;
  ActivateWindow(window, false);
  return previous;
}

HWND GetFocus() {
  Trace("GetFocus", {});
  return User().focus;
}

HWND SetFocus(HWND window) {
  Trace("SetFocus", {window});
  UserState& u = User();
  HWND previous = u.focus;
  if (window) {
    Window* w = WindowOf(window);
    if (!w || w->internal || w->destroying || !w->Enabled()) return 0;
    HWND top = TopLevelOf(window);
    if (top != u.active && !ActivateWindow(top, false)) return 0;
    // The activation above sent messages, and their handlers may have destroyed the window.
    if (!WindowOf(window)) return 0;
  }
  FocusTo(window);
  return previous;
}

HWND GetCapture() {
  Trace("GetCapture", {});
  return User().capture;
}

HWND SetCapture(HWND window) {
  Trace("SetCapture", {window});
  UserState& u = User();
  HWND previous = u.capture;
  // A handle without a window, or an internal window, leaves the capture where it was.
  if (Window* w = WindowOf(window); w && !w->internal) u.capture = window;
  return previous;
}

void ReleaseCapture() {
  Trace("ReleaseCapture", {});
  User().capture = 0;
  NoteWindowsChanged();
}
