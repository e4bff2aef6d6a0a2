// The guardian: with password protection on, the process that was started keeps the screen covered
// and keyboard and pointer held whatever happens to the process that draws the saver, and starts
// that one again when it ends without the saver's own end.
//
// It is small on purpose: Xlib, two plain windows, one picture, no fonts, no dialogs. Everything that can
// crash (the saver's code, the platform's drawing and dialogs) runs in the drawing process.
//
// Start. In saver mode on an X display outside xscreensaver, when the settings file says
// "PWProtected" in "[Screen Saver.Zub]" (read as the saver reads it), the started process becomes
// the guardian. It copies what the screen shows into a server pixmap (none when "Clear" is on: black),
// maps an override-redirect window over the whole screen with that pixmap as its background (so the
// server itself repaints it the moment anything above goes away), and a second one like it, right
// under the first, on a second connection: a client that kills the connection of whatever is on top
// (XKillClient) finds another cover under it, and the guardian connects again meanwhile. It grabs
// keyboard and pointer on the root (no keyboard within 2 s: the saver does not start, exit 0, as
// without a guardian) on one connection, and every key and button passively on the other, so that
// a key pressed while no active grab exists (the drawing process just died, or the grabs are passing
// between the two processes) comes to the guardian too. Then it runs the same executable (/proc/self/exe) with the same arguments and
// ZUB_GUARD_FD=<n>: its end of a Unix stream socket pair. That drawing process runs the program as
// usual; only its X11 backend uses the link (x11_guard_link.cpp).
//
// Lines from the drawing process:
//   W <xid>  its saver window (again whenever it makes a new one). The guardian keeps its cover
//            directly below that window, and on top of everything while that window is gone.
//   G        it is about to grab: the guardian puts the input focus on its cover (so a key in the
//            gap goes nowhere else), lets go of both grabs, and answers "g".
//   H        it holds the grabs. No "H" within 3 s of the "g": the guardian takes them back.
//   E        the program closed its saver window itself (the password was given, or protection
//            was off at the close attempt): the end is the saver's own.
//
// Ends. The drawing process ending after "E" gives the screen back: the cover goes, and the
// guardian exits with that process's exit code (0). Any other end (a signal, an X error or a killed
// connection, an exit without "E") is abnormal: the guardian takes the grabs back at once (the socket
// closing, or the saver window's destruction, tells it before the process is reaped), raises its
// cover to the top, writes a line on stderr and starts the drawing process again after a pause that
// doubles from 250 ms to 30 s, counted afresh after a run of a minute. If by then the settings read
// and say protection is off, the screen is given back instead (exit 0); a settings file that cannot
// be read keeps the lock. A drawing process that ends with 0 before it ever asked for the grabs on
// the first start could not start at all (another copy runs): the guardian gives back and exits 0.
//
// SIGTERM, SIGINT and SIGHUP to the guardian: the same signal goes to the drawing process, the
// guardian waits for it (2 s, then SIGKILL), gives the screen back and ends by that signal, as an
// unguarded saver would.
#include "platform/backend/x11/x11_guardian.h"
// Before Xlib, whose None and Status macros would clash with the settings reader's names.
#include "platform/kernel/profile.h"
#include "platform/kernel/profile_file.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace plat::x11 {

std::uint64_t GuardianRestartPauseMicros(int inARow) {
  std::uint64_t pause = 250000;
  for (int i = 1; i < inARow && pause < 30000000; ++i) pause *= 2;
  return pause < 30000000 ? pause : 30000000;
}

namespace {

constexpr const char* kSection = "Screen Saver.Zub";

std::uint64_t Now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// The setting as the saver reads it; `unreadable` when the file gives nothing at all.
std::uint16_t Setting(const char* key, bool* unreadable) {
  std::string text = ProfileFile("control.ini").Read();
  if (unreadable) *unreadable = text.empty();
  std::optional<std::string> v = ProfileLookup(text, kSection, key);
  return v ? ProfileNumber(*v) : 0;
}

bool IsSaverWord(const std::string& line) {
  for (const char* w : {"/s", "-s", "s"})
    if (::strcasecmp(line.c_str(), w) == 0) return true;
  return false;
}

int g_signalPipe[2] = {-1, -1};

void OnSignal(int sig) {
  int saved = errno;
  unsigned char c = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
  errno = saved;
}

// The requests refused with BadAccess (a passive grab that another client holds).
std::vector<unsigned long> g_refused;
int IgnoreXError(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess && g_refused.size() < 100000) g_refused.push_back(e->serial);
  return 0;
}

