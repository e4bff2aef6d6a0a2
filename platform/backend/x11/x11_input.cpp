// Input: X events translated into the platform's, and the pointer.
#include "platform/backend/x11/x11_internal.h"

namespace plat::x11 {

void X11Backend::WarpPointer(int x, int y) {
  if (lost_) return;
  x *= scale_;
  y *= scale_;
  XWarpPointer(display_, None, root_, 0, 0, 0, 0, x, y);
  XFlush(display_);
  // The server reports the warp back as motion; the platform already knows where it put the
  // pointer, and an echo arriving after a second warp would move it back.
  std::uint64_t now = MonotonicMicros();
  warps_.push_back({x, y, now});
  while (warps_.size() > 8) warps_.pop_front();
}

void X11Backend::SetCursorVisible(bool visible) {
  if (lost_ || visible == cursorVisible_) return;
  cursorVisible_ = visible;
  for (auto& [hwnd, native] : natives_) {
    if (visible)
      XUndefineCursor(display_, native.xid);
    else
      XDefineCursor(display_, native.xid, invisible_);
  }
  XFlush(display_);
}

bool X11Backend::PointerPosition(Window xid, int x, int y, int xRoot, int yRoot, int& sx, int& sy) {
  // Device pixels to the platform's: the block a device pixel lies in.
  auto platform = [this](int v) { return v >= 0 ? v / scale_ : -((-v + scale_ - 1) / scale_); };
  if (NativeWindow* native = NativeOf(xid)) {
    // In the window's picture, as the platform placed it: what the user pointed at.
    sx = platform(native->info.rect.left + x);
    sy = platform(native->info.rect.top + y);
    return true;
  }
  sx = platform(xRoot);
  sy = platform(yRoot);
  return xid == root_ || xid == saver_ || saver_ != 0;
}

void X11Backend::ReportPosition(NativeWindow& native, std::vector<Event>& out) {
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display_, native.xid, root_, 0, 0, &x, &y, &child)) return;
  // Compared with where the X window was, not with the platform's rectangle: the platform may not
  // have seen the last Moved yet, and its own moves arrive here as the position it asked for.
  if (x == native.xLeft && y == native.xTop) return;
  native.xLeft = x;
  native.xTop = y;
  Event e;
  e.type = Event::Type::Moved;
  e.window = native.info.window;
  e.x = x / scale_;
  e.y = y / scale_;
  out.push_back(e);
}

void X11Backend::HandleKey(XKeyEvent& key, std::vector<Event>& out) {
  if (!saver_ && !NativeOf(key.window)) return;
  char text[16] = {};
  KeySym typed = NoSymbol;
  XLookupString(&key, text, sizeof text, &typed, nullptr);
  KeySym unshifted = XLookupKeysym(&key, 0);
  std::uint8_t vk = x11::VirtualKeyFor(static_cast<std::uint32_t>(unshifted), static_cast<std::uint32_t>(typed),
                                       key.keycode);
  if (!vk) return;
  bool control = (key.state & ControlMask) && !(key.state & Mod1Mask);
  Event e;
  e.type = Event::Type::Key;
  e.vk = vk;
  e.down = key.type == KeyPress;
  e.ch = x11::Cp1252For(static_cast<std::uint32_t>(typed), control);
  e.scan = x11::ScanCodeFor(key.keycode);
  out.push_back(e);
}

