// The guardian's covers, its grabs and the display's events (the protocol: guardian.cpp).
#include "platform/guardian/guardian_internal.h"

#include <X11/Xatom.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>


#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat::guard {

std::vector<unsigned long> g_refused;
int IgnoreXError(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess && g_refused.size() < 100000) g_refused.push_back(e->serial);
  return 0;
}

namespace {
// Armed while XOpenDisplay runs: a connection that dies in there (the server killed it as it was
// being made) has no exit handler of ours yet, and Xlib's default one would exit once the
// handler returns, so the handler does not return.
std::jmp_buf* g_opening = nullptr;
Display* g_halfMade = nullptr;
bool g_halfMadeLost = false;
} // namespace

int OnIoError(Display* d) {
  if (std::jmp_buf* opening = g_opening) {
    g_opening = nullptr;
    // Ours for whatever Xlib does with it later (closing it).
    XSetIOErrorExitHandler(d, OnIoErrorExit, &g_halfMadeLost);
    g_halfMade = d;
    std::longjmp(*opening, 1);
  }
  return 0; // a display made already has its own exit handler, which marks it lost
}
void OnIoErrorExit(Display*, void* lost) { *static_cast<bool*>(lost) = true; }

namespace {
Display* OpenDisplay(const char* name) {
  std::jmp_buf opening;
  if (setjmp(opening) != 0) {
    // Its requests so far were made (the screens, their GCs): it closes as any lost display.
    Display* half = g_halfMade;
    g_halfMade = nullptr;
    if (half) XCloseDisplay(half);
    return nullptr;
  }
  g_opening = &opening;
  Display* d = XOpenDisplay(name);
  g_opening = nullptr;
  return d;
}
} // namespace

bool Guardian::OpenSpare(Spare& s) {
  s = Spare{};
  s.d = OpenDisplay(displayName_.c_str());
  if (!s.d) return false;
  XSetIOErrorExitHandler(s.d, OnIoErrorExit, &s.lost);
  if (!SameServer()) {
    otherServer_ = true;
    XCloseDisplay(s.d);
    s = Spare{};
    return false;
  }
  return true;
}

void Guardian::KeepSpares() {
  for (Spare& s : spares_) {
    if (s.d && !s.lost) continue;
    if (s.d) XCloseDisplay(s.d);
    s = Spare{};
    if (!OpenSpare(s)) return; // again at the next turn
  }
}

bool Guardian::Connect(Conn& c, bool takePicture, Pixmap borrow) {
  c = Conn{};
  // A spare connection made before (its slot unknown to whoever kills ours) saves the opening.
  for (Spare& s : spares_) {
    if (!s.d || s.lost) continue;
    c.d = s.d;
    s = Spare{};
    break;
  }
  if (!c.d) c.d = OpenDisplay(displayName_.c_str());
  if (!c.d) return false;
  XSetIOErrorExitHandler(c.d, OnIoErrorExit, &c.lost);
  if (!SameServer()) {
    // Another server on the display's number: nothing of ours ever shows there.
    otherServer_ = true;
    XCloseDisplay(c.d);
    c = Conn{};
    return false;
  }
  int screen = DefaultScreen(c.d);
  c.root = RootWindow(c.d, screen);
  width_ = DisplayWidth(c.d, screen);
  height_ = DisplayHeight(c.d, screen);
  if (takePicture && !clear_) {
    c.picture = XCreatePixmap(c.d, c.root, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                              static_cast<unsigned>(DefaultDepth(c.d, screen)));
    XGCValues v{};
    v.subwindow_mode = IncludeInferiors;
    GC gc = XCreateGC(c.d, c.root, GCSubwindowMode, &v);
    XCopyArea(c.d, c.root, c.picture, gc, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0, 0);
    XFreeGC(c.d, gc);
  }
  c.background = c.picture ? c.picture : borrow;
  // Making a cursor reads the cursor theme's files (Xcursor), several milliseconds: at start
  // only, and later for the grabs alone (a cover made again has none; the grab's hides the pointer).
  if (takePicture || !lastConnected_) Invisible(c);
  if (&c == &c_[kInput]) {
    // The connection that holds the input has no window: what finds connections by their
    // windows does not find it.
    XFlush(c.d);
    return !c.lost;
  }
  MakeCover(c);
  XSelectInput(c.d, c.root, SubstructureNotifyMask | StructureNotifyMask);
  // The other screens show nothing of what runs there either (their covers are black).
  c.elsewhere.assign(static_cast<std::size_t>(ScreenCount(c.d)), Conn::Elsewhere{});
  for (int s = 0; s < ScreenCount(c.d); ++s) {
    if (s == screen) continue;
    c.elsewhere[static_cast<std::size_t>(s)] = {None, DisplayWidth(c.d, s), DisplayHeight(c.d, s)};
    XSelectInput(c.d, RootWindow(c.d, s), SubstructureNotifyMask | StructureNotifyMask);
    MakeCoverElsewhere(c, s);
  }
  XFlush(c.d); // not waited for: a cover more is what matters now (a lost one shows soon enough)
  return !c.lost;
}