int QuietIoError(Display*) { return 0; }
void OnIoErrorExit(Display*, void* lost) { *static_cast<bool*>(lost) = true; }

void RestoreSignals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}) ::signal(sig, SIG_DFL);
  for (int& fd : g_signalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// One connection to the display and its cover. There are two, the second cover right under the
// first: a client that kills the connection of whatever is on top (XKillClient) finds another
// cover under each one it kills, and the guardian makes a new connection meanwhile.
struct Conn {
  Display* d = nullptr;
  Window root = 0, cover = 0;
  Pixmap picture = 0;    // the desktop's picture, made on this connection
  Pixmap background = 0; // the cover's background: that picture, the other connection's, or none (black)
  Cursor invisible = 0;
  bool lost = false;
  bool keyboard = false, pointer = false;
  bool passive = false; // holds the passive grabs
  bool Alive() const { return d && !lost; }
};

class Guardian {
public:
  explicit Guardian(char** argv) : argv_(argv) {}
  int Run();

private:
  // `borrow`: the other connection's picture (one picture in the server, not two).
  bool Connect(Conn& c, bool takePicture, Pixmap borrow = 0);
  void MakeCover(Conn& c);
  // Every key and button pressed while nobody holds an active grab comes to us: the moment a
  // drawing process's grabs go with its connection, and while they pass between us, is no gap.
  // One connection holds them, the other our active grabs when we hold them, so a killed
  // connection always leaves one of the two.
  bool PassiveGrabs(Conn& c);
  void KeepPassiveGrabs(); // on an alive connection, preferably one without active grabs
  Conn* Any(); // an alive connection, the first if both are
  void Restack();
  bool HoldsKeyboard() const { return c_[0].keyboard || c_[1].keyboard; }
  bool HoldsBoth() const { return (c_[0].keyboard && c_[0].pointer) || (c_[1].keyboard && c_[1].pointer); }
  void TakeGrabs(std::uint64_t forMicros);
  void GiveUpGrabs();
  bool StartChild();
  void ChildGone(); // the link closed or the drawing process went: hold everything
  void ReadLink();
  void DrainLink(); // what the drawing process has said so far, without waiting
  void HandleEvent(Conn& c, XEvent& ev);
  bool Reconnect();  // false when the display is gone
  int Terminate(int sig);
  void GiveBack();

  char** argv_;
  Conn c_[2];
  Window saver_ = 0;
  int width_ = 0, height_ = 0;
  bool clear_ = false;

  pid_t child_ = -1;
  int link_ = -1;
  std::string pending_;
  bool askedForGrabs_ = false; // ever, by any drawing process
  bool ownEnd_ = false;
  std::uint64_t gaveGrabsAt_ = 0; // "g" sent, no "H" yet
  std::uint64_t childStarted_ = 0;
  std::uint64_t restartAt_ = 0;
  std::uint64_t nextPointerTry_ = 0;
  int inARow_ = 0;
};

bool Guardian::Connect(Conn& c, bool takePicture, Pixmap borrow) {
  c = Conn{};
  c.d = XOpenDisplay(nullptr);
  if (!c.d) return false;
  XSetIOErrorExitHandler(c.d, OnIoErrorExit, &c.lost);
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
  char zero[1] = {0};
  Pixmap blank = XCreateBitmapFromData(c.d, c.root, zero, 1, 1);
  XColor black{};
  c.invisible = XCreatePixmapCursor(c.d, blank, blank, &black, &black, 0, 0);
  XFreePixmap(c.d, blank);
  XSelectInput(c.d, c.root, SubstructureNotifyMask | StructureNotifyMask);
  MakeCover(c);
  XSync(c.d, False);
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
    XGrabButton(c.d, b, AnyModifier, c.root, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                GrabModeAsync, None, c.invisible);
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

void Guardian::MakeCover(Conn& c) {
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.cursor = c.invisible;
  unsigned long mask = CWOverrideRedirect | CWCursor;
  if (c.background) {
    a.background_pixmap = c.background;
    mask |= CWBackPixmap;
  } else {
    a.background_pixel = BlackPixel(c.d, DefaultScreen(c.d));
    mask |= CWBackPixel;
  }
  c.cover = XCreateWindow(c.d, c.root, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                          CopyFromParent, InputOutput, CopyFromParent, mask, &a);
  XStoreName(c.d, c.cover, "zub guard");
  XMapRaised(c.d, c.cover);
  XFlush(c.d);
  Restack();
}

Conn* Guardian::Any() {
  for (Conn& c : c_)
    if (c.Alive()) return &c;
  return nullptr;
}

void Guardian::Restack() {
  Conn* c = Any();
  if (!c) return;
  Display* d = c->d;
  Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, c->root, &rootReturn, &parent, &children, &count)) return;
  // Bottom to top. The covers belong right under a viewable saver window (else on top of all), the
  // second right under the first.
  int at[2] = {-1, -1}, saverAt = -1;
  for (unsigned i = 0; i < count; ++i) {
    for (int k = 0; k < 2; ++k)
      if (c_[k].Alive() && children[i] == c_[k].cover) at[k] = static_cast<int>(i);
    if (saver_ && children[i] == saver_) saverAt = static_cast<int>(i);
  }
  if (children) XFree(children);
  if (saverAt >= 0) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d, saver_, &attrs) || attrs.map_state != IsViewable) saverAt = -1;
  }
  // A window over the saver's: raised back from here too, as this process never waits on drawing.
  if (saverAt >= 0 && saverAt != static_cast<int>(count) - 1) {
    XRaiseWindow(d, saver_);
    saverAt = static_cast<int>(count) - 1;
    for (int& a : at)
      if (a >= 0) a = -2;
  }
  const int top = at[0] >= 0 || at[0] == -2 ? 0 : 1;
  if (at[top] >= 0 || at[top] == -2) {
    if (saverAt >= 0) {
      if (at[top] != saverAt - 1) {
        XWindowChanges w{};
        w.sibling = saver_;
        w.stack_mode = Below;
        XConfigureWindow(d, c_[top].cover, CWSibling | CWStackMode, &w);
        at[top] = -2; // moved: the other follows it
      }
    } else if (at[top] != static_cast<int>(count) - 1) {
      XRaiseWindow(d, c_[top].cover);
      at[top] = -2;
    }
  }
  if (top == 0 && at[1] != -1 && (at[0] == -2 || at[1] != at[0] - 1)) {
    XWindowChanges w{};
    w.sibling = c_[0].cover;
    w.stack_mode = Below;
    XConfigureWindow(d, c_[1].cover, CWSibling | CWStackMode, &w);
  }
  XFlush(d);
}

