// Starting a drawing process under a guardian (platform/guardian/link/guard_child.h): what the child
// finds when it runs. The child is /bin/sh running a short script that reports over the link; only
// shell builtins, so /proc/self is the child itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/guardian/link/guard_child.h"

namespace {

using namespace plat::guard;

// Reads the link until the child closes it (bounded: a child that hangs fails the test).
std::string ReadAll(int fd) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ADD_FAILURE() << "the child never closed the link";
  return out;
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The script: what the link's variable names, every descriptor the shell had before it wrote
// anything, with what it leads to (read from its children: /proc/$$ is the shell), and its signal
// state.
constexpr const char* kReport =
    "fd=$ZUB_TEST_LINK\n"
    "fds=$(for f in /proc/$$/fd/*; do t=$(readlink \"$f\") && echo \"fd ${f##*/} $t\"; done)\n"
    "{\n"
    "  [ -S /proc/self/fd/$fd ] && echo \"link $fd\"\n"
    "  echo \"$fds\"\n"
    "  while read -r k v; do case $k in SigBlk:|SigIgn:) echo \"$k $v\";; esac; done </proc/self/status\n"
    "} >&$fd\n";

// What /proc says a descriptor of this process leads to ("socket:[123]", a path).
std::string Target(int fd) {
  char buf[4096];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

struct How {
  const char* name;
  bool byDescriptor; // fexecve of an open /bin/sh, else execv of its path
};

class LinkedChild : public ::testing::TestWithParam<How> {};

TEST_P(LinkedChild, SeesTheLinkAloneWithNoSignalBlockedOrIgnored) {
  // What a guardian has when it starts a child: signals blocked and ignored, descriptors of its own.
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGCHLD);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &old), 0);
  struct sigaction ignore {}, oldTerm{}, oldPipe{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGTERM, &ignore, &oldTerm);
  ::sigaction(SIGPIPE, &ignore, &oldPipe);
  int own[2];
  ASSERT_EQ(::pipe2(own, O_CLOEXEC), 0);
  const int exe = ::open("/bin/sh", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(exe, 0);

  char sh[] = "sh", dashC[] = "-c";
  std::string script = kReport;
  char* argv[] = {sh, dashC, script.data(), nullptr};
  ChildStart start{.linkVariable = "ZUB_TEST_LINK", .argv = argv};
  if (GetParam().byDescriptor)
    start.exeFd = exe;
  else
    start.path = "/bin/sh";
  const StartedChild child = StartLinkedChild(start);

  ::sigaction(SIGTERM, &oldTerm, nullptr);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_EQ(child.fault, StartedChild::Fault::Nothing);
  ASSERT_GT(child.pid, 0);
  ASSERT_GE(child.link, 0);
  EXPECT_TRUE(::fcntl(child.link, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(child.link, F_GETFD) & FD_CLOEXEC);

  // The parent's own: its end of the link, a close-on-exec pipe, the executable it ran.
  const std::string mine[] = {Target(child.link), Target(own[0]), Target(own[1]), Target(exe)};
  const std::string report = ReadAll(child.link);
  const int status = Wait(child.pid);
  ::close(child.link);
  ::close(own[0]);
  ::close(own[1]);
  ::close(exe);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The link is the descriptor its variable names, past the standard three, and a socket that is
  // not the parent's end.
  const auto at = report.find("link ");
  ASSERT_NE(at, std::string::npos) << report;
  const std::string fd = report.substr(at + 5, report.find('\n', at) - at - 5);
  EXPECT_GE(std::stoi(fd), 3) << report;
  const auto line = report.find("\nfd " + fd + " ");
  ASSERT_NE(line, std::string::npos) << report;
  const std::string linkTarget = report.substr(line + 5 + fd.size(), report.find('\n', line + 1) - line - 5 - fd.size());
  EXPECT_EQ(linkTarget.rfind("socket:", 0), 0u) << report;
  // Once: the descriptor it was made from did not survive exec either.
  const auto first = report.find(" " + linkTarget + "\n");
  EXPECT_EQ(first, line + 4 + fd.size()) << report;
  EXPECT_EQ(report.find(" " + linkTarget + "\n", first + 1), std::string::npos) << report;
  // None of the parent's own descriptors came along.
  for (const std::string& t : mine) {
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(report.find(" " + t + "\n"), std::string::npos) << t << " in\n" << report;
  }
  EXPECT_NE(report.find("SigBlk: 0000000000000000\n"), std::string::npos) << report;
  // Ignored signals survive exec: the ones a guardian handles are back at their defaults.
  const auto ign = report.find("SigIgn: ");
  ASSERT_NE(ign, std::string::npos) << report;
  const unsigned long long ignored = std::stoull(report.substr(ign + 8, 16), nullptr, 16);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}) EXPECT_FALSE(ignored & (1ull << (sig - 1))) << sig;
}

INSTANTIATE_TEST_SUITE_P(Exec, LinkedChild,
                         ::testing::Values(How{"ByDescriptor", true}, How{"ByPath", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinkedChildStart, AnExecThatFailsEndsTheChildWith127AndClosesItsLink) {
  char name[] = "zub-missing";
  char* argv[] = {name, nullptr};
  const StartedChild child =
      StartLinkedChild({.linkVariable = "ZUB_TEST_LINK", .argv = argv, .path = "/nonexistent/zub-missing"});
  ASSERT_EQ(child.fault, StartedChild::Fault::Nothing);
  EXPECT_EQ(ReadAll(child.link), "");
  const int status = Wait(child.pid);
  ::close(child.link);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << status;
}

TEST(LinkedChildStart, TheFirstLineIsOnTheLinkWhenTheChildStarts) {
  // The line the child reads first, written before it runs (the session lock's "B").
  char sh[] = "sh", dashC[] = "-c";
  char script[] = "read -r line <&$ZUB_TEST_LINK; echo \"got $line\" >&$ZUB_TEST_LINK";
  char* argv[] = {sh, dashC, script, nullptr};
  const StartedChild child =
      StartLinkedChild({.linkVariable = "ZUB_TEST_LINK", .argv = argv, .path = "/bin/sh", .firstLine = "B\n"});
  ASSERT_EQ(child.fault, StartedChild::Fault::Nothing);
  EXPECT_EQ(ReadAll(child.link), "got B\n");
  const int status = Wait(child.pid);
  ::close(child.link);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