bool Guardian::PassiveGrabs(Conn& c) {
  // A window manager holds some keys and buttons on the root already (Alt+Tab and the like): a
  // grab of every key with any modifiers would be refused whole, so each key is grabbed on its own
  // with any modifiers, and a refused one with the modifiers of typing.
  int minCode = 8, maxCode = 255;
  XDisplayKeycodes(c.d, &minCode, &maxCode);
  XSync(c.d, False);
  const std::size_t from = g_refused.size();
  std::vector<std::pair<int, unsigned long>> keys; // keycode, serial of its grab
  for (int code = minCode; code <= maxCode; ++code) {
    keys.push_back({code, NextRequest(c.d)});
    XGrabKey(c.d, code, AnyModifier, c.root, False, GrabModeAsync, GrabModeAsync);
  }
  for (unsigned b = Button1; b <= 9; ++b)
    XGrabButton(c.d, b, AnyModifier, c.root, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync,
                None, Invisible(c));
  XSync(c.d, False);
  const int asked = maxCode - minCode + 1 + 9;
  const int refused = static_cast<int>(g_refused.size() - from);
  // A key the manager holds with some modifiers (Super+D, say) is still ours as it is typed: alone,
  // with Shift, Caps Lock and Num Lock.
  if (refused < asked) {
    for (auto& [code, serial] : keys) {
      if (std::find(g_refused.begin() + static_cast<std::ptrdiff_t>(from), g_refused.end(), serial) == g_refused.end())
        continue;
      for (unsigned m = 0; m < 8; ++m) {
        const unsigned mods = ((m & 1) ? ShiftMask : 0) | ((m & 2) ? LockMask : 0) | ((m & 4) ? Mod2Mask : 0);
        XGrabKey(c.d, code, mods, c.root, False, GrabModeAsync, GrabModeAsync);
      }
    }
    XSync(c.d, False);
  }
  g_refused.resize(from);
  // Every key refused outright: another connection of ours holds them.
  c.passive = c.Alive() && refused < asked;
  if (!c.passive && c.Alive()) {
    XUngrabKey(c.d, AnyKey, AnyModifier, c.root);
    XUngrabButton(c.d, AnyButton, AnyModifier, c.root);
    XFlush(c.d);
  }
  return c.passive;
}

void Guardian::KeepPassiveGrabs() {
  for (const Conn& c : c_)
    if (c.Alive() && c.passive) return;
  for (int pass = 0; pass < 2; ++pass)
    for (Conn& c : c_)
      if (c.Alive() && (pass == 1 || !c.keyboard) && PassiveGrabs(c)) return;
}