void Guardian::TakeGrabs(std::uint64_t forMicros) {
  const std::uint64_t until = Now() + forMicros;
  for (;;) {
    Conn* c = Any();
    if (!c) return;
    // Held through one connection only: the one that holds them already, else one without the
    // passive grabs.
    Conn& other = c == &c_[0] ? c_[1] : c_[0];
    if (other.Alive() && (other.keyboard || (!c->keyboard && c->passive && !other.passive))) c = &other;
    // (A request on a connection that just broke reports success: it counts only while alive.)
    if (!c->keyboard)
      c->keyboard = XGrabKeyboard(c->d, c->root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess &&
                    c->Alive();
    // The pointer only with the keyboard: a drawing process that still holds the keyboard keeps both.
    if (c->keyboard && !c->pointer)
      c->pointer = XGrabPointer(c->d, c->root, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                GrabModeAsync, GrabModeAsync, None, c->invisible, CurrentTime) == GrabSuccess &&
                   c->Alive();
    if (c->keyboard) XSetInputFocus(c->d, c->cover, RevertToPointerRoot, CurrentTime);
    XFlush(c->d);
    if ((c->keyboard && c->pointer) || Now() >= until) return;
    ::usleep(1000);
  }
}

void Guardian::GiveUpGrabs() {
  for (Conn& c : c_) {
    if (!c.Alive()) continue;
    XSetInputFocus(c.d, c.cover, RevertToPointerRoot, CurrentTime);
    if (c.keyboard) XUngrabKeyboard(c.d, CurrentTime);
    if (c.pointer) XUngrabPointer(c.d, CurrentTime);
    c.keyboard = c.pointer = false;
    XSync(c.d, False);
  }
}

bool Guardian::StartChild() {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(sv[0]);
    ::close(sv[1]);
    return false;
  }
  if (pid == 0) {
    ::close(sv[0]);
    int fd = ::fcntl(sv[1], F_DUPFD, 3); // without close-on-exec
    char value[16];
    std::snprintf(value, sizeof value, "%d", fd);
    ::setenv("ZUB_GUARD_FD", value, 1);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}) ::signal(sig, SIG_DFL);
    // By its own name, so that process lists show the program; by /proc/self/exe when that name
    // no longer leads to it.
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
      path[n] = 0;
      ::execv(path, argv_);
    }
    ::execv("/proc/self/exe", argv_);
    std::fprintf(stderr, "zub: cannot start the screen saver: %s\n", std::strerror(errno));
    ::_exit(127);
  }
  ::close(sv[1]);
  ::fcntl(sv[0], F_SETFL, O_NONBLOCK);
  link_ = sv[0];
  pending_.clear();
  child_ = pid;
  childStarted_ = Now();
  return true;
}

