/*
 * Speaks a line protocol over an inherited stream socket: a letter, for a window also its number,
 * then a newline. Messages go out through Send, and ReleaseGrabs also waits for a reply. A failed
 * write or an ended read closes the descriptor and sets it to -1, so later calls fall through.
 */
#include "platform/backend/x11/x11_guard_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace plat::x11 {

GuardLink GuardLink::FromEnvironment() {
  GuardLink link;
  const char* v = std::getenv("ZUB_GUARD_FD");
  if (!v || !*v) return link;
  char* end = nullptr;
  long fd = std::strtol(v, &end, 10);
  ::unsetenv("ZUB_GUARD_FD");
  // Descriptors 0 to 2 are the standard streams, so 3 is the lowest accepted; trailing text, as in
  // "7x", leaves the link empty.
  if (*end || fd < 3 || fd > 1 << 20) return link;
  int type = 0;
  socklen_t len = sizeof type;
  if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return link;
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  link.fd_ = static_cast<int>(fd);
  return link;
}

GuardLink& GuardLink::operator=(GuardLink&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

GuardLink::~GuardLink() {
  if (fd_ >= 0) ::close(fd_);
}

void GuardLink::Send(const char* line) {
  if (fd_ < 0) return;
  // A guardian that is gone must not end this process with SIGPIPE.
  std::size_t n = std::strlen(line);
  // The socket may take only part of a line: if 2 of 5 bytes went, the next round sends the other
  // 3.
  while (n > 0) {
    ssize_t w = ::send(fd_, line, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    line += w;
    n -= static_cast<std::size_t>(w);
  }
}

void GuardLink::SaverWindow(unsigned long xid) {
  char line[32];
  std::snprintf(line, sizeof line, "W %lu\n", xid);
  Send(line);
}

bool GuardLink::ReleaseGrabs() {
  if (fd_ < 0) return false;
  Send("G\n");
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    long ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    // Send may have just closed the link, hence the test before polling; after 1500 ms, poll gets
    // the remaining 500.
    if (fd_ < 0 || ms >= 2000) return false;
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(2000 - ms));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char c = 0;
    ssize_t got = ::read(fd_, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    // Any other byte is dropped and the wait goes on against the same deadline.
    if (c == 'g') return true;
  }
}

void GuardLink::GrabsHeld() { Send("H\n"); }

void GuardLink::OwnEnd() { Send("E\n"); }

} // namespace plat::x11