Cursor Guardian::Invisible(Conn& c) {
  if (!c.invisible) {
    char zero[1] = {0};
    Pixmap blank = XCreateBitmapFromData(c.d, c.root, zero, 1, 1);
    XColor black{};
    c.invisible = XCreatePixmapCursor(c.d, blank, blank, &black, &black, 0, 0);
    XFreePixmap(c.d, blank);
  }
  return c.invisible;
}

void Guardian::MakeCover(Conn& c) {
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.cursor = c.invisible;
  unsigned long mask = CWOverrideRedirect | (c.invisible ? CWCursor : 0);
  if (c.background) {
    a.background_pixmap = c.background;
    mask |= CWBackPixmap;
  } else {
    a.background_pixel = BlackPixel(c.d, DefaultScreen(c.d));
    mask |= CWBackPixel;
  }
  c.cover = XCreateWindow(c.d, c.root, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                          CopyFromParent, InputOutput, CopyFromParent, mask, &a);
  c.showsPicture = c.background != 0;
  XStoreName(c.d, c.cover, "zub guard");
  XMapRaised(c.d, c.cover);
  XFlush(c.d);
}

namespace {
// A cover moved, resized, given a border, unmapped or put into another window goes back to being
// the whole of its root's screen.
void RepairCover(Display* d, Window root, Window cover, int width, int height, const XEvent& ev) {
  switch (ev.type) {
  case ConfigureNotify:
    if (ev.xconfigure.window == cover && (ev.xconfigure.x != 0 || ev.xconfigure.y != 0 || ev.xconfigure.width != width ||
                                          ev.xconfigure.height != height || ev.xconfigure.border_width != 0)) {
      XWindowChanges w{};
      w.border_width = 0;
      XConfigureWindow(d, cover, CWBorderWidth, &w);
      XMoveResizeWindow(d, cover, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    break;
  case UnmapNotify:
    if (ev.xunmap.window == cover) XMapRaised(d, cover);
    break;
  case ReparentNotify:
    if (ev.xreparent.window == cover && ev.xreparent.parent != root) {
      XReparentWindow(d, cover, root, 0, 0);
      XMapRaised(d, cover);
    }
    break;
  default: break;
  }
}
} // namespace

void Guardian::MakeCoverElsewhere(Conn& c, int screen) {
  Conn::Elsewhere& e = c.elsewhere[static_cast<std::size_t>(screen)];
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = BlackPixel(c.d, screen);
  e.cover = XCreateWindow(c.d, RootWindow(c.d, screen), 0, 0, static_cast<unsigned>(e.width),
                          static_cast<unsigned>(e.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel, &a);
  XStoreName(c.d, e.cover, "zub guard");
  XMapRaised(c.d, e.cover);
  XFlush(c.d);
}

bool Guardian::HandleElsewhere(Conn& c, XEvent& ev) {
  // Structure events name the window they were selected on first: here, a root.
  int s = 0;
  const int count = static_cast<int>(c.elsewhere.size());
  while (s < count && (c.elsewhere[static_cast<std::size_t>(s)].cover == None || ev.xany.window != RootWindow(c.d, s)))
    ++s;
  if (s == count) return false;
  const Window root = RootWindow(c.d, s);
  Conn::Elsewhere& e = c.elsewhere[static_cast<std::size_t>(s)];
  // Raised when something not ours is on top (asked of the server: each raise comes back as an
  // event; the other connections' covers there are as good as this one).
  auto keepOnTop = [&] {
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(c.d, root, &rootReturn, &parent, &children, &n)) return;
    bool ours = false;
    for (const Conn& o : c_)
      ours = ours || (n > 0 && o.Alive() && static_cast<std::size_t>(s) < o.elsewhere.size() &&
                      o.elsewhere[static_cast<std::size_t>(s)].cover == children[n - 1]);
    if (children) XFree(children);
    if (!ours) XRaiseWindow(c.d, e.cover);
  };
  if (ev.type == ConfigureNotify && ev.xconfigure.window == root) { // the screen changed size
    e.width = ev.xconfigure.width;
    e.height = ev.xconfigure.height;
    XMoveResizeWindow(c.d, e.cover, 0, 0, static_cast<unsigned>(e.width), static_cast<unsigned>(e.height));
  } else if (ev.type == DestroyNotify && ev.xdestroywindow.window == e.cover) {
    MakeCoverElsewhere(c, s);
  } else {
    RepairCover(c.d, root, e.cover, e.width, e.height, ev);
    if (ev.type == MapNotify || ev.type == CirculateNotify || ev.type == ConfigureNotify) keepOnTop();
  }
  XFlush(c.d);
  return true;
}

Conn* Guardian::Any() {
  for (Conn& c : c_)
    if (c.Alive()) return &c;
  return nullptr;
}

bool Guardian::AllAlive() const {
  for (const Conn& c : c_)
    if (!c.Alive()) return false;
  return true;
}

bool Guardian::HoldsKeyboard() const {
  for (const Conn& c : c_)
    if (c.keyboard) return true;
  return false;
}

bool Guardian::HoldsBoth() const {
  for (const Conn& c : c_)
    if (c.keyboard && c.pointer) return true;
  return false;
}

void Guardian::Restack() {
  Conn* c = Any();
  if (!c) return;
  Display* d = c->d;
  Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, c->root, &rootReturn, &parent, &children, &count)) return;
  // Bottom to top. The covers belong right under a viewable saver window (else on top of all),
  // each next one right under the one before.
  int at[kConns], saverAt = -1;
  std::fill(at, at + kConns, -1);
  for (unsigned i = 0; i < count; ++i) {
    for (int k = 0; k < kConns; ++k)
      if (c_[k].Alive() && children[i] == c_[k].cover) at[k] = static_cast<int>(i);
    if (saver_ && children[i] == saver_) saverAt = static_cast<int>(i);
  }
  if (children) XFree(children);
  if (saverAt >= 0) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d, saver_, &attrs) || attrs.map_state != IsViewable) saverAt = -1;
  }
  // A window over the saver's: raised back from here too, as this process never waits on drawing.
  bool moved = false;
  if (saverAt >= 0 && saverAt != static_cast<int>(count) - 1) {
    XRaiseWindow(d, saver_);
    saverAt = static_cast<int>(count) - 1;
    moved = true;
  }
  // Only what is out of place moves: each move comes back as an event that restacks again.
  Window above = saverAt >= 0 ? saver_ : None;
  int want = saverAt >= 0 ? saverAt - 1 : static_cast<int>(count) - 1;
  // The covers that show the desktop's picture above the black ones (made again after the
  // picture's connection went): what shows stays the picture while one of them is left.
  int order[kConns], n = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (int k = 0; k < kConns; ++k)
      if (c_[k].showsPicture == (pass == 0)) order[n++] = k;
  for (int k : order) {
    if (at[k] < 0) continue; // gone, or not made again yet
    if (!moved && at[k] == want) {
      --want;
    } else if (above) {
      XWindowChanges w{};
      w.sibling = above;
      w.stack_mode = Below;
      XConfigureWindow(d, c_[k].cover, CWSibling | CWStackMode, &w);
      moved = true; // what follows it moves with it
    } else {
      XRaiseWindow(d, c_[k].cover);
      moved = true;
    }
    above = c_[k].cover;
  }
  XFlush(d);
}