void Guardian::ChildGone() {
  if (ownEnd_) return;
  saver_ = 0;
  gaveGrabsAt_ = 0;
  // At once, and again at each turn until both are held (never waiting here: a killed cover must
  // be made again meanwhile).
  TakeGrabs(0);
  Restack();
}

void Guardian::ReadLink() {
  char buf[256];
  ssize_t n = ::read(link_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    ::close(link_);
    link_ = -1;
    ChildGone();
    return;
  }
  pending_.append(buf, static_cast<std::size_t>(n));
  std::size_t nl;
  while ((nl = pending_.find('\n')) != std::string::npos) {
    std::string line = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    if (line.size() > 2 && line[0] == 'W') {
      saver_ = static_cast<Window>(std::strtoul(line.c_str() + 2, nullptr, 10));
      Restack();
    } else if (line == "G") {
      askedForGrabs_ = true;
      GiveUpGrabs();
      [[maybe_unused]] ssize_t w = ::send(link_, "g\n", 2, MSG_NOSIGNAL);
      gaveGrabsAt_ = Now();
    } else if (line == "H") {
      gaveGrabsAt_ = 0;
    } else if (line == "E") {
      // The saver's window still covers everything: ours can go now.
      ownEnd_ = true;
      GiveBack();
    }
  }
}

