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
  if (host_) {
    StartEmbedded(info);
    return;
  }
  // A guardian holds keyboard and pointer for the whole lock and hands their input over the link.
  std::uint64_t until = MonotonicMicros() + kGrabRetryMicros;
  while (!guard_.Guarded() && !TryGrabs() && !lost_ && MonotonicMicros() < until) ::usleep(50000);
  if (lost_) return;
  if (!guard_.Guarded() && !keyboardGrabbed_) {
    std::fprintf(stderr, "zub: another program holds the keyboard; the screen saver does not start\n");
    if (pointerGrabbed_) XUngrabPointer(display_, CurrentTime);
    pointerGrabbed_ = false;
    XFlush(display_);
    refused_ = true;
    endRun_ = true;
    return;
  }
  XFlush(display_);
  if (!guard_.Guarded() && !pointerGrabbed_) {
    std::fprintf(stderr, "zub: another program holds the pointer; trying again while the saver runs\n");
    nextPointerGrab_ = MonotonicMicros() + 200000;
  }

  // Before the window shows: its first move anchors where the pointer is now, wherever that is.
  NotePointer();
  saverHwnd_ = info.window;
  CaptureDesktop();
  saverTitle_ = info.title;
  coverWidth_ = DisplayWidth(display_, screen_);
  coverHeight_ = DisplayHeight(display_, screen_);
  MakeSaverWindow();
}

void X11Backend::MakeSaverWindow() {
  XSetWindowAttributes attrs{};
  // The server paints the desktop's own picture wherever the window shows: nothing of it is sent.
  attrs.background_pixmap = desktopPixmap_ ? desktopPixmap_ : None;
  // Override-redirect whether or not a window manager runs: no manager may frame, move, close or
  // stack it.
  attrs.override_redirect = True;
  attrs.event_mask = kInputMask | ExposureMask | StructureNotifyMask;
  attrs.cursor = invisible_;
  const unsigned long errorsBefore = ErrorCount();
  saver_ = XCreateWindow(display_, root_, 0, 0, static_cast<unsigned>(coverWidth_), static_cast<unsigned>(coverHeight_),
                         0, depth_, InputOutput, visual_, CWBackPixmap | CWOverrideRedirect | CWEventMask | CWCursor,
                         &attrs);
  if (borrowedPicture_) {
    // The guardian's picture may have gone with its connection just now: then no window was made.
    XSync(display_, False);
    if (ErrorCount() != errorsBefore) {
      desktopPixmap_ = 0;
      borrowedPicture_ = false;
      attrs.background_pixmap = None;
      saver_ = XCreateWindow(display_, root_, 0, 0, static_cast<unsigned>(coverWidth_),
                             static_cast<unsigned>(coverHeight_), 0, depth_, InputOutput, visual_,
                             CWBackPixmap | CWOverrideRedirect | CWEventMask | CWCursor, &attrs);
    }
  }
  saverFrame_ = 0;
  SetTitle(saver_, saverTitle_);
  long bypass = 1;
  XChangeProperty(display_, saver_, atoms_[NET_WM_BYPASS_COMPOSITOR], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&bypass), 1);
  XMapRaised(display_, saver_);
  if (!stats_.mapped) stats_.mapped = MonotonicMicros() - stats_.start;
  guard_.SaverWindow(saver_);
  ShowScreen(shown_ ? *shown_ : desktop_, Rect{0, 0, ScreenWidth(), ScreenHeight()}, desktopPixmap_ != 0);
  XFlush(display_);
}

void X11Backend::KeepSaver(XEvent& ev) {
  if (host_) return; // xscreensaver's window is xscreensaver's to keep
  switch (ev.type) {
  case UnmapNotify:
    if (ev.xunmap.window == saver_) XMapRaised(display_, saver_);
    break;
  case ReparentNotify:
    if (ev.xreparent.window == saver_ && ev.xreparent.parent != root_) {
      XReparentWindow(display_, saver_, root_, 0, 0);
      XMapRaised(display_, saver_);
    }
    break;
  case DestroyNotify:
    // Destroyed by another client: a new one, with the whole screen on it.
    if (ev.xdestroywindow.window == saver_) MakeSaverWindow();
    break;
  case ConfigureNotify: {
    const XConfigureEvent& c = ev.xconfigure;
    if (c.window == root_) {
      if (c.width == coverWidth_ && c.height == coverHeight_) break;
      // What lies beyond the platform's screen shows black, never what was there before.
      coverWidth_ = c.width;
      coverHeight_ = c.height;
      XSetWindowBackground(display_, saver_, BlackPixel(display_, screen_));
      resizeAt_ = MonotonicMicros() + kResizeSettleMicros;
    } else if (c.window != saver_ ||
               (c.x == 0 && c.y == 0 && c.width == coverWidth_ && c.height == coverHeight_ && c.border_width == 0)) {
      break;
    }
    XWindowChanges back{};
    back.x = back.y = back.border_width = 0;
    back.width = coverWidth_;
    back.height = coverHeight_;
    back.stack_mode = Above;
    XConfigureWindow(display_, saver_, CWX | CWY | CWWidth | CWHeight | CWBorderWidth | CWStackMode, &back);
    break;
  }
  default: break;
  }
  XFlush(display_);
}

void X11Backend::StopSaver() {
  if (!saver_) return;
  if (saver_ == host_) { // not ours: it stays as xscreensaver made it
    saver_ = 0;
    saverHwnd_ = 0;
    return;
  }
  // The program closed its own saver window: the guardian, if any, gives the screen back. Not when
  // the run ends for new monitors: the guardian starts it again over its covers.
  if (!relayout_) guard_.OwnEnd();
  if (keyboardGrabbed_) XUngrabKeyboard(display_, CurrentTime);
  if (pointerGrabbed_) XUngrabPointer(display_, CurrentTime);
  keyboardGrabbed_ = pointerGrabbed_ = false;
  XDestroyWindow(display_, saver_);
  XFlush(display_);
  saver_ = saverFrame_ = 0;
  saverHwnd_ = 0;
}

bool X11Backend::Relayout() {
  if (!saver_) return false;
  // The bird measures its monitor once (a monitor unplugged would keep it, and the password
  // dialog, where nothing shows), so other monitors mean a new start: protected, by the guardian
  // over its covers; else by the program in this process.
  if (ReadLayout(coverWidth_, coverHeight_) == layout_) return false;
  std::fprintf(stderr, "zub: the screen's monitors changed; the screen saver starts again on them\n");
  if (guard_.Guarded())
    relayout_ = true;
  else
    restart_ = true;
  endRun_ = true;
  return true;
}

void X11Backend::RaiseSaver() {
  if (saver_ && saver_ != host_) XRaiseWindow(display_, saver_);
}

} // namespace plat::x11
