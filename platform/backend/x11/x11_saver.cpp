// Saver mode: the window over the whole screen, the grabs, and keeping it on top.
#include "platform/backend/x11/x11_internal.h"

namespace plat::x11 {

bool X11Backend::TryGrabs() {
  // Grabbed on the root: possible before our window is viewable, and every key and pointer event
  // then comes to us whatever the window manager does with the saver window.
  if (!keyboardGrabbed_)
    keyboardGrabbed_ = XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
  if (!pointerGrabbed_)
    pointerGrabbed_ = XGrabPointer(display_, root_, False, kPointerGrabMask, GrabModeAsync, GrabModeAsync, None,
                                   invisible_, CurrentTime) == GrabSuccess;
  return keyboardGrabbed_ && pointerGrabbed_;
}

void X11Backend::StartSaver(const TopLevelInfo& info) {
  std::uint64_t until = MonotonicMicros() + kGrabRetryMicros;
  while (!TryGrabs() && !lost_ && MonotonicMicros() < until) ::usleep(50000);
  if (lost_) return;
  if (!keyboardGrabbed_) {
    std::fprintf(stderr, "zub: another program holds the keyboard; the screen saver does not start\n");
    if (pointerGrabbed_) XUngrabPointer(display_, CurrentTime);
    pointerGrabbed_ = false;
    XFlush(display_);
    endRun_ = true;
    return;
  }
  if (!pointerGrabbed_) {
    std::fprintf(stderr, "zub: another program holds the pointer; trying again while the saver runs\n");
    nextPointerGrab_ = MonotonicMicros() + 200000;
  }

  saverHwnd_ = info.window;
  CaptureDesktop();
  XSetWindowAttributes attrs{};
  // The server paints the desktop's own picture wherever the window shows: nothing of it is sent.
  attrs.background_pixmap = desktopPixmap_ ? desktopPixmap_ : None;
  attrs.override_redirect = ewmh_ ? False : True;
  attrs.event_mask = kInputMask | ExposureMask | StructureNotifyMask;
  attrs.cursor = invisible_;
  saver_ = XCreateWindow(display_, root_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                         depth_, InputOutput, visual_, CWBackPixmap | CWOverrideRedirect | CWEventMask | CWCursor,
                         &attrs);
  SetTitle(saver_, info.title);
  if (ewmh_) {
    Atom state[2] = {atoms_[NET_WM_STATE_FULLSCREEN], atoms_[NET_WM_STATE_ABOVE]};
    XChangeProperty(display_, saver_, atoms_[NET_WM_STATE], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 2);
    long bypass = 1;
    XChangeProperty(display_, saver_, atoms_[NET_WM_BYPASS_COMPOSITOR], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&bypass), 1);
  }
  XMapRaised(display_, saver_);
  ShowScreen(shown_ ? *shown_ : desktop_, Rect{0, 0, ScreenWidth(), ScreenHeight()}, desktopPixmap_ != 0);
  XFlush(display_);
}

void X11Backend::StopSaver() {
  if (!saver_) return;
  if (keyboardGrabbed_) XUngrabKeyboard(display_, CurrentTime);
  if (pointerGrabbed_) XUngrabPointer(display_, CurrentTime);
  keyboardGrabbed_ = pointerGrabbed_ = false;
  XDestroyWindow(display_, saver_);
  XFlush(display_);
  saver_ = saverFrame_ = 0;
  saverHwnd_ = 0;
}

void X11Backend::RaiseSaver() {
  if (saver_) XRaiseWindow(display_, saver_);
}

} // namespace plat::x11
