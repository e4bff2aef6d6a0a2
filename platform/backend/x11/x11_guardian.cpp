// The guardian: with password protection on, the process that was started keeps the screen covered
// and keyboard and pointer held whatever happens to the process that draws the saver, and starts
// that one again when it ends without the saver's own end.
//
// It is small on purpose: Xlib, one window, one picture, no fonts, no dialogs. Everything that can
// crash (the saver's code, the platform's drawing and dialogs) runs in the drawing process.
//
// Start. In saver mode on an X display outside xscreensaver, when the settings file says
// "PWProtected" in "[Screen Saver.Zub]" (read as the saver reads it), the started process becomes
// the guardian. It copies what the screen shows into a server pixmap (black instead when "Clear"
// is on), maps an override-redirect window over the whole screen with that pixmap as its
// background (so the server itself repaints it the moment anything above goes away), grabs
// keyboard and pointer on the root (no keyboard within 2 s: the saver does not start, exit 0, as
// without a guardian), then runs the same executable (/proc/self/exe) with the same arguments and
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
#include <ctime>
#include <string>
#include <vector>

#include "platform/kernel/profile.h"
#include "platform/kernel/profile_file.h"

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

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool g_lost = false;
int QuietIoError(Display*) { return 0; }
void OnIoErrorExit(Display*, void*) { g_lost = true; }

class Guardian {
public:
  Guardian(char** argv) : argv_(argv) {}
  int Run();

private:
  bool Connect(bool takePicture);
  void MakeCover();
  void Restack();
  bool TakeGrabs(std::uint64_t forMicros);
  void GiveUpGrabs();
  bool StartChild();
  void ChildGone(); // the link closed or the saver window went: hold everything
  void ReadLink();
  void DrainLink(); // what the drawing process has said so far, without waiting
  void HandleEvent(XEvent& ev);
  int Terminate(int sig);
  void GiveBack();

  char** argv_;
  Display* d_ = nullptr;
  Window root_ = 0, cover_ = 0, saver_ = 0;
  Pixmap picture_ = 0;
  Cursor invisible_ = 0;
  int width_ = 0, height_ = 0;
  bool clear_ = false;
  bool keyboard_ = false, pointer_ = false;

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

bool Guardian::Connect(bool takePicture) {
  g_lost = false;
  d_ = XOpenDisplay(nullptr);
  if (!d_) return false;
  XSetIOErrorExitHandler(d_, OnIoErrorExit, nullptr);
  int screen = DefaultScreen(d_);
  root_ = RootWindow(d_, screen);
  width_ = DisplayWidth(d_, screen);
  height_ = DisplayHeight(d_, screen);
  if (takePicture && !clear_) {
    picture_ = XCreatePixmap(d_, root_, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                             static_cast<unsigned>(DefaultDepth(d_, screen)));
    XGCValues v{};
    v.subwindow_mode = IncludeInferiors;
    GC gc = XCreateGC(d_, root_, GCSubwindowMode, &v);
    XCopyArea(d_, root_, picture_, gc, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0, 0);
    XFreeGC(d_, gc);
  }
  char zero[1] = {0};
  Pixmap blank = XCreateBitmapFromData(d_, root_, zero, 1, 1);
  XColor black{};
  invisible_ = XCreatePixmapCursor(d_, blank, blank, &black, &black, 0, 0);
  XFreePixmap(d_, blank);
  XSelectInput(d_, root_, SubstructureNotifyMask | StructureNotifyMask);
  MakeCover();
  XSync(d_, False);
  return !g_lost;
}

void Guardian::MakeCover() {
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.cursor = invisible_;
  unsigned long mask = CWOverrideRedirect | CWCursor;
  if (picture_) {
    a.background_pixmap = picture_;
    mask |= CWBackPixmap;
  } else {
    a.background_pixel = BlackPixel(d_, DefaultScreen(d_));
    mask |= CWBackPixel;
  }
  cover_ = XCreateWindow(d_, root_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                         CopyFromParent, InputOutput, CopyFromParent, mask, &a);
  XStoreName(d_, cover_, "zub guard");
  XMapRaised(d_, cover_);
  Restack();
}

void Guardian::Restack() {
  Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d_, root_, &rootReturn, &parent, &children, &count)) return;
  // Bottom to top. The cover belongs right under a viewable saver window, else on top of all.
  int coverAt = -1, saverAt = -1;
  for (unsigned i = 0; i < count; ++i) {
    if (children[i] == cover_) coverAt = static_cast<int>(i);
    if (saver_ && children[i] == saver_) saverAt = static_cast<int>(i);
  }
  if (saverAt >= 0) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d_, saver_, &attrs) || attrs.map_state != IsViewable) saverAt = -1;
  }
  if (coverAt >= 0) {
    if (saverAt >= 0) {
      if (coverAt != saverAt - 1) {
        XWindowChanges c{};
        c.sibling = saver_;
        c.stack_mode = Below;
        XConfigureWindow(d_, cover_, CWSibling | CWStackMode, &c);
      }
    } else if (coverAt != static_cast<int>(count) - 1) {
      XRaiseWindow(d_, cover_);
    }
  }
  if (children) XFree(children);
  XFlush(d_);
}

