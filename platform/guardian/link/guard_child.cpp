/*
 * Forks and execs a drawing process joined to its guardian by a socket pair, and works out the
 * pause before it is started again. StartLinkedChild makes the pair and queues the first line
 * before forking; the child goes into RunChild, which never returns, while the parent gets the pid
 * and its own end.
 */
#include "platform/guardian/link/guard_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern char** environ;

namespace plat::guard {

namespace {

[[noreturn]] void RunChild(const ChildStart& start, int end) {
  // Both original ends close at exec, so the child needs this duplicate; starting at 3 keeps it
  // clear of standard input, output and error.
  int fd = ::fcntl(end, F_DUPFD, 3); // without close-on-exec
  if (fd < 0) {
    if (start.execFailure) std::fprintf(stderr, "zub: %s: %s\n", start.execFailure, std::strerror(errno));
    ::_exit(127);
  }
  char value[16];
  std::snprintf(value, sizeof value, "%d", fd);
  ::setenv(start.linkVariable, value, 1);
  // A signal mask survives exec, and so does an ignored signal, so both have to be undone here.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}) ::signal(sig, SIG_DFL);
  if (start.exeFd >= 0) {
    ::fexecve(start.exeFd, start.argv, environ);
  } else if (start.path) {
    ::execv(start.path, start.argv);
  } else {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
      // readlink writes no terminator; the byte held back from its size leaves room for this one.
      path[n] = 0;
      ::execv(path, start.argv);
    }
    ::execv("/proc/self/exe", start.argv);
  }
  if (start.execFailure) std::fprintf(stderr, "zub: %s: %s\n", start.execFailure, std::strerror(errno));
  ::_exit(127);
}

} // namespace

StartedChild StartLinkedChild(const ChildStart& start) {
  StartedChild r;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    r.fault = StartedChild::Fault::Link;
    r.error = errno;
    return r;
  }
  if (start.firstLine) {
    [[maybe_unused]] ssize_t n = ::send(sv[0], start.firstLine, std::strlen(start.firstLine), MSG_NOSIGNAL);
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    r.fault = StartedChild::Fault::Fork;
    r.error = errno;
    ::close(sv[0]);
    ::close(sv[1]);
    return r;
  }
  if (pid == 0) {
    ::close(sv[0]);
    RunChild(start, sv[1]);
  }
  ::close(sv[1]);
  ::fcntl(sv[0], F_SETFL, O_NONBLOCK);
  // With the parent's copy of the child's end closed, the link reads end-of-file once no other
  // process holds that end.
  r.pid = pid;
  r.link = sv[0];
  return r;
}

std::uint64_t SayRestart(int status, std::uint64_t ranFor, int& inARow, const char* locked) {
  if (ranFor >= 60000000) inARow = 0;
  ++inARow;
  // Ends in a row give 0.25, 0.5, 1 s and so on; the eighth would give 32 s and is cut to 30 s.
  std::uint64_t pause = 250000;
  for (int i = 1; i < inARow && pause < 30000000; ++i) pause *= 2;
  pause = std::min<std::uint64_t>(pause, 30000000);
  char how[64];
  if (WIFSIGNALED(status))
    std::snprintf(how, sizeof how, "was ended by signal %d", WTERMSIG(status));
  else
    std::snprintf(how, sizeof how, "ended without the password (exit %d)", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  std::fprintf(stderr, "zub: the screen saver %s; the %s stays locked, starting it again in %.2f s\n", how, locked,
               static_cast<double>(pause) / 1e6);
  return pause;
}

} // namespace plat::guard
