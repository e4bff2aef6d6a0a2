// The guardian: with password protection on, the process that was started keeps the screen covered
// and keyboard and pointer held whatever happens to the process that draws the saver, and starts
// that one again when it ends without the saver's own end.
//
// It is small on purpose: Xlib, three plain windows, one picture, no fonts, no dialogs. Everything that can
// crash (the saver's code, the platform's drawing and dialogs) runs in the drawing process.
//
// Start. In saver mode on an X display outside xscreensaver, when the settings file says
// "PWProtected" in "[Screen Saver.Zub]" (read by start-up as the saver reads it, and handed in:
// GuardianSettings), the started process becomes the guardian. It copies what the screen shows into
// a server pixmap (none when "Clear" is on: black), maps an override-redirect window over the whole
// screen with that pixmap as its background (so the server itself repaints it the moment anything
// above goes away), and two more like it, each right under the one before, each on a connection of
// its own: a client that destroys the topmost window or kills the connection of whatever is on top
// (XKillClient) finds another cover under it, and the guardian connects again meanwhile. It grabs
// keyboard and pointer on the root (no keyboard within 2 s: the saver does not start, exit 0, as
// without a guardian) on one connection, and every key and button passively on another, so that a key pressed while no active grab
// exists (the drawing process just died, or the grabs are passing between the two processes) comes
// to the guardian too. Then it runs the same executable (/proc/self/exe) with the same arguments
// and ZUB_GUARD_FD=<n>: its end of a Unix stream socket pair. That drawing process runs the program
// as usual; only its X11 backend uses the link (x11_guard_link.cpp).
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
#include "platform/backend/x11/x11_guardian_internal.h"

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

void RestoreSignals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}) ::signal(sig, SIG_DFL);
  for (int& fd : g_signalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

} // namespace

namespace guard {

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
  clear_ = settings_.clear();
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) ::sigaction(sig, &sa, nullptr);
  // A connection the server closed (XKillClient) must not end the guardian on its next write.
  ::signal(SIGPIPE, SIG_IGN);

  // The first takes the desktop's picture before anything of ours shows; the others' covers, with
  // the same picture, go right under it.
  bool connected = Connect(c_[0], true);
  for (int k = 1; k < kConns && connected; ++k) connected = Connect(c_[k], false, c_[0].picture);
  if (!connected) {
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
    if (!ownEnd_ && !AllAlive()) timeout = std::min(timeout, 50);
    if (!ownEnd_ && !HoldsKeyboard() && !(child_ > 0 && saver_)) timeout = std::min(timeout, 2);
    pollfd p[kConns + 2] = {{g_signalPipe[0], POLLIN, 0}, {link_, POLLIN, 0}};
    for (int k = 0; k < kConns; ++k) p[k + 2] = {c_[k].Alive() ? ConnectionNumber(c_[k].d) : -1, POLLIN, 0};
    for (Conn& c : c_)
      if (c.Alive() && XPending(c.d) > 0) timeout = 0;
    int r = ::poll(p, kConns + 2, timeout);
    if (r < 0 && errno != EINTR) break;

    // Signals.
    unsigned char sig = 0;
    while (::read(g_signalPipe[0], &sig, 1) == 1)
      if (sig == SIGTERM || sig == SIGINT || sig == SIGHUP) return Terminate(sig);
    bool reaped = false;
    int status = 0;
    if (child_ > 0 && ::waitpid(child_, &status, WNOHANG) == child_) reaped = true;

    if (link_ >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadLink();

    // The display, a batch from each connection a turn: events that never stop (our covers and a
    // saver window the guardian does not know yet raising each other) must not keep the link
    // unread, where the line naming that window waits.
    for (Conn& c : c_) {
      for (int n = 0; n < kEventBatch && c.Alive() && XPending(c.d) > 0; ++n) {
        XEvent ev;
        XNextEvent(c.d, &ev);
        if (c.Alive()) HandleEvent(c, ev);
      }
    }
    if (!ownEnd_ && !AllAlive()) {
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
      if (settings_.protection() == GuardianProtection::Off) {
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

} // namespace guard

bool RunGuardianIfNeeded(int argc, char** argv, const std::string& commandLine, const GuardianSettings& settings,
                         int* exitCode) {
  (void)argc;
  if (!IsSaverWord(commandLine)) return false;
  if (std::getenv("ZUB_GUARD_FD")) return false; // the guarded process itself
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  const char* inside = std::getenv("XSCREENSAVER_WINDOW");
  if (inside && *inside) return false;
  if (settings.protection() != GuardianProtection::On) return false;
  XSetErrorHandler(guard::IgnoreXError);
  XSetIOErrorHandler(guard::QuietIoError);
  guard::Guardian guardian(argv, settings);
  int code = guardian.Run();
  if (code < 0) return false; // no display to guard: the program runs as usual
  *exitCode = code;
  return true;
}

} // namespace plat::x11
