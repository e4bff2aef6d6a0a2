// Input: X events translated into the platform's, and the pointer.
#include "platform/backend/x11/x11_internal.h"

namespace plat::x11 {

void X11Backend::WarpPointer(int x, int y) {
  if (lost_ || embedded_) return; // the pointer is xscreensaver's
  x = layout_.ToDeviceX(x);
  y = layout_.ToDeviceY(y);
  XWarpPointer(display_, None, root_, 0, 0, 0, 0, x, y);
  XFlush(display_);
  // The server reports the warp back as motion; the platform already knows where it put the
  // pointer, and an echo arriving after a second warp would move it back.
  std::uint64_t now = MonotonicMicros();
  warps_.push_back({x, y, now});
  while (warps_.size() > 8) warps_.pop_front();
}

bool X11Backend::PointerAt(int& x, int& y) {
  if (!DevicePointer(x, y)) return false;
  x = layout_.ToPlatformX(x);
  y = layout_.ToPlatformY(y);
  return true;
}

bool X11Backend::DevicePointer(int& x, int& y) {
  if (lost_) return false;
  Window rootReturn = 0, child = 0;
  int wx = 0, wy = 0;
  unsigned mask = 0;
  // False when the pointer is on another screen: its place there means nothing on ours.
  if (!XQueryPointer(display_, root_, &rootReturn, &child, &x, &y, &wx, &wy, &mask)) return false;
  return rootReturn == root_;
}

void X11Backend::NotePointer() {
  int x = 0, y = 0;
  if (!PointerAt(x, y)) return;
  Event e;
  e.type = Event::Type::Pointer;
  e.x = x;
  e.y = y;
  pending_.push_back(e);
}

void X11Backend::SetCursorVisible(bool visible) {
  if (lost_ || visible == cursorVisible_) return;
  cursorVisible_ = visible;
  if (windows_) windows_->SetCursorVisible(visible);
  XFlush(display_);
}

bool X11Backend::PointerPosition(Window xid, int x, int y, int xRoot, int yRoot, int& sx, int& sy) {
  // The root's pixels to the platform's: the block a device pixel lies in.
  if (NativeWindow* native = NativeOf(xid)) {
    // In the window's picture, as the platform placed it: what the user pointed at.
    sx = layout_.ToPlatformX(native->info.rect.left + x);
    sy = layout_.ToPlatformY(native->info.rect.top + y);
    return true;
  }
  sx = layout_.ToPlatformX(xRoot);
  sy = layout_.ToPlatformY(yRoot);
  return xid == root_ || xid == saver_ || saver_ != 0;
}

void X11Backend::OpenInputMethod() {
  // The input method reads its compose table for the C library's locale, and hands its text over
  // in UTF-8 only from a UTF-8 locale: take the user's if it is one, else C.UTF-8, for the opening
  // only; the program's own locale stays as it was.
  const char* was = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = was ? was : "C";
  auto utf8 = [](const char* name) {
    if (!name) return false;
    std::string n(name);
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n.find("utf-8") != std::string::npos || n.find("utf8") != std::string::npos;
  };
  bool ok = utf8(std::setlocale(LC_CTYPE, ""));
  if (!ok) ok = utf8(std::setlocale(LC_CTYPE, "C.UTF-8"));
  if (!ok) ok = utf8(std::setlocale(LC_CTYPE, "en_US.UTF-8"));
  if (ok && XSupportsLocale()) {
    // The user's input method server (XMODIFIERS) if it answers, else Xlib's own compose handling.
    if (XSetLocaleModifiers("")) im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
    if (!im_ && XSetLocaleModifiers("@im=none")) im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  if (!im_) return;
  // Only a method that draws nothing of its own: the platform shows every character itself.
  XIMStyles* styles = nullptr;
  bool plain = false;
  if (!XGetIMValues(im_, XNQueryInputStyle, &styles, nullptr) && styles) {
    for (unsigned short i = 0; i < styles->count_styles; ++i)
      if (styles->supported_styles[i] == (XIMPreeditNothing | XIMStatusNothing)) plain = true;
    XFree(styles);
  }
  if (!plain) {
    XCloseIM(im_);
    im_ = nullptr;
  }
}

void X11Backend::NoteOverSaver(std::uint16_t window, bool visible) {
  auto it = std::find(overSaver_.begin(), overSaver_.end(), window);
  if (visible && it == overSaver_.end()) overSaver_.push_back(window);
  if (!visible && it != overSaver_.end()) overSaver_.erase(it);
}

bool X11Backend::MayCompose() const {
  // Over the saver alone a key only ends it or calls up the password dialog, and types nothing:
  // no need for the input method, whose compose table takes some 5 ms to read and more than half
  // a megabyte to hold. Once a dialog shows over it, what is typed counts.
  return !saver_ || !overSaver_.empty();
}

void X11Backend::InputMethodWhileIdle(std::uint64_t now, std::uint64_t deadline) {
  // A dialog over the saver has its input method opened in the first wait with room for it: ready
  // before its first key.
  constexpr std::uint64_t kRoomMicros = 15000;
  if (imTried_ || !saver_ || !saverMode_ || !saverMode_->KeyboardGrabbed() || lost_ || !MayCompose()) return;
  if (deadline != UINT64_MAX && deadline < now + kRoomMicros) return;
  InputContextFor(root_); // under the grab on the root every key comes to the root
}

XIC X11Backend::InputContextFor(Window xid) {
  // Opened at the first key that may compose, not at start: reading the compose table is most of
  // a start's work, and a screen saver mostly sees no key at all.
  if (!imTried_ && xid && MayCompose()) {
    imTried_ = true;
    OpenInputMethod();
  }
  if (!im_ || !xid) return nullptr;
  auto it = ics_.find(xid);
  if (it != ics_.end()) return it->second;
  XIC ic = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, xid, XNFocusWindow, xid,
                     nullptr);
  if (ic) XSetICFocus(ic);
  ics_[xid] = ic; // none too: not asked again
  return ic;
}

void X11Backend::DropInputContext(Window xid) {
  auto it = ics_.find(xid);
  if (it == ics_.end()) return;
  if (it->second) XDestroyIC(it->second);
  ics_.erase(it);
}

void X11Backend::ReleaseHeldPress(std::vector<Event>& out) {
  if (!heldPress_) return;
  XKeyEvent key = *heldPress_;
  heldPress_.reset();
  if (!saver_ && !NativeOf(key.window)) return;
  KeySym typed = NoSymbol;
  char text[16] = {};
  XLookupString(&key, text, sizeof text, &typed, nullptr);
  std::uint8_t vk = x11::VirtualKeyFor(static_cast<std::uint32_t>(XLookupKeysym(&key, 0)),
                                       static_cast<std::uint32_t>(typed), key.keycode);
  if (!vk) return;
  Event e;
  e.type = Event::Type::Key;
  e.vk = vk;
  e.down = true;
  e.noChar = true; // a dead key or a step of a compose sequence: the character comes later, if at all
  e.scan = x11::ScanCodeFor(key.keycode);
  out.push_back(e);
}

void X11Backend::HandleKey(XKeyEvent& key, std::vector<Event>& out) {
  // The input method hands a composed character over as a press of no key, right after it kept
  // back the press that completed it: that press is the key, the character is what it typed.
  XKeyEvent physical = key;
  const bool composed = key.type == KeyPress && key.keycode == 0;
  if (composed && heldPress_) physical = *heldPress_;
  heldPress_.reset();
  if (!saver_ && !NativeOf(physical.window)) return;
  char text[16] = {};
  KeySym typed = NoSymbol;
  XLookupString(&physical, text, sizeof text, &typed, nullptr);
  KeySym unshifted = XLookupKeysym(&physical, 0);
  const bool control = (key.state & ControlMask) && !(key.state & Mod1Mask);
  std::uint8_t ch = 0;
  if (key.type == KeyPress) {
    XIC ic = InputContextFor(key.window);
    char utf8[64] = {};
    KeySym got = NoSymbol;
    Status status = XLookupNone;
    int n = ic ? Xutf8LookupString(ic, &key, utf8, static_cast<int>(sizeof utf8 - 1), &got, &status) : 0;
    if (composed || (ic && status == XLookupChars)) {
      // Only text, no key of its own: the one character of the code page it is, or nothing.
      ch = (status == XLookupChars || status == XLookupBoth) ? x11::Cp1252ForText(utf8, static_cast<std::size_t>(n))
                                                             : 0;
      if (composed && typed == NoSymbol && (status == XLookupBoth || status == XLookupKeySym)) typed = got;
    } else {
      if (ic && (status == XLookupKeySym || status == XLookupBoth)) typed = got;
      ch = x11::Cp1252For(static_cast<std::uint32_t>(typed), control);
    }
  }
  // Ctrl with Alt is what AltGr is to the platform: a character only where the layout puts one
  // on AltGr's level, which X gives with its own modifier, not with these two.
  if ((key.state & ControlMask) && (key.state & Mod1Mask)) ch = 0;
  std::uint8_t vk = x11::VirtualKeyFor(static_cast<std::uint32_t>(unshifted), static_cast<std::uint32_t>(typed),
                                       physical.keycode);
  if (!vk) return;
  // AltGr is Ctrl and Alt together, as the platform's keyboards report it: what it types are
  // characters, not system keys.
  const bool altGr = unshifted == XK_ISO_Level3_Shift || unshifted == XK_Mode_switch;
  Event ctrl;
  ctrl.type = Event::Type::Key;
  ctrl.vk = x11::VirtualKeyFor(XK_Control_L, XK_Control_L, 0);
  ctrl.down = key.type == KeyPress;
  ctrl.noChar = ctrl.down;
  if (altGr && ctrl.down) out.push_back(ctrl);
  Event e;
  e.type = Event::Type::Key;
  e.vk = vk;
  e.down = key.type == KeyPress;
  e.ch = ch;
  e.noChar = e.down && ch == 0; // the display knows what each key types: no guessing by layout
  e.scan = x11::ScanCodeFor(physical.keycode);
  out.push_back(e);
  if (altGr && !ctrl.down) out.push_back(ctrl);
}

void X11Backend::Handle(XEvent& ev, std::vector<Event>& out) {
  // The modes take the events of their own windows (and the saver, input it must not believe).
  if (embedded_ && embedded_->Handle(ev)) return;
  if (saverMode_ && saverMode_->Handle(ev)) return;
  if (windows_ && windows_->Handle(ev, out)) return;
  switch (ev.type) {
  case KeyPress:
  case KeyRelease: HandleKey(ev.xkey, out); break;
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
    if (!echo) out.push_back(PointEvent(Event::Type::Motion, x, y));
    break;
  }
  case EnterNotify: {
    // The pointer came in from somewhere we did not watch.
    int x = 0, y = 0;
    if (PointerPosition(ev.xcrossing.window, ev.xcrossing.x, ev.xcrossing.y, ev.xcrossing.x_root, ev.xcrossing.y_root,
                        x, y))
      out.push_back(PointEvent(Event::Type::Pointer, x, y));
    break;
  }
  case ButtonPress:
  case ButtonRelease: {
    if (ev.xbutton.button < Button1 || ev.xbutton.button > Button3) break; // the wheel and beyond
    int x = 0, y = 0;
    if (!PointerPosition(ev.xbutton.window, ev.xbutton.x, ev.xbutton.y, ev.xbutton.x_root, ev.xbutton.y_root, x, y))
      break;
    Event e = PointEvent(Event::Type::Button, x, y);
    e.button = static_cast<int>(ev.xbutton.button);
    e.down = ev.type == ButtonPress;
    out.push_back(e);
    break;
  }
  case Expose: {
    Rect r{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height};
    if (saver_ && ev.xexpose.window == saver_) {
      // The server painted the desktop there already (in our own window; xscreensaver's has a
      // background of its own); what the platform drew goes over it.
      const Rect p{r.left / scale_, r.top / scale_, (r.right + scale_ - 1) / scale_, (r.bottom + scale_ - 1) / scale_};
      ShowScreen(shown_ ? *shown_ : desktop_, p, desktopPixmap_ != 0 && !embedded_);
      XFlush(display_);
    }
    break;
  }
  case MappingNotify:
    // Keys given other symbols (a layout switch, a tool typing a character no key has): look
    // them up anew.
    if (ev.xmapping.request != MappingPointer) XRefreshKeyboardMapping(&ev.xmapping);
    break;
  default: break;
  }
}

