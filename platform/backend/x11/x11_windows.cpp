// Configuration mode: each top-level of the platform a real X window, and the active window.
#include "platform/backend/x11/x11_internal.h"

namespace plat::x11 {

namespace {

std::string Cp1252ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    std::uint32_t cp = x11::Cp1252ToUnicode(c);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

} // namespace

void X11Backend::SetTitle(Window xid, const std::string& title) {
  std::string utf8 = Cp1252ToUtf8(title);
  XChangeProperty(display_, xid, atoms_[NET_WM_NAME], atoms_[UTF8_STRING_], 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  XChangeProperty(display_, xid, atoms_[NET_WM_ICON_NAME], atoms_[UTF8_STRING_], 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  // WM_NAME as ISO Latin-1, or compound text when the caption has characters beyond it.
  XTextProperty prop{};
  char* list[1] = {utf8.data()};
  if (Xutf8TextListToTextProperty(display_, list, 1, XStdICCTextStyle, &prop) >= Success) {
    XSetWMName(display_, xid, &prop);
    XSetWMIconName(display_, xid, &prop);
    XFree(prop.value);
  } else {
    std::string latin1;
    for (unsigned char c : title) latin1 += (c >= 0x80 && c < 0xA0) ? '?' : static_cast<char>(c);
    XStoreName(display_, xid, latin1.c_str());
  }
}

void X11Backend::SetIcon(Window xid, const Surface* icon) {
  if (!icon || icon->Width() <= 0 || icon->Height() <= 0) {
    XDeleteProperty(display_, xid, atoms_[NET_WM_ICON]);
    return;
  }
  // Format-32 properties travel as longs on the client side.
  std::vector<unsigned long> data;
  data.reserve(2 + static_cast<std::size_t>(icon->Width()) * static_cast<std::size_t>(icon->Height()));
  data.push_back(static_cast<unsigned long>(icon->Width()));
  data.push_back(static_cast<unsigned long>(icon->Height()));
  for (int y = 0; y < icon->Height(); ++y)
    for (int x = 0; x < icon->Width(); ++x) data.push_back(icon->At(x, y));
  XChangeProperty(display_, xid, atoms_[NET_WM_ICON], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

void X11Backend::SetTransientFor(Window xid, const TopLevelInfo& info) {
  Window owner = 0;
  if (info.owner) {
    auto it = natives_.find(info.owner);
    if (it != natives_.end()) owner = it->second.xid;
  }
  if (!owner && info.nativeOwner) owner = static_cast<Window>(info.nativeOwner);
  if (owner == xid) owner = 0;
  if (owner)
    XSetTransientForHint(display_, xid, owner);
  else
    XDeleteProperty(display_, xid, XA_WM_TRANSIENT_FOR);
  Atom type = atoms_[owner ? NET_WM_WINDOW_TYPE_DIALOG : NET_WM_WINDOW_TYPE_NORMAL];
  XChangeProperty(display_, xid, atoms_[NET_WM_WINDOW_TYPE], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
}

void X11Backend::SetFixedSize(Window xid, const Rect& rect) {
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
  XSetWMNormalHints(display_, xid, hints);
  XFree(hints);
}

void X11Backend::CreateNative(const TopLevelInfo& info) {
  NativeWindow native;
  native.info = info;
  native.info.icon = nullptr;
  native.xLeft = info.rect.left;
  native.xTop = info.rect.top;
  XSetWindowAttributes attrs{};
  attrs.background_pixmap = None;
  attrs.event_mask = kNativeMask;
  attrs.cursor = cursorVisible_ ? None : invisible_;
  unsigned w = static_cast<unsigned>(std::max(info.rect.Width(), 1)),
           h = static_cast<unsigned>(std::max(info.rect.Height(), 1));
  native.xid = XCreateWindow(display_, root_, info.rect.left, info.rect.top, w, h, 0, depth_, InputOutput, visual_,
                             CWBackPixmap | CWEventMask | CWCursor, &attrs);
  SetTitle(native.xid, info.title);
  SetIcon(native.xid, info.icon);
  SetTransientFor(native.xid, info);
  SetFixedSize(native.xid, info.rect);
  XClassHint cls{const_cast<char*>("zub"), const_cast<char*>("Zub")};
  XSetClassHint(display_, native.xid, &cls);
  Atom protocols[1] = {atoms_[WM_DELETE_WINDOW_]};
  XSetWMProtocols(display_, native.xid, protocols, 1);
  // The platform draws its own classic frame and caption: the window manager is asked to add none.
  long motif[5] = {2 /* decorations given */, 0, 0 /* none */, 0, 0};
  XChangeProperty(display_, native.xid, atoms_[MOTIF_WM_HINTS], atoms_[MOTIF_WM_HINTS], 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), 5);
  long pid = static_cast<long>(::getpid());
  XChangeProperty(display_, native.xid, atoms_[NET_WM_PID], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  // The pid means something only on the machine named with it (a window manager may kill it).
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0 && host[0]) {
    char* hosts[1] = {host};
    XTextProperty machine{};
    if (XStringListToTextProperty(hosts, 1, &machine)) {
      XSetWMClientMachine(display_, native.xid, &machine);
      XFree(machine.value);
    }
  }
  if (info.visible) XMapRaised(display_, native.xid);
  byXid_[native.xid] = info.window;
  natives_.emplace(info.window, std::move(native));
  XFlush(display_);
}

void X11Backend::UpdateNative(NativeWindow& native, const TopLevelInfo& info) {
  const TopLevelInfo& was = native.info;
  bool resized = info.rect.Width() != was.rect.Width() || info.rect.Height() != was.rect.Height();
  // A move the window manager made and we reported is already in `was` (the platform's place for
  // the window); only a move the platform makes itself is sent to the server.
  bool moved = info.rect.left != was.rect.left || info.rect.top != was.rect.top;
  if (resized) SetFixedSize(native.xid, info.rect);
  if (resized && moved)
    XMoveResizeWindow(display_, native.xid, info.rect.left, info.rect.top,
                      static_cast<unsigned>(std::max(info.rect.Width(), 1)),
                      static_cast<unsigned>(std::max(info.rect.Height(), 1)));
  else if (resized)
    XResizeWindow(display_, native.xid, static_cast<unsigned>(std::max(info.rect.Width(), 1)),
                  static_cast<unsigned>(std::max(info.rect.Height(), 1)));
  else if (moved)
    XMoveWindow(display_, native.xid, info.rect.left, info.rect.top);
  if (moved) {
    native.xLeft = info.rect.left;
    native.xTop = info.rect.top;
  }
  if (info.title != was.title) SetTitle(native.xid, info.title);
  if (info.icon) SetIcon(native.xid, info.icon);
  if (info.owner != was.owner || info.nativeOwner != was.nativeOwner) SetTransientFor(native.xid, info);
  if (info.visible && !was.visible) XMapRaised(display_, native.xid);
  if (!info.visible && was.visible) {
    XUnmapWindow(display_, native.xid);
    native.mapped = false;
  }
  native.info = info;
  native.info.icon = nullptr;
  XFlush(display_);
}

void X11Backend::TopLevelChanged(const TopLevelInfo& info) {
  if (lost_) return;
  if (info.popupCoversScreen) {
    if (info.visible && !saver_ && !endRun_)
      StartSaver(info);
    else if (!info.visible && info.window == saverHwnd_)
      StopSaver();
    return;
  }
  // Over the saver, the platform draws every other window into the composed screen.
  if (saver_) {
    NoteOverSaver(info.window, info.visible);
    return;
  }
  TopLevelInfo device = info; // the X window is the platform's times the scale, from the origin
  device.rect = layout_.ToDevice(info.rect);
  auto it = natives_.find(info.window);
  if (it == natives_.end())
    CreateNative(device);
  else
    UpdateNative(it->second, device);
}

void X11Backend::TopLevelDestroyed(std::uint16_t window) {
  if (lost_) return;
  NoteOverSaver(window, false);
  if (window == saverHwnd_ && saver_) {
    StopSaver();
    return;
  }
  auto it = natives_.find(window);
  if (it == natives_.end()) return;
  NativeWindow& native = it->second;
  if (drag_ && drag_->window == window) {
    XUngrabPointer(display_, CurrentTime);
    drag_.reset();
  }
  // Without a window manager nobody hands the focus on: give it back to the owner.
  Window focusTo = 0;
  if (!ewmh_ && native.info.owner) {
    auto owner = natives_.find(native.info.owner);
    if (owner != natives_.end() && owner->second.mapped) focusTo = owner->second.xid;
  }
  native.image.reset();
  DropInputContext(native.xid);
  XDestroyWindow(display_, native.xid);
  byXid_.erase(native.xid);
  natives_.erase(it);
  if (focusTo) XSetInputFocus(display_, focusTo, RevertToParent, CurrentTime);
  XFlush(display_);
}

void X11Backend::TopLevelRaised(std::uint16_t window) {
  // A window manager keeps its own order (and owned windows over their owners); without one, the
  // X windows follow the platform's, so the window a click activates comes to the front.
  if (lost_ || ewmh_) return;
  auto it = natives_.find(window);
  if (it == natives_.end() || !it->second.mapped) return;
  XRaiseWindow(display_, it->second.xid);
  XFlush(display_);
}

void X11Backend::TopLevelActivated(std::uint16_t window) {
  // A window manager hands the focus on itself (and may refuse a program that takes it).
  if (lost_ || ewmh_ || saver_) return;
  auto it = natives_.find(window);
  if (it == natives_.end() || !it->second.mapped) return; // mapping gives it the focus (MapNotify)
  XSetInputFocus(display_, it->second.xid, RevertToParent, CurrentTime);
  XFlush(display_);
}

void X11Backend::RaiseWithOwned(NativeWindow& native, int depth) {
  if (depth > 16) return;
  if (native.mapped) XRaiseWindow(display_, native.xid);
  for (auto& [hwnd, other] : natives_)
    if (other.info.owner == native.info.window && &other != &native) RaiseWithOwned(other, depth + 1);
}

bool X11Backend::DragTopLevel(std::uint16_t window, int x, int y) {
  (void)x, (void)y; // the server's own pointer position is the one a move must start from
  auto it = natives_.find(window);
  if (lost_ || it == natives_.end() || !it->second.mapped) return false;
  NativeWindow& native = it->second;
  int rootX = 0, rootY = 0;
  if (!DevicePointer(rootX, rootY)) return false;
  if (moveResize_) {
    // The window manager moves it: it needs the pointer, which our press holds grabbed.
    XUngrabPointer(display_, CurrentTime);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = native.xid;
    ev.xclient.message_type = atoms_[NET_WM_MOVERESIZE];
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = rootX;
    ev.xclient.data.l[1] = rootY;
    ev.xclient.data.l[2] = 8; // _NET_WM_MOVERESIZE_MOVE
    ev.xclient.data.l[3] = Button1;
    ev.xclient.data.l[4] = 1; // a normal application asks
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(display_);
    return true;
  }
  // Nobody to ask: the window follows the pointer until the button comes up.
  XGrabPointer(display_, native.xid, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None,
               None, CurrentTime);
  drag_ = Drag{window, native.xid, rootX, rootY, native.xLeft, native.xTop};
  XFlush(display_);
  return true;
}

NativeWindow* X11Backend::NativeOf(Window xid) {
  auto it = byXid_.find(xid);
  if (it == byXid_.end()) return nullptr;
  auto n = natives_.find(it->second);
  return n == natives_.end() ? nullptr : &n->second;
}

bool X11Backend::IsOurs(Window xid) const {
  return xid && (xid == saver_ || (saverFrame_ && xid == saverFrame_) || byXid_.count(xid) != 0);
}

Window X11Backend::TopLevelAncestor(Window xid) {
  // Up to the child of the root.
  for (int depth = 0; xid && xid != root_ && depth < 64; ++depth) {
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, xid, &rootReturn, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root_) return xid;
    xid = parent;
  }
  return 0;
}

std::uint64_t X11Backend::ActiveNativeWindow() {
  if (lost_) return 0;
  Window active = 0;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (ewmh_ &&
      XGetWindowProperty(display_, root_, atoms_[NET_ACTIVE_WINDOW], 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      data && type == XA_WINDOW && format == 32 && count == 1)
    active = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
  if (data) XFree(data);
  if (!active) {
    // No window manager to ask: the window holding the input focus, as its top-level.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    if (focus != None && focus != PointerRoot && focus != root_) active = TopLevelAncestor(focus);
  }
  if (!active || IsOurs(active)) return 0;
  // The property can name a window that is gone, whose number a new window (even ours) may reuse.
  XWindowAttributes attrs{};
  const unsigned long errors = x11::ErrorCount();
  if (!XGetWindowAttributes(display_, active, &attrs) || x11::ErrorCount() != errors || attrs.map_state != IsViewable)
    return 0;
  return static_cast<std::uint64_t>(active);
}

void X11Backend::PresentTopLevel(std::uint16_t window, const Surface& picture, const std::vector<Rect>& dirty) {
  if (lost_) return;
  auto it = natives_.find(window);
  if (it == natives_.end()) return;
  NativeWindow& native = it->second;
  WaitForPushes();
  bool fresh = false;
  const int s = scale_;
  if (!native.image || native.image->Width() != picture.Width() * s || native.image->Height() != picture.Height() * s) {
    native.image = x11::ImageBuffer::Create(display_, visual_, depth_, picture.Width() * s, picture.Height() * s, shm_,
                                            s);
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
      stats_.topLevelBytes += Push(*native.image, native.xid, ToDevice(part));
      ++stats_.topLevelPushes;
    }
  }
  XFlush(display_);
}

} // namespace plat::x11
