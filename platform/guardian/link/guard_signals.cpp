#include "platform/guardian/link/guard_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <initializer_list>

namespace plat::guard {

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int sig) {
  int saved = errno;
  unsigned char c = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
  errno = saved;
}

} // namespace

std::uint64_t Now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

bool OpenSignalPipe() { return ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0; }

int SignalPipeFd() { return g_signalPipe[0]; }

int NextSignal() {
  unsigned char sig = 0;
  if (g_signalPipe[0] < 0 || ::read(g_signalPipe[0], &sig, 1) != 1) return 0;
  return sig;
}

void CatchSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) ::sigaction(sig, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

void RestoreSignals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}) ::signal(sig, SIG_DFL);
  for (int& fd : g_signalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void WaitOrKill(pid_t pid, std::uint64_t until) {
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Now() >= until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return;
    }
    ::usleep(5000);
  }
}

int EndBySameSignal(int sig) {
  RestoreSignals();
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  return 128 + sig;
}

} // namespace plat::guard
