// Saver mode: the window over the whole screen, the grabs, and keeping it on top.
#include "platform/backend/x11/x11_internal.h"

namespace plat::x11 {

SaverMode::SaverMode(X11Backend& x) : x_(x), guard_(GuardLink::FromEnvironment()) {
  if (guard_.Guarded()) linkReader_ = std::make_unique<guard::LinkReader>();
}

SaverMode::~SaverMode() = default;

bool SaverMode::TryGrabs() {
  // Grabbed on the root: possible before our window is viewable, and every key and pointer event
  // then comes to us whatever the window manager does with the saver window.
  if (!keyboardGrabbed_)
    keyboardGrabbed_ = XGrabKeyboard(x_.display_, x_.root_, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                       GrabSuccess;
  if (!pointerGrabbed_)
    pointerGrabbed_ = XGrabPointer(x_.display_, x_.root_, False, kPointerGrabMask, GrabModeAsync, GrabModeAsync, None,
                                   x_.invisible_, CurrentTime) == GrabSuccess;
  return keyboardGrabbed_ && pointerGrabbed_;
}

void SaverMode::Start(const TopLevelInfo& info) {
  // A guardian holds keyboard and pointer for the whole lock and hands their input over the link.
  std::uint64_t until = MonotonicMicros() + kGrabRetryMicros;
  while (!guard_.Guarded() && !TryGrabs() && !x_.lost_ && MonotonicMicros() < until) ::usleep(50000);
  if (x_.lost_) return;
  if (!guard_.Guarded() && !keyboardGrabbed_) {
    std::fprintf(stderr, "zub: another program holds the keyboard; the screen saver does not start\n");
    if (pointerGrabbed_) XUngrabPointer(x_.display_, CurrentTime);
    pointerGrabbed_ = false;
    XFlush(x_.display_);
    refused_ = true;
    x_.endRun_ = true;
    return;
  }
  XFlush(x_.display_);
  if (!guard_.Guarded() && !pointerGrabbed_) {
    std::fprintf(stderr, "zub: another program holds the pointer; trying again while the saver runs\n");
    nextPointerGrab_ = MonotonicMicros() + 200000;
  }

  // Before the window shows: its first move anchors where the pointer is now, wherever that is.
  x_.NotePointer();
  x_.saverHwnd_ = info.window;
  CaptureDesktop();
  saverTitle_ = info.title;
  coverWidth_ = DisplayWidth(x_.display_, x_.screen_);
  coverHeight_ = DisplayHeight(x_.display_, x_.screen_);
  MakeWindow();
}

void SaverMode::MakeWindow() {
  XSetWindowAttributes attrs{};
  // The server paints the desktop's own picture wherever the window shows: nothing of it is sent.
  attrs.background_pixmap = x_.desktopPixmap_ ? x_.desktopPixmap_ : None;
  // Override-redirect whether or not a window manager runs: no manager may frame, move, close or
  // stack it.
  attrs.override_redirect = True;
  attrs.event_mask = kInputMask | ExposureMask | StructureNotifyMask;
  attrs.cursor = x_.invisible_;
  const unsigned long errorsBefore = ErrorCount();
  x_.saver_ = XCreateWindow(x_.display_, x_.root_, 0, 0, static_cast<unsigned>(coverWidth_),
                            static_cast<unsigned>(coverHeight_), 0, x_.depth_, InputOutput, x_.visual_,
                            CWBackPixmap | CWOverrideRedirect | CWEventMask | CWCursor, &attrs);
  if (borrowedPicture_) {
    // The guardian's picture may have gone with its connection just now: then no window was made.
    XSync(x_.display_, False);
    if (ErrorCount() != errorsBefore) {
      x_.desktopPixmap_ = 0;
      borrowedPicture_ = false;
      attrs.background_pixmap = None;
      x_.saver_ = XCreateWindow(x_.display_, x_.root_, 0, 0, static_cast<unsigned>(coverWidth_),
                                static_cast<unsigned>(coverHeight_), 0, x_.depth_, InputOutput, x_.visual_,
                                CWBackPixmap | CWOverrideRedirect | CWEventMask | CWCursor, &attrs);
    }
  }
  saverFrame_ = 0;
  x_.SetTitle(x_.saver_, saverTitle_);
  long bypass = 1;
  XChangeProperty(x_.display_, x_.saver_, x_.atoms_[NET_WM_BYPASS_COMPOSITOR], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&bypass), 1);
  XMapRaised(x_.display_, x_.saver_);
  if (!x_.stats_.mapped) x_.stats_.mapped = MonotonicMicros() - x_.stats_.start;
  guard_.SaverWindow(x_.saver_);
  x_.ShowScreen(x_.shown_ ? *x_.shown_ : x_.desktop_, Rect{0, 0, x_.ScreenWidth(), x_.ScreenHeight()},
                x_.desktopPixmap_ != 0);
  XFlush(x_.display_);
}

void SaverMode::Keep(XEvent& ev) {
  switch (ev.type) {
  case UnmapNotify:
    if (ev.xunmap.window == x_.saver_) XMapRaised(x_.display_, x_.saver_);
    break;
  case ReparentNotify:
    if (ev.xreparent.window == x_.saver_ && ev.xreparent.parent != x_.root_) {
      XReparentWindow(x_.display_, x_.saver_, x_.root_, 0, 0);
      XMapRaised(x_.display_, x_.saver_);
    }
    break;
  case DestroyNotify:
    // Destroyed by another client: a new one, with the whole screen on it.
    if (ev.xdestroywindow.window == x_.saver_) MakeWindow();
    break;
  case ConfigureNotify: {
    const XConfigureEvent& c = ev.xconfigure;
    if (c.window == x_.root_) {
      if (c.width == coverWidth_ && c.height == coverHeight_) break;
      // What lies beyond the platform's screen shows black, never what was there before.
      coverWidth_ = c.width;
      coverHeight_ = c.height;
      XSetWindowBackground(x_.display_, x_.saver_, BlackPixel(x_.display_, x_.screen_));
      x_.resizeAt_ = MonotonicMicros() + kResizeSettleMicros;
    } else if (c.window != x_.saver_ ||
               (c.x == 0 && c.y == 0 && c.width == coverWidth_ && c.height == coverHeight_ && c.border_width == 0)) {
      break;
    }
    XWindowChanges back{};
    back.x = back.y = back.border_width = 0;
    back.width = coverWidth_;
    back.height = coverHeight_;
    back.stack_mode = Above;
    XConfigureWindow(x_.display_, x_.saver_, CWX | CWY | CWWidth | CWHeight | CWBorderWidth | CWStackMode, &back);
    break;
  }
  default: break;
  }
  XFlush(x_.display_);
}

void SaverMode::Stop() {
  if (!x_.saver_) return;
  // The program closed its own saver window: the guardian, if any, gives the screen back. Not when
  // the run ends for new monitors: the guardian starts it again over its covers.
  if (!relayout_) guard_.OwnEnd();
  if (keyboardGrabbed_) XUngrabKeyboard(x_.display_, CurrentTime);
  if (pointerGrabbed_) XUngrabPointer(x_.display_, CurrentTime);
  keyboardGrabbed_ = pointerGrabbed_ = false;
  XDestroyWindow(x_.display_, x_.saver_);
  XFlush(x_.display_);
  x_.saver_ = saverFrame_ = 0;
  x_.saverHwnd_ = 0;
}

bool SaverMode::Relayout() {
  if (!x_.saver_) return false;
  // The bird measures its monitor once (a monitor unplugged would keep it, and the password
  // dialog, where nothing shows), so other monitors mean a new start: protected, by the guardian
  // over its covers; else by the program in this process.
  if (x_.ReadLayout(coverWidth_, coverHeight_) == x_.layout_) return false;
  std::fprintf(stderr, "zub: the screen's monitors changed; the screen saver starts again on them\n");
  if (guard_.Guarded())
    relayout_ = true;
  else
    x_.restart_ = true;
  x_.endRun_ = true;
  return true;
}

void SaverMode::Raise() {
  if (x_.saver_) XRaiseWindow(x_.display_, x_.saver_);
}

bool SaverMode::Handle(XEvent& ev) {
  // Over the saver only real input counts: a key another client sent with XSendEvent could type the
  // password.
  if (x_.saver_ && ev.xany.send_event &&
      (ev.type == KeyPress || ev.type == KeyRelease || ev.type == ButtonPress || ev.type == ButtonRelease ||
       ev.type == MotionNotify))
    return true;
  // The root's changes: the saver stays on top of everything, and covers the whole screen.
  switch (ev.type) {
  case MapNotify:
    if (ev.xmap.event != x_.root_) return false;
    // Something appeared.
    if (x_.saver_ && !x_.IsOurs(ev.xmap.window)) Raise();
    return true;
  case UnmapNotify:
    if (ev.xunmap.event != x_.root_) return false;
    if (x_.saver_) Keep(ev);
    return true;
  case ConfigureNotify:
    if (ev.xconfigure.event != x_.root_) return false;
    if (x_.saver_ && !x_.IsOurs(ev.xconfigure.window)) Raise();
    if (x_.saver_) Keep(ev);
    return true;
  case ReparentNotify:
    if (x_.saver_ && ev.xreparent.window == x_.saver_ && ev.xreparent.event == x_.root_) Keep(ev);
    return true;
  case DestroyNotify:
    if (x_.saver_ && ev.xdestroywindow.event == x_.root_) Keep(ev);
    return true;
  default: return false;
  }
}

void SaverMode::RetryGrabs() {
  if (x_.saver_ && !guard_.Guarded() && (!keyboardGrabbed_ || !pointerGrabbed_) &&
      MonotonicMicros() >= nextPointerGrab_) {
    // Until the grab, the pointer moved where we could not see it.
    if (TryGrabs()) x_.NotePointer();
    nextPointerGrab_ = MonotonicMicros() + 200000;
  }
}

bool SaverMode::GrabsPending() const {
  return x_.saver_ && !guard_.Guarded() && (!keyboardGrabbed_ || !pointerGrabbed_);
}

void SaverMode::Ungrab() {
  if (keyboardGrabbed_) XUngrabKeyboard(x_.display_, CurrentTime);
  if (pointerGrabbed_) XUngrabPointer(x_.display_, CurrentTime);
  keyboardGrabbed_ = pointerGrabbed_ = false;
}

void SaverMode::CaptureDesktop() {
  if (x_.desktopPixmap_ || x_.lost_) return;
  // Ready before the window shows, as the first frame reads through it; and before the copy, which
  // its attachment's wait would otherwise wait for.
  x_.ReadStage();
  if (guard_.Guarded()) {
    // The guardian's picture, taken before anything of ours showed: one picture in the server,
    // and never a new one of what the screen shows now (the guardian's covers). None: black.
    Window rootOf = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (guard_.Picture() && XGetGeometry(x_.display_, guard_.Picture(), &rootOf, &x, &y, &w, &h, &border, &depth) &&
        rootOf == x_.root_ && static_cast<int>(w) == x_.width_ && static_cast<int>(h) == x_.height_ &&
        static_cast<int>(depth) == x_.depth_) {
      x_.desktopPixmap_ = guard_.Picture();
      borrowedPicture_ = true;
    }
    return;
  }
  // One screen's picture, kept by the server: the desktop as it shows now, before ours covers it.
  x_.desktopPixmap_ = XCreatePixmap(x_.display_, x_.root_, static_cast<unsigned>(x_.width_),
                                    static_cast<unsigned>(x_.height_), static_cast<unsigned>(x_.depth_));
  XCopyArea(x_.display_, x_.root_, x_.desktopPixmap_, x_.copyGc_, 0, 0, static_cast<unsigned>(x_.width_),
            static_cast<unsigned>(x_.height_), 0, 0);
}

void SaverMode::ReadGuardian() {
  if (!linkReader_) return;
  std::vector<guard::Message> got;
  const bool still = guard_.Read(*linkReader_, got);
  for (const guard::Message& m : got) {
    // As the saver window would have had it from the server (root coordinates are its own).
    XEvent ev{};
    const Window to = x_.saver_ ? x_.saver_ : x_.root_;
    auto common = [&](auto& e, int type, std::uint64_t state, std::uint64_t time) {
      e.type = type;
      e.display = x_.display_;
      e.window = to;
      e.root = x_.root_;
      e.state = static_cast<unsigned>(state);
      e.time = static_cast<Time>(time);
      e.same_screen = True;
    };
    if (m.kind == guard::Message::Kind::Key) {
      common(ev.xkey, m.a ? KeyPress : KeyRelease, m.c, m.d);
      ev.xkey.keycode = static_cast<unsigned>(m.b);
    } else if (m.kind == guard::Message::Kind::Button) {
      common(ev.xbutton, m.a ? ButtonPress : ButtonRelease, m.c, m.f);
      ev.xbutton.button = static_cast<unsigned>(m.b);
      ev.xbutton.x = ev.xbutton.x_root = static_cast<int>(m.d);
      ev.xbutton.y = ev.xbutton.y_root = static_cast<int>(m.e);
    } else {
      common(ev.xmotion, MotionNotify, m.c, m.d);
      ev.xmotion.x = ev.xmotion.x_root = static_cast<int>(m.a);
      ev.xmotion.y = ev.xmotion.y_root = static_cast<int>(m.b);
    }
    linkInput_.push_back(ev);
  }
  if (!still) {
    // The guardian is gone: nobody holds the input for this saver but itself now.
    linkReader_.reset();
    if (x_.saver_) {
      std::fprintf(stderr, "zub: the lock's guardian is gone; the screen saver holds the input itself\n");
      // Covers it left kept in the server (while its connections were being killed) go with it.
      XKillClient(x_.display_, AllTemporary);
      TryGrabs();
      nextPointerGrab_ = MonotonicMicros() + 200000;
    }
  }
}

} // namespace plat::x11
