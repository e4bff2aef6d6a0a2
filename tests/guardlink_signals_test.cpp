// What the processes that keep a drawing process share (platform/guardian/link/guard_signals.h and
// the restart pause of guard_child.h): the signals' self-pipe, the wait for a child's end, the end
// by the same signal, and the pause before a start again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/guardian/link/guard_child.h"
#include "platform/guardian/link/guard_signals.h"

namespace {

using namespace plat::guard;

bool AtDefault(int sig) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now.sa_handler == SIG_DFL;
}

TEST(GuardSignals, CaughtSignalsComeThroughThePipeInOrder) {
  ASSERT_TRUE(OpenSignalPipe());
  CatchSignals();
  EXPECT_GE(SignalPipeFd(), 0);
  EXPECT_EQ(NextSignal(), 0);
  ::raise(SIGHUP);
  ::raise(SIGCHLD);
  ::raise(SIGPIPE); // ignored: neither the end of the test nor a line in the pipe
  EXPECT_EQ(NextSignal(), SIGHUP);
  EXPECT_EQ(NextSignal(), SIGCHLD);
  EXPECT_EQ(NextSignal(), 0);
  RestoreSignals();
  EXPECT_EQ(SignalPipeFd(), -1);
  EXPECT_EQ(NextSignal(), 0);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}) EXPECT_TRUE(AtDefault(sig)) << sig;
}

TEST(GuardSignals, WaitOrKillReapsAChildThatEndsAndKillsOneThatDoesNot) {
  struct Case {
    const char* what;
    bool ends;
  };
  for (const Case& c : {Case{"ends", true}, Case{"hangs", false}}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.ends) ::_exit(0);
      for (;;) ::pause();
    }
    // Long enough for an exiting child on a busy machine; the hanging one is killed at the end.
    WaitOrKill(pid, Now() + (c.ends ? 30000000 : 100000));
    errno = 0;
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << c.what; // reaped already
    EXPECT_EQ(errno, ECHILD) << c.what;
  }
}

TEST(GuardSignals, EndBySameSignalEndsByItEvenWhenItWasBlocked) {
  for (bool blocked : {false, true}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!OpenSignalPipe()) ::_exit(2);
      CatchSignals();
      if (blocked) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &set, nullptr);
      }
      EndBySameSignal(SIGTERM);
      ::_exit(3); // not reached when the signal ends it
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "blocked " << blocked << ": status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
  }
}

TEST(GuardRestart, ThePauseDoublesToHalfAMinuteAndStartsAfreshAfterAMinutesRun) {
  struct Step {
    std::uint64_t ranFor;
    std::uint64_t pause;
  };
  const Step steps[] = {
      {0, 250000},   {1000000, 500000}, {59999999, 1000000}, {0, 2000000},       {0, 4000000}, {0, 8000000},
      {0, 16000000}, {0, 30000000},     {0, 30000000},       {60000000, 250000}, {0, 500000},
  };
  int inARow = 0;
  int n = 0;
  testing::internal::CaptureStderr();
  for (const Step& s : steps) EXPECT_EQ(SayRestart(SIGKILL, s.ranFor, inARow, "screen"), s.pause) << "step " << n++;
  testing::internal::GetCapturedStderr();
}

TEST(GuardRestart, SaysHowItEndedAndWhatStaysLocked) {
  int inARow = 0;
  testing::internal::CaptureStderr();
  SayRestart(SIGSEGV, 0, inARow, "session");
  SayRestart(3 << 8, 0, inARow, "screen"); // exit 3
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zub: the screen saver was ended by signal 11; the session stays locked, starting it again in 0.25 s\n"
            "zub: the screen saver ended without the password (exit 3); the screen stays locked, starting it again in "
            "0.50 s\n");
}

} // namespace
