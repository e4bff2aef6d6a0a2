// The lock keeper: with password protection on, on a compositor with ext-session-lock-v1, the
// process that was started holds no connection of its own: it runs the same program again as the
// drawing process (ZUB_WL_LOCK_FD=<n>: its end of a Unix stream socket pair), which locks the
// session, shows the saver on its lock surfaces, takes input from the seat and unlocks the session
// only once the password was given. It says two lines over the link: "L", the session is locked,
// and "E", the saver ended itself and the session is unlocked. The keeper's one line down, before
// the drawing process starts, is "B" when the covers show no desktop (Clear Screen First, or a
// start after a lock whose client died: the screen shows the locked session then, not the desktop).
//
// The protocol fails closed: a locking client that dies leaves the session locked, and a new one
// may lock it again (on compositors that allow it, as the protocol suggests). So after an end of
// the drawing process without "E" once the session was ever locked (a signal, an exit, a
// compositor that refused the next lock), the keeper says so on stderr and starts it again after a
// pause that doubles from 250 ms to 30 s (afresh after a minute's run). A drawing process that
// exits before it locked said why (the compositor refused the lock: 1): the keeper ends with its
// code. SIGTERM, SIGINT and SIGHUP go on to the drawing process, and the keeper ends by the same
// signal: the session stays locked. A SIGKILL of the keeper leaves the drawing process running.
#include "platform/backend/wayland/wayland_lock.h"
#include "platform/guardian/link/guard_child.h"
#include "platform/guardian/link/guard_signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace plat::wl {

namespace {

using guard::Now;

struct Child {
  pid_t pid = -1;
  int link = -1;
  std::string pending;
  bool locked = false, unlocked = false;
};

bool Start(char** argv, bool black, Child& c) {
  // "B" is read by the drawing process at its start: there before it is.
  const guard::StartedChild started =
      guard::StartLinkedChild({.linkVariable = "ZUB_WL_LOCK_FD", .argv = argv, .firstLine = black ? "B\n" : nullptr});
  if (started.fault != guard::StartedChild::Fault::Nothing) return false;
  c = Child{};
  c.pid = started.pid;
  c.link = started.link;
  return true;
}

void Read(Child& c) {
  char buf[128];
  const ssize_t n = ::read(c.link, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    ::close(c.link);
    c.link = -1;
    return;
  }
  c.pending.append(buf, static_cast<std::size_t>(n));
  for (std::size_t nl; (nl = c.pending.find('\n')) != std::string::npos; c.pending.erase(0, nl + 1)) {
    if (c.pending.compare(0, nl, "L") == 0) c.locked = true;
    if (c.pending.compare(0, nl, "E") == 0) c.unlocked = true;
  }
}

int Keep(char** argv, bool black) {
  Child c;
  if (!Start(argv, black, c)) return -1;
  bool everLocked = false;
  int inARow = 0;
  std::uint64_t started = Now(), restartAt = 0;
  for (;;) {
    int timeout = 200;
    const std::uint64_t now = Now();
    if (restartAt) timeout = static_cast<int>(restartAt > now ? (restartAt - now + 999) / 1000 : 0);
    pollfd p[2] = {{c.link, POLLIN, 0}, {guard::SignalPipeFd(), POLLIN, 0}};
    ::poll(p, 2, timeout);
    if (c.link >= 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) Read(c);
    everLocked = everLocked || c.locked;
    while (const int sig = guard::NextSignal()) {
      if (sig != SIGTERM && sig != SIGINT && sig != SIGHUP) continue;
      if (c.pid > 0) {
        ::kill(c.pid, sig);
        ::waitpid(c.pid, nullptr, 0);
      }
      if (everLocked) std::fprintf(stderr, "zub: ended by signal %d; the session stays locked\n", sig);
      return guard::EndBySameSignal(sig);
    }
    int status = 0;
    if (c.pid > 0 && ::waitpid(c.pid, &status, WNOHANG) == c.pid) {
      c.pid = -1;
      while (c.link >= 0) Read(c); // what it said before it went
      everLocked = everLocked || c.locked;
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (c.unlocked) return code < 0 ? 0 : code;
      // An exit before the lock said why; a signal may have come after the compositor locked.
      if (!everLocked && code >= 0) return code;
      restartAt = Now() + guard::SayRestart(status, Now() - started, inARow, "session");
    }
    if (restartAt && Now() >= restartAt) {
      restartAt = 0;
      // The session shows as locked now, not the desktop.
      if (Start(argv, true, c))
        started = Now();
      else
        restartAt = Now() + 1000000;
    }
  }
}

} // namespace

int RunLockKeeper(char** argv, bool black) {
  if (!guard::OpenSignalPipe()) return -1;
  guard::CatchSignals();
  const int code = Keep(argv, black);
  guard::RestoreSignals();
  return code;
}

} // namespace plat::wl