void Guardian::DrainLink() {
  for (int i = 0; i < 64 && link_ >= 0; ++i) {
    pollfd p{link_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return;
    ReadLink();
  }
}

void Guardian::HandleEvent(Conn& c, XEvent& ev) {
  switch (ev.type) {
  case MapNotify:
  case CirculateNotify:
    Restack();
    break;
  case ConfigureNotify:
    if (ev.xconfigure.window == c.root) {
      // The screen changed size (RandR): cover all of it at once.
      width_ = ev.xconfigure.width;
      height_ = ev.xconfigure.height;
      if (c.background) XSetWindowBackground(c.d, c.cover, BlackPixel(c.d, DefaultScreen(c.d)));
      XMoveResizeWindow(c.d, c.cover, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
      XClearWindow(c.d, c.cover);
    } else if (ev.xconfigure.window == c.cover) {
      if (ev.xconfigure.x != 0 || ev.xconfigure.y != 0 || ev.xconfigure.width != width_ ||
          ev.xconfigure.height != height_ || ev.xconfigure.border_width != 0) {
        XWindowChanges w{};
        w.border_width = 0;
        XConfigureWindow(c.d, c.cover, CWBorderWidth, &w);
        XMoveResizeWindow(c.d, c.cover, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
      }
    }
    Restack();
    break;
  case UnmapNotify:
    if (ev.xunmap.window == c.cover) XMapRaised(c.d, c.cover);
    Restack();
    break;
  case ReparentNotify:
    if (ev.xreparent.window == c.cover && ev.xreparent.parent != c.root) {
      XReparentWindow(c.d, c.cover, c.root, 0, 0);
      XMapRaised(c.d, c.cover);
    }
    Restack();
    break;
  case DestroyNotify:
    if (ev.xdestroywindow.window == c.cover) {
      MakeCover(c);
      if (c.keyboard) XSetInputFocus(c.d, c.cover, RevertToPointerRoot, CurrentTime);
    } else if (saver_ && ev.xdestroywindow.window == saver_) {
      // Its process may have lost its connection (XKillClient): take what the server freed.
      DrainLink();
      saver_ = 0;
      if (!ownEnd_ && !gaveGrabsAt_ && !HoldsKeyboard()) TakeGrabs(0);
      Restack();
    }
    break;
  default:
    break;
  }
  if (c.Alive()) XFlush(c.d); // (gone when the saver's own end came meanwhile)
}

bool Guardian::Reconnect() {
  for (Conn& c : c_) {
    if (c.Alive() || (!c.lost && c.d)) continue;
    // Xlib does nothing more on a broken connection; closing it would raise the error again.
    const bool hadGrabs = c.keyboard;
    // Its picture went with it: the other cover keeps showing it, but a new cover cannot use it.
    for (Conn& o : c_)
      if (c.picture && o.background == c.picture) o.background = o.picture;
    c = Conn{};
    // The other's picture if it made one, else a new one of what shows now (with Clear, black).
    Conn& other = &c == &c_[0] ? c_[1] : c_[0];
    const Pixmap borrow = other.Alive() ? other.picture : 0;
    // A connection killed again at once is tried again; only a display that takes no connection for
    // 2 s is gone.
    int refused = 0;
    for (int i = 0; i < 400 && refused < 40; ++i) {
      if (Connect(c, borrow == 0, borrow)) break;
      if (!c.d) ++refused;
      c = Conn{};
      if (Any()) break; // the other one covers: try again at the next turn
      ::usleep(refused ? 50000 : 1000);
    }
    if (refused >= 40 && !Any()) return false;
    if (hadGrabs || (!HoldsKeyboard() && !gaveGrabsAt_ && (!saver_ || child_ <= 0))) TakeGrabs(0);
  }
  KeepPassiveGrabs();
  // Active and passive grabs on one connection, as after the other one was killed: the active ones
  // move to the new connection (the passive ones catch every key meanwhile).
  for (Conn& c : c_) {
    Conn& other = &c == &c_[0] ? c_[1] : c_[0];
    if (c.Alive() && c.keyboard && c.passive && other.Alive() && !other.passive) {
      XUngrabKeyboard(c.d, CurrentTime);
      if (c.pointer) XUngrabPointer(c.d, CurrentTime);
      c.keyboard = c.pointer = false;
      XSync(c.d, False);
      TakeGrabs(0);
      break;
    }
  }
  return true;
}

void Guardian::GiveBack() {
  for (Conn& c : c_) {
    if (!c.Alive()) continue;
    if (c.keyboard) XUngrabKeyboard(c.d, CurrentTime);
    if (c.pointer) XUngrabPointer(c.d, CurrentTime);
    XDestroyWindow(c.d, c.cover);
    if (c.picture) XFreePixmap(c.d, c.picture);
    XCloseDisplay(c.d);
    c = Conn{};
  }
}

int Guardian::Terminate(int sig) {
  if (child_ > 0) {
    ::kill(child_, sig);
    const std::uint64_t until = Now() + 2000000;
    int status = 0;
    while (::waitpid(child_, &status, WNOHANG) == 0) {
      if (Now() >= until) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, &status, 0);
        break;
      }
      ::usleep(5000);
    }
    child_ = -1;
  }
  GiveBack();
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  return 128 + sig;
}

int Guardian::Run() {
  clear_ = Setting("Clear", nullptr) != 0;
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) ::sigaction(sig, &sa, nullptr);
  // A connection the server closed (XKillClient) must not end the guardian on its next write.
  ::signal(SIGPIPE, SIG_IGN);

  // The first takes the desktop's picture before anything of ours shows; the second's cover, with
  // the same picture, goes right under it.
  if (!Connect(c_[0], true) || !Connect(c_[1], false, c_[0].picture)) {
    GiveBack();
    RestoreSignals();
    return -1;
  }
  PassiveGrabs(c_[1]);
  const std::uint64_t grabUntil = Now() + 2000000;
  while (!HoldsKeyboard() && Any() && Now() < grabUntil) {
    TakeGrabs(0);
    if (!HoldsKeyboard()) ::usleep(50000);
  }
  if (!HoldsKeyboard()) {
    std::fprintf(stderr, "zub: another program holds the keyboard; the screen saver does not start\n");
    GiveBack();
    RestoreSignals();
    return 0;
  }
  if (!StartChild()) {
    GiveBack();
    RestoreSignals();
    return -1;
  }

  for (;;) {
    std::uint64_t now = Now();
    int timeout = 200;
    if (restartAt_) timeout = static_cast<int>(restartAt_ > now ? (restartAt_ - now + 999) / 1000 : 0);
    if (gaveGrabsAt_ && timeout > 100) timeout = 100;
    if (!ownEnd_ && (!c_[0].Alive() || !c_[1].Alive())) timeout = std::min(timeout, 50);
    if (!ownEnd_ && !HoldsKeyboard() && !(child_ > 0 && saver_)) timeout = std::min(timeout, 2);
    pollfd p[4] = {{g_signalPipe[0], POLLIN, 0},
                   {c_[0].Alive() ? ConnectionNumber(c_[0].d) : -1, POLLIN, 0},
                   {c_[1].Alive() ? ConnectionNumber(c_[1].d) : -1, POLLIN, 0},
                   {link_, POLLIN, 0}};
    for (Conn& c : c_)
      if (c.Alive() && XPending(c.d) > 0) timeout = 0;
    int r = ::poll(p, 4, timeout);
    if (r < 0 && errno != EINTR) break;

    // Signals.
    unsigned char sig = 0;
    while (::read(g_signalPipe[0], &sig, 1) == 1)
      if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) return Terminate(sig);
    bool reaped = false;
    int status = 0;
    if (child_ > 0 && ::waitpid(child_, &status, WNOHANG) == child_) reaped = true;

    if (link_ >= 0 && (p[3].revents & (POLLIN | POLLHUP | POLLERR))) ReadLink();

    // The display.
    for (Conn& c : c_) {
      while (c.Alive() && XPending(c.d) > 0) {
        XEvent ev;
        XNextEvent(c.d, &ev);
        if (c.Alive()) HandleEvent(c, ev);
      }
    }
    if (!ownEnd_ && (!c_[0].Alive() || !c_[1].Alive())) {
      if (!Reconnect()) {
        // The display itself is gone: nothing is left to cover.
        if (child_ > 0) {
          ::kill(child_, SIGTERM);
          ::waitpid(child_, nullptr, 0);
        }
        RestoreSignals();
        return 0;
      }
      Restack();
    }

    now = Now();
    if (gaveGrabsAt_ && now - gaveGrabsAt_ > 3000000) {
      // The drawing process never took them.
      gaveGrabsAt_ = 0;
      TakeGrabs(0);
    }
    const bool drawingHolds = child_ > 0 && saver_ && !gaveGrabsAt_;
    if (!ownEnd_ && !drawingHolds && !gaveGrabsAt_ && !HoldsKeyboard()) TakeGrabs(0);
    if (HoldsKeyboard() && !HoldsBoth() && now >= nextPointerTry_) {
      TakeGrabs(0);
      nextPointerTry_ = now + 200000;
    }

    if (reaped) {
      child_ = -1;
      DrainLink(); // what it said before it went (an "E" may be there)
      if (link_ >= 0) {
        ::close(link_);
        link_ = -1;
      }
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (ownEnd_) {
        GiveBack();
        RestoreSignals();
        return code < 0 ? 0 : code;
      }
      ChildGone();
      if (!askedForGrabs_ && code == 0) {
        GiveBack(); // it could not start at all
        RestoreSignals();
        return 0;
      }
      if (now - childStarted_ >= kGuardianSteadyMicros) inARow_ = 0;
      ++inARow_;
      const std::uint64_t pause = GuardianRestartPauseMicros(inARow_);
      char how[64];
      if (WIFSIGNALED(status))
        std::snprintf(how, sizeof how, "was ended by signal %d", WTERMSIG(status));
      else
        std::snprintf(how, sizeof how, "ended without the password (exit %d)", code);
      std::fprintf(stderr, "zub: the screen saver %s; the screen stays locked, starting it again in %.2f s\n", how,
                   static_cast<double>(pause) / 1e6);
      restartAt_ = now + pause;
    }
    if (restartAt_ && now >= restartAt_) {
      restartAt_ = 0;
      bool unreadable = false;
      if (!Setting("PWProtected", &unreadable) && !unreadable) {
        // Protection was switched off meanwhile: a crash of an unprotected saver gives the screen back.
        GiveBack();
        RestoreSignals();
        return 0;
      }
      if (!StartChild()) restartAt_ = now + GuardianRestartPauseMicros(++inARow_);
    }
  }
  GiveBack();
  RestoreSignals();
  return 0;
}

} // namespace

bool RunGuardianIfNeeded(int argc, char** argv, const std::string& commandLine, int* exitCode) {
  (void)argc;
  if (!IsSaverWord(commandLine)) return false;
  if (std::getenv("ZUB_GUARD_FD")) return false; // the guarded process itself
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  const char* inside = std::getenv("XSCREENSAVER_WINDOW");
  if (inside && *inside) return false;
  if (!Setting("PWProtected", nullptr)) return false;
  XSetErrorHandler(IgnoreXError);
  XSetIOErrorHandler(QuietIoError);
  Guardian guardian(argv);
  int code = guardian.Run();
  if (code < 0) return false; // no display to guard: the program runs as usual
  *exitCode = code;
  return true;
}

} // namespace plat::x11
