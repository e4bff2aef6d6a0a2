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
  struct stat st {};
  // The mkdir result goes unchecked because the folder may exist already. lstat does not follow a
  // symbolic link, so a link under this name is refused, as is a folder of another user.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return "";
  return folder;
}

bool IsThisHost(const std::string& host) {
  if (host.empty() || host == "unix" || host == "localhost" || host == "127.0.0.1" || host == "::1") return true;
  char name[256] = {};
  // The last byte of the zeroed buffer is held back, so the name ends in a zero even if
  // gethostname cuts it short.
  return ::gethostname(name, sizeof name - 1) == 0 && host == name;
}

std::string FileNameFor(const std::string& display) {
  std::string name = "zub-";
  const std::string key = InstanceLock::DisplayKey(display);
  // A slash would split the name into folders, so it becomes an underscore; ":0" gives
  // "zub-:0.lock".
  for (char c : key.empty() ? std::string("headless") : key) name += (c == '/' || c == '\0') ? '_' : c;
  return name + ".lock";
}

} // namespace

std::string InstanceLock::DisplayKey(const std::string& display) {
  // [protocol/]host:display[.screen]; the host may be an IPv6 address with colons of its own.
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return display;
  std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  if (const std::size_t slash = host.find('/'); slash != std::string::npos) {
    const std::string protocol = host.substr(0, slash);
    host = host.substr(slash + 1);
    if (protocol == "unix" && host.empty()) host = "unix";
  }
  if (!host.empty() && host.back() == ':') host.pop_back(); // DECnet's "host::0"
  if (const std::size_t dot = number.find('.'); dot != std::string::npos) number.resize(dot);
  if (number.empty()) return display;
  // For "tcp/localhost:0.1" the host is cut to "localhost" and the number to "0", which gives
  // ":0".
  return (IsThisHost(host) ? std::string() : host) + ":" + number;
}

InstanceLock::InstanceLock(const std::string& display) {
  std::string folder = LockFolder();
  if (folder.empty()) return; // no safe place: every copy runs as the first
  path_ = folder + "/" + FileNameFor(display);
  // The copy that ends removes its file while it still holds the lock: a lock taken meanwhile on
  // the file it opened is a lock on a file nobody can find any more, so the path is checked after
  // the lock is taken and opened again when it names another file (or none).
  for (int attempt = 0; attempt < 8; ++attempt) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      another_ = errno == EWOULDBLOCK;
      ::close(fd_);
      fd_ = -1;
      return;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return;
    ::close(fd_);
    fd_ = -1;
  }
}

InstanceLock::~InstanceLock() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
}

} // namespace plat