void X11Backend::Drain(std::vector<Event>& out, bool read) {
  out.insert(out.end(), pending_.begin(), pending_.end());
  pending_.clear();
  // Reading the connection costs system calls even when nothing came; the events Xlib already
  // holds cost none. So the connection is read once per wait, and what that brought is taken.
  if (read && !lost_) {
    XEventsQueued(display_, QueuedAfterFlush);
    lastRead_ = MonotonicMicros();
  }
  bool handled = false;
  // The guardian's input first (it came before what the connection holds now), then the display's.
  std::deque<XEvent> none;
  std::deque<XEvent>& linkInput = saverMode_ ? saverMode_->LinkInput() : none;
  while (!lost_ && (!linkInput.empty() || XEventsQueued(display_, QueuedAlready) > 0)) {
    XEvent ev;
    if (!linkInput.empty()) {
      ev = linkInput.front();
      linkInput.pop_front();
    } else {
      XNextEvent(display_, &ev);
    }
    if (lost_) break;
    handled = true; // an input method may answer it, the platform may draw
    if (ev.type == KeyPress || ev.type == KeyRelease) InputContextFor(ev.xkey.window);
    const bool composedNext = ev.type == KeyPress && ev.xkey.keycode == 0;
    if (!composedNext) ReleaseHeldPress(out);
    if (XFilterEvent(&ev, None)) {
      // The input method took it (a dead key, a compose step, or the key that completes one).
      if (ev.type == KeyPress && ev.xkey.keycode != 0) heldPress_ = ev.xkey;
      continue;
    }
    Handle(ev, out);
  }
  ReleaseHeldPress(out);
  // What handling them sent (an exposed window's pixels) goes now, not after the next wait.
  if (handled && !lost_) XFlush(display_);
}