bool Guardian::TakeGrabs(std::uint64_t forMicros) {
  const std::uint64_t until = Now() + forMicros;
  for (;;) {
    if (!keyboard_)
      keyboard_ = XGrabKeyboard(d_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    // The pointer only with the keyboard: a drawing process that still holds the keyboard keeps both.
    if (keyboard_ && !pointer_)
      pointer_ = XGrabPointer(d_, root_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                              GrabModeAsync, GrabModeAsync, None, invisible_, CurrentTime) == GrabSuccess;
    if ((keyboard_ && pointer_) || g_lost || Now() >= until) break;
    ::usleep(1000);
  }
  if (keyboard_) XSetInputFocus(d_, cover_, RevertToPointerRoot, CurrentTime);
  XFlush(d_);
  return keyboard_;
}

void Guardian::GiveUpGrabs() {
  XSetInputFocus(d_, cover_, RevertToPointerRoot, CurrentTime);
  if (keyboard_) XUngrabKeyboard(d_, CurrentTime);
  if (pointer_) XUngrabPointer(d_, CurrentTime);
  keyboard_ = pointer_ = false;
  XSync(d_, False);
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
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) ::signal(sig, SIG_DFL);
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
  TakeGrabs(1000000);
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
      ownEnd_ = true;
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

void Guardian::HandleEvent(XEvent& ev) {
  switch (ev.type) {
  case MapNotify:
  case CirculateNotify:
    if (ev.xany.window != cover_) Restack();
    break;
  case ConfigureNotify:
    if (ev.xconfigure.window == root_) {
      // The screen changed size (RandR): cover all of it at once.
      width_ = ev.xconfigure.width;
      height_ = ev.xconfigure.height;
      if (picture_) XSetWindowBackground(d_, cover_, BlackPixel(d_, DefaultScreen(d_)));
      XMoveResizeWindow(d_, cover_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
      XClearWindow(d_, cover_);
      Restack();
    } else if (ev.xconfigure.window == cover_) {
      if (ev.xconfigure.x != 0 || ev.xconfigure.y != 0 || ev.xconfigure.width != width_ ||
          ev.xconfigure.height != height_ || ev.xconfigure.border_width != 0) {
        XWindowChanges c{};
        c.border_width = 0;
        XConfigureWindow(d_, cover_, CWBorderWidth, &c);
        XMoveResizeWindow(d_, cover_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
      }
      Restack();
    } else {
      Restack();
    }
    break;
  case UnmapNotify:
    if (ev.xunmap.window == cover_) XMapRaised(d_, cover_);
    Restack();
    break;
  case ReparentNotify:
    if (ev.xreparent.window == cover_ && ev.xreparent.parent != root_) {
      XReparentWindow(d_, cover_, root_, 0, 0);
      XMapRaised(d_, cover_);
    }
    Restack();
    break;
  case DestroyNotify:
    if (ev.xdestroywindow.window == cover_) {
      MakeCover();
      if (keyboard_) XSetInputFocus(d_, cover_, RevertToPointerRoot, CurrentTime);
    } else if (saver_ && ev.xdestroywindow.window == saver_) {
      // Its process may have lost its connection (XKillClient): take what the server freed.
      saver_ = 0;
      DrainLink();
      if (!ownEnd_ && !gaveGrabsAt_) TakeGrabs(0);
      Restack();
    }
    break;
  default:
    break;
  }
}

void Guardian::GiveBack() {
  if (!d_) return;
  if (!g_lost) {
    if (keyboard_) XUngrabKeyboard(d_, CurrentTime);
    if (pointer_) XUngrabPointer(d_, CurrentTime);
    XDestroyWindow(d_, cover_);
    if (picture_) XFreePixmap(d_, picture_);
    XCloseDisplay(d_);
  }
  d_ = nullptr;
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

void RestoreSignals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) ::signal(sig, SIG_DFL);
  for (int& fd : g_signalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int Guardian::Run() {
  clear_ = Setting("Clear", nullptr) != 0;
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) ::sigaction(sig, &sa, nullptr);

  if (!Connect(true)) {
    RestoreSignals();
    return -1;
  }
  const std::uint64_t grabUntil = Now() + 2000000;
  while (!keyboard_ && !g_lost && Now() < grabUntil) {
    TakeGrabs(0);
    if (!keyboard_) ::usleep(50000);
  }
  if (!keyboard_) {
    std::fprintf(stderr, "zub: another program holds the keyboard; the screen saver does not start\n");
    GiveBack();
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
    pollfd p[3] = {{g_signalPipe[0], POLLIN, 0}, {d_ && !g_lost ? ConnectionNumber(d_) : -1, POLLIN, 0},
                   {link_, POLLIN, 0}};
    if (d_ && !g_lost && XPending(d_) > 0) timeout = 0;
    int r = ::poll(p, 3, timeout);
    if (r < 0 && errno != EINTR) break;

    // Signals.
    unsigned char sig = 0;
    bool reaped = false;
    int status = 0;
    while (::read(g_signalPipe[0], &sig, 1) == 1) {
      if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) return Terminate(sig);
    }
    if (child_ > 0 && ::waitpid(child_, &status, WNOHANG) == child_) reaped = true;

    if (link_ >= 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) ReadLink();

    // The display.
    if (d_ && !g_lost) {
      while (!g_lost && XPending(d_) > 0) {
        XEvent ev;
        XNextEvent(d_, &ev);
        HandleEvent(ev);
      }
    }
    if (g_lost) {
      // Our connection was killed: a new one, a black cover, and the grabs if they are free.
      d_ = nullptr;
      picture_ = 0;
      for (int i = 0; i < 20 && !d_; ++i) {
        if (Connect(false)) break;
        d_ = nullptr;
        ::usleep(100000);
      }
      if (!d_) {
        // The display itself is gone: nothing is left to cover.
        if (child_ > 0) {
          ::kill(child_, SIGTERM);
          ::waitpid(child_, nullptr, 0);
        }
        return 0;
      }
      if (!gaveGrabsAt_) TakeGrabs(0);
    }

    now = Now();
    if (gaveGrabsAt_ && now - gaveGrabsAt_ > 3000000) {
      // The drawing process never took them.
      gaveGrabsAt_ = 0;
      TakeGrabs(0);
    }
    if (keyboard_ && !pointer_ && now >= nextPointerTry_) {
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
        return code < 0 ? 0 : code;
      }
      ChildGone();
      if (!askedForGrabs_ && code == 0) {
        GiveBack(); // it could not start at all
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
      bool unreadableNow = false;
      if (!Setting("PWProtected", &unreadableNow) && !unreadableNow) {
        // Protection was switched off meanwhile: a crash of an unprotected saver gives the screen back.
        GiveBack();
        return 0;
      }
      if (!StartChild()) restartAt_ = now + GuardianRestartPauseMicros(++inARow_);
    }
  }
  GiveBack();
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
