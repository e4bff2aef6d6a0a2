// The drawing process's end of the link its guardian (wayland_guardian.cpp) or its lock keeper
// (wayland_lock.cpp) handed down.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/backend/wayland/wayland_guardian.h"
#include "platform/backend/wayland/wayland_lock.h"

namespace plat::wl {

namespace {

// The link named by the variable `name`, checked: -1 when there is none or it does not check out.
int TakeLink(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return -1;
  char* end = nullptr;
  long fd = std::strtol(v, &end, 10);
  const bool number = !*end && fd >= 3 && fd <= 1 << 20;
  if (!number) {
    ::unsetenv(name);
    return -1;
  }
  // A stream socket, as the parent hands down: anything else is no link.
  int type = 0;
  socklen_t len = sizeof type;
  if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) {
    std::fprintf(stderr, "zub: %s=%s is no guardian's link; ignored\n", name, v);
    ::unsetenv(name);
    return -1;
  }
  // Only the parent that started this process: a link named by whoever started the program
  // would let a protected saver run with nobody holding the lock.
  ucred peer{};
  socklen_t peerLen = sizeof peer;
  if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &peer, &peerLen) != 0 || peer.pid != ::getppid()) {
    std::fprintf(stderr, "zub: %s=%s does not lead to this process's guardian; ignored\n", name, v);
    ::unsetenv(name);
    return -1;
  }
  ::unsetenv(name);
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
}

} // namespace

int TakeGuardLink() {
  static const int link = TakeLink("ZUB_WL_GUARD_FD");
  return link;
}

int TakeLockLink() {
  static const int link = TakeLink("ZUB_WL_LOCK_FD");
  return link;
}

} // namespace plat::wl
