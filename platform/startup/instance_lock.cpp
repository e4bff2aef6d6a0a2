#include "platform/startup/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace plat {

namespace {

// The folder for the lock: the runtime folder, or a private one in /tmp that is really ours.
std::string LockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return runtime;
  std::string folder = "/tmp/zub-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return "";
  return folder;
}

std::string FileNameFor(const std::string& display) {
  std::string name = "zub-";
  for (char c : display.empty() ? std::string("headless") : display)
    name += (c == '/' || c == '\0') ? '_' : c;
  return name + ".lock";
}

} // namespace

InstanceLock::InstanceLock(const std::string& display) {
  std::string folder = LockFolder();
  if (folder.empty()) return; // no safe place: every copy runs as the first
  path_ = folder + "/" + FileNameFor(display);
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    another_ = errno == EWOULDBLOCK;
    ::close(fd_);
    fd_ = -1;
  }
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

} // namespace plat