bool X11Backend::Wait(std::uint64_t deadline, std::vector<Event>& out) {
  const std::size_t before = out.size();
  const int fd = ConnectionNumber(display_);
  for (;;) {
    if (embedded_ && embedded_->StopSignalled()) endRun_ = true;
    ResizeSettled(MonotonicMicros());
    if (!Alive()) return false;
    if (saverMode_) {
      saverMode_->ReadGuardian();
      saverMode_->RetryGrabs();
    }
    // A look without waiting right after a read finds nothing new worth its system calls.
    const bool glance = deadline <= MonotonicMicros();
    Drain(out, !glance || MonotonicMicros() - lastRead_ >= 2000);
    if (!Alive()) return false;
    if (out.size() > before) return true;
    std::uint64_t now = MonotonicMicros();
    if (deadline <= now) return true;
    InputMethodWhileIdle(now, deadline);
    now = MonotonicMicros();
    if (deadline <= now) return true;
    int timeout = -1;
    if (deadline != UINT64_MAX) {
      std::uint64_t ms = (deadline - now + 999) / 1000; // rounded up: never wake before the deadline
      timeout = static_cast<int>(std::min<std::uint64_t>(ms, INT_MAX));
    }
    if (saverMode_ && saverMode_->GrabsPending()) timeout = timeout < 0 ? 200 : std::min(timeout, 200);
    if (int settle = ResizeWaitMillis(now); settle >= 0) timeout = timeout < 0 ? settle : std::min(timeout, settle);
    pollfd fds[3] = {{fd, POLLIN, 0},
                     {embedded_ ? embedded_->StopSignalFd() : -1, POLLIN, 0},
                     {saverMode_ ? saverMode_->GuardFd() : -1, POLLIN, 0}}; // negative: skipped
    pollfd& p = fds[0];
    int r = ::poll(fds, 3, timeout);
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
    // Nothing came since the read above: as good as a read that found nothing, so the look
    // right after (the timer's tick) costs no system calls.
    if (r == 0) lastRead_ = MonotonicMicros();
    if (r == 0 && deadline <= lastRead_) return true;
  }
}

} // namespace plat::x11