void X11Backend::Handle(XEvent& ev, std::vector<Event>& out) {
  switch (ev.type) {
  case KeyPress:
  case KeyRelease:
    HandleKey(ev.xkey, out);
    break;
  case MotionNotify: {
    int x = 0, y = 0;
    if (!PointerPosition(ev.xmotion.window, ev.xmotion.x, ev.xmotion.y, ev.xmotion.x_root, ev.xmotion.y_root, x, y))
      break;
    std::uint64_t now = MonotonicMicros();
    while (!warps_.empty() && now - warps_.front().at > kWarpEchoMicros) warps_.pop_front();
    bool echo = false;
    for (auto it = warps_.begin(); it != warps_.end(); ++it) {
      if (it->x == ev.xmotion.x_root && it->y == ev.xmotion.y_root) {
        warps_.erase(warps_.begin(), it + 1);
        echo = true;
        break;
      }
    }
    if (echo) break;
    Event e;
    e.type = Event::Type::Motion;
    e.x = x;
    e.y = y;
    out.push_back(e);
    break;
  }
  case ButtonPress:
  case ButtonRelease: {
    if (ev.xbutton.button < Button1 || ev.xbutton.button > Button3) break; // the wheel and beyond
    int x = 0, y = 0;
    if (!PointerPosition(ev.xbutton.window, ev.xbutton.x, ev.xbutton.y, ev.xbutton.x_root, ev.xbutton.y_root, x, y))
      break;
    Event e;
    e.type = Event::Type::Button;
    e.button = static_cast<int>(ev.xbutton.button);
    e.down = ev.type == ButtonPress;
    e.x = x;
    e.y = y;
    out.push_back(e);
    break;
  }
  case Expose: {
    Rect r{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height};
    if (saver_ && ev.xexpose.window == saver_) {
      // The server painted the desktop there already; what the platform drew goes over it.
      const Rect p{r.left / scale_, r.top / scale_, (r.right + scale_ - 1) / scale_, (r.bottom + scale_ - 1) / scale_};
      ShowScreen(shown_ ? *shown_ : desktop_, p, desktopPixmap_ != 0);
      XFlush(display_);
    } else if (NativeWindow* native = NativeOf(ev.xexpose.window)) {
      if (native->image) {
        WaitForPushes();
        Push(*native->image, native->xid, r);
      } else if (ev.xexpose.count == 0) {
        // Nothing pushed yet to answer from: ask the platform.
        Event e;
        e.type = kExposeEvent;
        e.window = native->info.window;
        out.push_back(e);
      }
    }
    break;
  }
  case MapNotify: {
    Window w = ev.xmap.window;
    if (ev.xmap.event == root_) {
      // Something appeared: the saver stays on top of everything.
      if (saver_ && !IsOurs(w)) RaiseSaver();
      break;
    }
    if (NativeWindow* native = NativeOf(w)) {
      native->mapped = true;
      // Where the window manager finally put it (its moves while framing it do not count).
      ReportPosition(*native, out);
      if (!ewmh_) XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    }
    break;
  }
  case UnmapNotify:
    if (ev.xunmap.event != root_)
      if (NativeWindow* native = NativeOf(ev.xunmap.window)) native->mapped = false;
    break;
  case ConfigureNotify: {
    Window w = ev.xconfigure.window;
    if (ev.xconfigure.event == root_) {
      if (saver_ && !IsOurs(w)) RaiseSaver();
      break;
    }
    if (NativeWindow* native = NativeOf(w))
      if (native->mapped) ReportPosition(*native, out);
    break;
  }
  case ReparentNotify:
    if (saver_ && ev.xreparent.window == saver_)
      saverFrame_ = ev.xreparent.parent == root_ ? 0 : TopLevelAncestor(saver_);
    break;
  case FocusIn: {
    if (ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior) break;
    if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) break;
    if (NativeWindow* native = NativeOf(ev.xfocus.window)) {
      Event e;
      e.type = Event::Type::Activate;
      e.window = native->info.window;
      out.push_back(e);
    }
    break;
  }
  case ClientMessage:
    if (ev.xclient.message_type == atoms_[WM_PROTOCOLS_] && ev.xclient.format == 32 &&
        static_cast<Atom>(ev.xclient.data.l[0]) == atoms_[WM_DELETE_WINDOW_]) {
      if (NativeWindow* native = NativeOf(ev.xclient.window)) {
        Event e;
        e.type = Event::Type::CloseRequest;
        e.window = native->info.window;
        out.push_back(e);
      }
    }
    break;
  default:
    break;
  }
}

void X11Backend::Drain(std::vector<Event>& out) {
  while (!lost_ && XPending(display_) > 0) {
    XEvent ev;
    XNextEvent(display_, &ev);
    if (lost_) break;
    Handle(ev, out);
  }
}

bool X11Backend::Wait(std::uint64_t deadline, std::vector<Event>& out) {
  const std::size_t before = out.size();
  const int fd = ConnectionNumber(display_);
  for (;;) {
    if (!Alive()) return false;
    if (saver_ && !pointerGrabbed_ && MonotonicMicros() >= nextPointerGrab_) {
      TryGrabs();
      nextPointerGrab_ = MonotonicMicros() + 200000;
    }
    Drain(out);
    if (!Alive()) return false;
    if (out.size() > before) return true;
    std::uint64_t now = MonotonicMicros();
    if (deadline <= now) return true;
    int timeout = -1;
    if (deadline != UINT64_MAX) {
      std::uint64_t ms = (deadline - now + 999) / 1000; // rounded up: never wake before the deadline
      timeout = static_cast<int>(std::min<std::uint64_t>(ms, INT_MAX));
    }
    if (saver_ && !pointerGrabbed_) timeout = timeout < 0 ? 200 : std::min(timeout, 200);
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      Lost("waiting on the X connection failed");
      return false;
    }
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      // Seen before Xlib reads the end of the stream.
      Lost("the X connection was lost");
      return false;
    }
  }
}

} // namespace plat::x11