void Guardian::TakeGrabs() {
  {
    Conn* c = Any();
    if (!c) return;
    // Held through one connection only: the one that holds them already, else the one without a
    // window, else one without the passive grabs.
    for (Conn& o : c_)
      if (o.Alive() && o.keyboard) c = &o;
    if (!c->keyboard && c_[kInput].Alive() && !c_[kInput].passive) c = &c_[kInput];
    if (!c->keyboard && c != &c_[kInput])
      for (Conn& o : c_)
        if (o.Alive() && !o.passive) {
          c = &o;
          break;
        }
    // (A request on a connection that just broke reports success: it counts only while alive.)
    if (!c->keyboard)
      c->keyboard = XGrabKeyboard(c->d, c->root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess &&
                    c->Alive();
    // The pointer only with the keyboard, on the same connection.
    if (c->keyboard && !c->pointer)
      c->pointer = XGrabPointer(c->d, c->root, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                GrabModeAsync, GrabModeAsync, None, Invisible(*c), CurrentTime) == GrabSuccess &&
                   c->Alive();
    Window focus = c->cover;
    for (const Conn& o : c_)
      if (!focus && o.Alive() && o.cover) focus = o.cover;
    if (c->keyboard && focus) XSetInputFocus(c->d, focus, RevertToPointerRoot, CurrentTime);
    XFlush(c->d);
  }
}
void Guardian::HandleEvent(Conn& c, XEvent& ev) {
  if (HandleElsewhere(c, ev)) return;
  switch (ev.type) {
  case KeyPress:
  case KeyRelease:
    // Only real input: events another client sent (XSendEvent) could type the password.
    if (!ev.xany.send_event)
      Input(Msg(Message::Kind::Key, ev.type == KeyPress ? 1u : 0u, ev.xkey.keycode, ev.xkey.state & 0xFFFF,
             ev.xkey.time & 0xFFFFFFFF));
    break;
  case ButtonPress:
  case ButtonRelease:
    if (!ev.xany.send_event && ev.xbutton.button >= 1 && ev.xbutton.button <= 255 && ev.xbutton.x_root >= 0 &&
        ev.xbutton.y_root >= 0)
      Input(Msg(Message::Kind::Button, ev.type == ButtonPress ? 1u : 0u, ev.xbutton.button, ev.xbutton.state & 0xFFFF,
             static_cast<std::uint64_t>(std::min(ev.xbutton.x_root, 32767)),
             static_cast<std::uint64_t>(std::min(ev.xbutton.y_root, 32767)), ev.xbutton.time & 0xFFFFFFFF));
    break;
  case MotionNotify:
    if (!ev.xany.send_event && ev.xmotion.x_root >= 0 && ev.xmotion.y_root >= 0)
      Input(Msg(Message::Kind::Motion, static_cast<std::uint64_t>(std::min(ev.xmotion.x_root, 32767)),
             static_cast<std::uint64_t>(std::min(ev.xmotion.y_root, 32767)), ev.xmotion.state & 0xFFFF,
             ev.xmotion.time & 0xFFFFFFFF));
    break;
  case MapNotify:
  case CirculateNotify: Restack(); break;
  case ConfigureNotify:
    if (ev.xconfigure.window == c.root) {
      // The screen changed size (RandR): cover all of it at once.
      width_ = ev.xconfigure.width;
      height_ = ev.xconfigure.height;
      if (c.background) XSetWindowBackground(c.d, c.cover, BlackPixel(c.d, DefaultScreen(c.d)));
      c.background = 0;
      c.showsPicture = false;
      XMoveResizeWindow(c.d, c.cover, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
      XClearWindow(c.d, c.cover);
    } else {
      RepairCover(c.d, c.root, c.cover, width_, height_, ev);
    }
    Restack();
    break;
  case UnmapNotify:
  case ReparentNotify:
    RepairCover(c.d, c.root, c.cover, width_, height_, ev);
    Restack();
    break;
  case DestroyNotify:
    if (ev.xdestroywindow.window == c.cover) {
      MakeCover(c);
      if (c.keyboard) XSetInputFocus(c.d, c.cover, RevertToPointerRoot, CurrentTime);
      Restack();
    } else if (saver_ && ev.xdestroywindow.window == saver_) {
      // Its process may have lost its connection (XKillClient), or made a new window already:
      // what it said meanwhile names it, so forget this one first.
      saver_ = 0;
      DrainLink();
      Restack();
    }
    break;
  default: break;
  }
  if (c.Alive()) XFlush(c.d);
}

void Guardian::NoteServer() { socketId_ = LocalSocketId(displayName_); }

bool Guardian::SameServer() const {
  // Without a socket to go by (a display over the network): the connections' own fate.
  return !socketId_ || LocalSocketId(displayName_) == socketId_;
}

bool Guardian::Reconnect() {
  const std::uint64_t now = Now();
  bool made = false;
  for (Conn& c : c_) {
    if (c.Alive()) continue;
    // Its picture went with it: the other covers keep showing it (the server holds it for them),
    // but a new cover cannot name it, and never gets a new one of what shows now: black.
    for (Conn& o : c_)
      if (c.picture && o.background == c.picture) o.background = 0;
    if (c.d) XCloseDisplay(c.d); // its handlers say it is lost again, harmlessly
    c = Conn{};
    Pixmap borrow = 0;
    for (const Conn& o : c_)
      if (!borrow && o.Alive()) borrow = o.background;
    if (!Connect(c, false, borrow)) {
      if (c.d) XCloseDisplay(c.d);
      c = Conn{};
      if (otherServer_ || (!Any() && now - lastConnected_ >= kDisplayGoneAfter)) return false;
      nextReconnect_ = now + (Any() ? 0 : kReconnectRetry);
      continue;
    }
    lastConnected_ = now;
    made = true;
    // Connections are being killed: this one's cover stays in the server when it is killed too,
    // until the next kill of it or our all-clear, so the screen stays covered while a new one is
    // made. (Not always: a guardian killed with SIGKILL would leave it there for good.)
    XSetCloseDownMode(c.d, RetainTemporary);
    c.retains = true;
  }
  lastLoss_ = now;
  if (made) Restack();
  return true;
}

void Guardian::AllClear(bool always) {
  // No connection lost for a while (or the lock ends): what the server kept of killed ones goes.
  bool any = false;
  for (const Conn& c : c_) any = any || (c.Alive() && c.retains);
  if (!any && !always) return;
  if (!always && Now() - lastLoss_ < kRetainFor) return;
  for (Conn& c : c_) {
    if (!c.Alive()) continue;
    if (c.retains) XSetCloseDownMode(c.d, DestroyAll);
    c.retains = false;
  }
  if (Conn* c = Any()) {
    XKillClient(c->d, AllTemporary);
    XFlush(c->d);
  }
}

void Guardian::KeepInput() {
  // The keyboard first (keys go to whoever has the focus meanwhile), then the passive grabs and
  // the spare connections, which cost round trips.
  if (!HoldsKeyboard()) TakeGrabs();
  KeepPassiveGrabs();
  // Active and passive grabs on one connection, as after another one was killed: the active ones
  // move to a connection without passive grabs (the passive ones catch every key meanwhile).
  for (Conn& c : c_) {
    bool elsewhere = false;
    for (const Conn& o : c_) elsewhere = elsewhere || (&o != &c && o.Alive() && !o.passive);
    if (c.Alive() && c.keyboard && c.passive && elsewhere) {
      XUngrabKeyboard(c.d, CurrentTime);
      if (c.pointer) XUngrabPointer(c.d, CurrentTime);
      c.keyboard = c.pointer = false;
      XSync(c.d, False);
      TakeGrabs();
      break;
    }
  }
}

void Guardian::GiveBack() {
  AllClear(true);
  for (Spare& s : spares_) {
    if (s.d && !s.lost) XCloseDisplay(s.d);
    s = Spare{};
  }
  for (Conn& c : c_) {
    if (!c.Alive()) continue;
    if (c.keyboard) XUngrabKeyboard(c.d, CurrentTime);
    if (c.pointer) XUngrabPointer(c.d, CurrentTime);
    if (c.cover) XDestroyWindow(c.d, c.cover);
    for (const Conn::Elsewhere& e : c.elsewhere)
      if (e.cover) XDestroyWindow(c.d, e.cover);
    if (c.picture) XFreePixmap(c.d, c.picture);
    XCloseDisplay(c.d);
    c = Conn{};
  }
}

} // namespace plat::guard
