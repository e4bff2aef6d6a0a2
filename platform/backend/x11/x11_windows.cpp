// Configuration mode: each top-level of the platform a real X window, and the active window.
#include "platform/backend/x11/x11_internal.h"

namespace plat::x11 {

namespace {
// An event about one of our top-level windows that says nothing more.
Event WindowEvent(Event::Type type, const NativeWindow& native) {
  Event e;
  e.type = type;
  e.window = native.info.window;
  return e;
}
} // namespace

void WindowsMode::SetIcon(Window xid, const Surface* icon) {
  if (!icon || icon->Width() <= 0 || icon->Height() <= 0) {
    XDeleteProperty(x_.display_, xid, x_.atoms_[NET_WM_ICON]);
    return;
  }
  // Format-32 properties travel as longs on the client side.
  std::vector<unsigned long> data;
  data.reserve(2 + static_cast<std::size_t>(icon->Width()) * static_cast<std::size_t>(icon->Height()));
  data.push_back(static_cast<unsigned long>(icon->Width()));
  data.push_back(static_cast<unsigned long>(icon->Height()));
  for (int y = 0; y < icon->Height(); ++y)
    for (int x = 0; x < icon->Width(); ++x) data.push_back(icon->At(x, y));
  XChangeProperty(x_.display_, xid, x_.atoms_[NET_WM_ICON], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

void WindowsMode::SetTransientFor(Window xid, const TopLevelInfo& info) {
  Window owner = 0;
  if (info.owner) {
    auto it = natives_.find(info.owner);
    if (it != natives_.end()) owner = it->second.xid;
  }
  if (!owner && info.nativeOwner) owner = static_cast<Window>(info.nativeOwner);
  if (owner == xid) owner = 0;
  if (owner)
    XSetTransientForHint(x_.display_, xid, owner);
  else
    XDeleteProperty(x_.display_, xid, XA_WM_TRANSIENT_FOR);
  Atom type = x_.atoms_[owner ? NET_WM_WINDOW_TYPE_DIALOG : NET_WM_WINDOW_TYPE_NORMAL];
  XChangeProperty(x_.display_, xid, x_.atoms_[NET_WM_WINDOW_TYPE], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
}

void WindowsMode::SetFixedSize(Window xid, const Rect& rect) {
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  // Static gravity: the window manager puts its frame around the window where the platform says
  // the window is, so the platform's rectangle stays the X window's.
  hints->flags = PPosition | USPosition | PMinSize | PMaxSize | PWinGravity;
  hints->x = rect.left;
  hints->y = rect.top;
  hints->min_width = hints->max_width = std::max(rect.Width(), 1);
  hints->min_height = hints->max_height = std::max(rect.Height(), 1);
  hints->win_gravity = StaticGravity;
  XSetWMNormalHints(x_.display_, xid, hints);
  XFree(hints);
}

void WindowsMode::CreateNative(const TopLevelInfo& info) {
  NativeWindow native;
  native.info = info;
  native.info.icon = nullptr;
  native.xLeft = info.rect.left;
  native.xTop = info.rect.top;
  XSetWindowAttributes attrs{};
  attrs.background_pixmap = None;
  attrs.event_mask = kNativeMask;
  attrs.cursor = x_.cursorVisible_ ? None : x_.invisible_;
  unsigned w = static_cast<unsigned>(std::max(info.rect.Width(), 1)),
           h = static_cast<unsigned>(std::max(info.rect.Height(), 1));
  native.xid = XCreateWindow(x_.display_, x_.root_, info.rect.left, info.rect.top, w, h, 0, x_.depth_, InputOutput,
                             x_.visual_, CWBackPixmap | CWEventMask | CWCursor, &attrs);
  x_.SetTitle(native.xid, info.title);
  SetIcon(native.xid, info.icon);
  SetTransientFor(native.xid, info);
  SetFixedSize(native.xid, info.rect);
  XClassHint cls{const_cast<char*>("zub"), const_cast<char*>("Zub")};
  XSetClassHint(x_.display_, native.xid, &cls);
  Atom protocols[1] = {x_.atoms_[WM_DELETE_WINDOW_]};
  XSetWMProtocols(x_.display_, native.xid, protocols, 1);
  // The platform draws its own classic frame and caption: the window manager is asked to add none.
  long motif[5] = {2 /* decorations given */, 0, 0 /* none */, 0, 0};
  XChangeProperty(x_.display_, native.xid, x_.atoms_[MOTIF_WM_HINTS], x_.atoms_[MOTIF_WM_HINTS], 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), 5);
  long pid = static_cast<long>(::getpid());
  XChangeProperty(x_.display_, native.xid, x_.atoms_[NET_WM_PID], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  // The pid means something only on the machine named with it (a window manager may kill it).
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0 && host[0]) {
    char* hosts[1] = {host};
    XTextProperty machine{};
    if (XStringListToTextProperty(hosts, 1, &machine)) {
      XSetWMClientMachine(x_.display_, native.xid, &machine);
      XFree(machine.value);
    }
  }
  if (info.visible) XMapRaised(x_.display_, native.xid);
  byXid_[native.xid] = info.window;
  natives_.emplace(info.window, std::move(native));
  XFlush(x_.display_);
}

void WindowsMode::UpdateNative(NativeWindow& native, const TopLevelInfo& info) {
  const TopLevelInfo& was = native.info;
  bool resized = info.rect.Width() != was.rect.Width() || info.rect.Height() != was.rect.Height();
  // A move the window manager made and we reported is already in `was` (the platform's place for
  // the window); only a move the platform makes itself is sent to the server.
  bool moved = info.rect.left != was.rect.left || info.rect.top != was.rect.top;
  if (resized) SetFixedSize(native.xid, info.rect);
  if (resized && moved)
    XMoveResizeWindow(x_.display_, native.xid, info.rect.left, info.rect.top,
                      static_cast<unsigned>(std::max(info.rect.Width(), 1)),
                      static_cast<unsigned>(std::max(info.rect.Height(), 1)));
  else if (resized)
    XResizeWindow(x_.display_, native.xid, static_cast<unsigned>(std::max(info.rect.Width(), 1)),
                  static_cast<unsigned>(std::max(info.rect.Height(), 1)));
  else if (moved)
    XMoveWindow(x_.display_, native.xid, info.rect.left, info.rect.top);
  if (moved) {
    native.xLeft = info.rect.left;
    native.xTop = info.rect.top;
  }
  if (info.title != was.title) x_.SetTitle(native.xid, info.title);
  if (info.icon) SetIcon(native.xid, info.icon);
  if (info.owner != was.owner || info.nativeOwner != was.nativeOwner) SetTransientFor(native.xid, info);
  if (info.visible && !was.visible) XMapRaised(x_.display_, native.xid);
  if (!info.visible && was.visible) {
    XUnmapWindow(x_.display_, native.xid);
    native.mapped = false;
  }
  native.info = info;
  native.info.icon = nullptr;
  XFlush(x_.display_);
}

void WindowsMode::TopLevelChanged(const TopLevelInfo& device) {
  auto it = natives_.find(device.window);
  if (it == natives_.end())
    CreateNative(device);
  else
    UpdateNative(it->second, device);
}

void WindowsMode::TopLevelDestroyed(std::uint16_t window) {
  auto it = natives_.find(window);
  if (it == natives_.end()) return;
  NativeWindow& native = it->second;
  if (drag_ && drag_->window == window) {
    XUngrabPointer(x_.display_, CurrentTime);
    drag_.reset();
  }
  // Without a window manager nobody hands the focus on: give it back to the owner.
  Window focusTo = 0;
  if (!x_.ewmh_ && native.info.owner) {
    auto owner = natives_.find(native.info.owner);
    if (owner != natives_.end() && owner->second.mapped) focusTo = owner->second.xid;
  }
  native.image.reset();
  x_.DropInputContext(native.xid);
  XDestroyWindow(x_.display_, native.xid);
  byXid_.erase(native.xid);
  natives_.erase(it);
  if (focusTo) XSetInputFocus(x_.display_, focusTo, RevertToParent, CurrentTime);
  XFlush(x_.display_);
}

void WindowsMode::TopLevelRaised(std::uint16_t window) {
  // A window manager keeps its own order (and owned windows over their owners); without one, the
  // X windows follow the platform's, so the window a click activates comes to the front.
  if (x_.lost_ || x_.ewmh_) return;
  auto it = natives_.find(window);
  if (it == natives_.end() || !it->second.mapped) return;
  XRaiseWindow(x_.display_, it->second.xid);
  XFlush(x_.display_);
}

void WindowsMode::TopLevelActivated(std::uint16_t window) {
  // A window manager hands the focus on itself (and may refuse a program that takes it).
  if (x_.lost_ || x_.ewmh_ || x_.saver_) return;
  auto it = natives_.find(window);
  if (it == natives_.end() || !it->second.mapped) return; // mapping gives it the focus (MapNotify)
  XSetInputFocus(x_.display_, it->second.xid, RevertToParent, CurrentTime);
  XFlush(x_.display_);
}

void WindowsMode::RaiseWithOwned(NativeWindow& native, int depth) {
  if (depth > 16) return;
  if (native.mapped) XRaiseWindow(x_.display_, native.xid);
  for (auto& [hwnd, other] : natives_)
    if (other.info.owner == native.info.window && &other != &native) RaiseWithOwned(other, depth + 1);
}

bool WindowsMode::DragTopLevel(std::uint16_t window, int x, int y) {
  (void)x, (void)y; // the server's own pointer position is the one a move must start from
  auto it = natives_.find(window);
  if (x_.lost_ || it == natives_.end() || !it->second.mapped) return false;
  NativeWindow& native = it->second;
  int rootX = 0, rootY = 0;
  if (!x_.DevicePointer(rootX, rootY)) return false;
  if (x_.moveResize_) {
    // The window manager moves it: it needs the pointer, which our press holds grabbed.
    XUngrabPointer(x_.display_, CurrentTime);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = native.xid;
    ev.xclient.message_type = x_.atoms_[NET_WM_MOVERESIZE];
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = rootX;
    ev.xclient.data.l[1] = rootY;
    ev.xclient.data.l[2] = 8; // _NET_WM_MOVERESIZE_MOVE
    ev.xclient.data.l[3] = Button1;
    ev.xclient.data.l[4] = 1; // a normal application asks
    XSendEvent(x_.display_, x_.root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(x_.display_);
    return true;
  }
  // Nobody to ask: the window follows the pointer until the button comes up.
  XGrabPointer(x_.display_, native.xid, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync,
               None, None, CurrentTime);
  drag_ = Drag{window, native.xid, rootX, rootY, native.xLeft, native.xTop};
  XFlush(x_.display_);
  return true;
}

void WindowsMode::ReportPosition(NativeWindow& native, std::vector<Event>& out) {
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(x_.display_, native.xid, x_.root_, 0, 0, &x, &y, &child)) return;
  // Compared with where the X window was, not with the platform's rectangle: the platform may not
  // have seen the last Moved yet, and its own moves arrive here as the position it asked for.
  if (x == native.xLeft && y == native.xTop) return;
  native.xLeft = x;
  native.xTop = y;
  Event e;
  e.type = Event::Type::Moved;
  e.window = native.info.window;
  e.x = x_.layout_.ToPlatformX(x);
  e.y = x_.layout_.ToPlatformY(y);
  out.push_back(e);
  // The platform takes that place as the window's: clicks from here on map through it, not through
  // the place the window had before.
  const int w = native.info.rect.Width(), h = native.info.rect.Height();
  native.info.rect.left = x_.layout_.ToDeviceX(e.x);
  native.info.rect.top = x_.layout_.ToDeviceY(e.y);
  native.info.rect.right = native.info.rect.left + w;
  native.info.rect.bottom = native.info.rect.top + h;
}

NativeWindow* WindowsMode::NativeOf(Window xid) {
  auto it = byXid_.find(xid);
  if (it == byXid_.end()) return nullptr;
  auto n = natives_.find(it->second);
  return n == natives_.end() ? nullptr : &n->second;
}

Window WindowsMode::TopLevelAncestor(Window xid) {
  // Up to the child of the root.
  for (int depth = 0; xid && xid != x_.root_ && depth < 64; ++depth) {
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x_.display_, xid, &rootReturn, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == x_.root_) return xid;
    xid = parent;
  }
  return 0;
}

std::uint64_t WindowsMode::ActiveNativeWindow() {
  if (x_.lost_) return 0;
  Window active = 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (x_.ewmh_ &&
      XGetWindowProperty(x_.display_, x_.root_, x_.atoms_[NET_ACTIVE_WINDOW], 0, 1, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) == Success &&
      data && type == XA_WINDOW && format == 32 && count == 1)
    active = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
  if (data) XFree(data);
  if (!active) {
    // No window manager to ask: the window holding the input focus, as its top-level.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x_.display_, &focus, &revert);
    if (focus != None && focus != PointerRoot && focus != x_.root_) active = TopLevelAncestor(focus);
  }
  if (!active || x_.IsOurs(active)) return 0;
  // The property can name a window that is gone, whose number a new window (even ours) may reuse.
  XWindowAttributes attrs{};
  const unsigned long errors = x11::ErrorCount();
  if (!XGetWindowAttributes(x_.display_, active, &attrs) || x11::ErrorCount() != errors || attrs.map_state != IsViewable)
    return 0;
  return static_cast<std::uint64_t>(active);
}

void WindowsMode::PresentTopLevel(std::uint16_t window, const Surface& picture, const std::vector<Rect>& dirty) {
  if (x_.lost_) return;
  auto it = natives_.find(window);
  if (it == natives_.end()) return;
  NativeWindow& native = it->second;
  x_.WaitForPushes();
  bool fresh = false;
  const int s = x_.scale_;
  if (!native.image || native.image->Width() != picture.Width() * s || native.image->Height() != picture.Height() * s) {
    native.image = x11::ImageBuffer::Create(x_.display_, x_.visual_, x_.depth_, picture.Width() * s,
                                            picture.Height() * s, x_.shm_, s);
    fresh = true;
  }
  if (!native.image) return;
  std::vector<Rect> parts;
  if (fresh) {
    parts.push_back(picture.Bounds());
  } else {
    for (const Rect& r : dirty)
      for (const Rect& part : native.image->ChangedParts(picture, r)) parts.push_back(part);
  }
  for (const Rect& part : parts) {
    native.image->Store(picture, part);
    if (native.mapped) {
      x_.stats_.topLevelBytes += x_.Push(*native.image, native.xid, x_.ToDevice(part));
      ++x_.stats_.topLevelPushes;
    }
  }
  XFlush(x_.display_);
}

bool WindowsMode::Handle(XEvent& ev, std::vector<Event>& out) {
  switch (ev.type) {
  case MotionNotify:
    if (!drag_) return false;
    if (NativeWindow* native = NativeOf(drag_->xid)) {
      XMoveWindow(x_.display_, native->xid, drag_->leftAt + ev.xmotion.x_root - drag_->fromX,
                  drag_->topAt + ev.xmotion.y_root - drag_->fromY);
      ReportPosition(*native, out);
    }
    out.push_back(PointEvent(Event::Type::Pointer, x_.layout_.ToPlatformX(ev.xmotion.x_root),
                             x_.layout_.ToPlatformY(ev.xmotion.y_root)));
    return true;
  case ButtonPress:
  case ButtonRelease:
    if (drag_ && ev.type == ButtonRelease && ev.xbutton.button == Button1) {
      XUngrabPointer(x_.display_, CurrentTime);
      drag_.reset();
    }
    if (!x_.ewmh_ && ev.type == ButtonPress && ev.xbutton.button >= Button1 && ev.xbutton.button <= Button3)
      // Nobody else stacks the windows: the one clicked comes to the front, under what it owns
      // (a modal dialog stays over its disabled owner).
      if (NativeWindow* native = NativeOf(ev.xbutton.window)) RaiseWithOwned(*native);
    return false; // the button itself is input
  case Expose: {
    NativeWindow* native = NativeOf(ev.xexpose.window);
    if (!native) return false;
    Rect r{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height};
    if (native->image) {
      x_.WaitForPushes();
      x_.Push(*native->image, native->xid, r);
    } else if (ev.xexpose.count == 0) {
      // Nothing pushed yet to answer from: ask the platform.
      out.push_back(WindowEvent(kExposeEvent, *native));
    }
    return true;
  }
  case MapNotify: {
    NativeWindow* native = ev.xmap.event != x_.root_ ? NativeOf(ev.xmap.window) : nullptr;
    if (!native) return false;
    native->mapped = true;
    // Where the window manager finally put it (its moves while framing it do not count).
    ReportPosition(*native, out);
    if (!x_.ewmh_) XSetInputFocus(x_.display_, native->xid, RevertToParent, CurrentTime);
    return true;
  }
  case UnmapNotify: {
    NativeWindow* native = ev.xunmap.event != x_.root_ ? NativeOf(ev.xunmap.window) : nullptr;
    if (!native) return false;
    native->mapped = false;
    return true;
  }
  case ConfigureNotify: {
    NativeWindow* native = ev.xconfigure.event != x_.root_ ? NativeOf(ev.xconfigure.window) : nullptr;
    if (!native) return false;
    if (native->mapped) ReportPosition(*native, out);
    return true;
  }
  case FocusIn: {
    if (ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior) return true;
    if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) return true;
    if (NativeWindow* native = NativeOf(ev.xfocus.window)) out.push_back(WindowEvent(Event::Type::Activate, *native));
    return true;
  }
  case ClientMessage:
    if (ev.xclient.message_type == x_.atoms_[WM_PROTOCOLS_] && ev.xclient.format == 32 &&
        static_cast<Atom>(ev.xclient.data.l[0]) == x_.atoms_[WM_DELETE_WINDOW_]) {
      if (NativeWindow* native = NativeOf(ev.xclient.window))
        out.push_back(WindowEvent(Event::Type::CloseRequest, *native));
    }
    return true;
  default: return false;
  }
}

void WindowsMode::SetCursorVisible(bool visible) {
  for (auto& [hwnd, native] : natives_) {
    if (visible)
      XUndefineCursor(x_.display_, native.xid);
    else
      XDefineCursor(x_.display_, native.xid, x_.invisible_);
  }
}

void WindowsMode::DestroyWindows() {
  for (auto& [hwnd, native] : natives_) {
    native.image.reset();
    XDestroyWindow(x_.display_, native.xid);
  }
  natives_.clear();
  byXid_.clear();
}

} // namespace plat::x11
