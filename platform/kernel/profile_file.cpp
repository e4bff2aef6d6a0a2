#include "platform/kernel/profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core/object.h"
#include "platform/kernel/profile.h"
#include "platform/win16.h"

namespace plat {

namespace {

// Settings files are small; anything this big is not one, and is treated as unreadable.
constexpr std::size_t kMaxFileBytes = 64u << 20;

// An owned file descriptor, closed when it goes.
class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

private:
  int fd_;
};

std::string DirName(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates `dir` and its missing parents, private to the user.
bool MakeFolders(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = DirName(dir);
  if (parent != dir && !MakeFolders(parent)) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The whole file, "" when it does not exist, none when it cannot be read.
std::optional<std::string> ReadWhole(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kMaxFileBytes) return std::nullopt;
  }
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void SyncFolder(const std::string& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.ok()) ::fsync(fd.get());
}

// Replaces `path` by a file holding `text`, or leaves it as it was.
bool ReplaceFile(const std::string& path, const std::string& text) {
  std::string dir = DirName(path);
  std::string temp = dir + "/." + BaseName(path) + ".XXXXXX";
  Fd fd(::mkstemp(temp.data()));
  if (!fd.ok()) return false;
  bool ok = ::fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), text) && ::fsync(fd.get()) == 0;
  ok = fd.Close() && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The new text is in place from here on; syncing the folder only makes the rename last.
  SyncFolder(dir);
  return true;
}

} // namespace

std::string WindowsDirectory() {
  if (const char* w = std::getenv("WINDIR"); w && *w) return w;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/zub";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/") + "/.config/zub";
}

ProfileFile::ProfileFile(const char* name) {
  std::string n = name ? name : "";
  if (n.find('/') != std::string::npos) {
    path_ = n;
  } else {
    path_ = WindowsDirectory() + "/" + n;
    inDefaultFolder_ = !std::getenv("WINDIR") || !*std::getenv("WINDIR");
  }
}

std::string ProfileFile::Read() const {
  if (BaseName(path_).empty()) return {};
  return ReadWhole(path_).value_or("");
}

bool ProfileFile::Change(const std::function<std::optional<std::string>(const std::string&)>& change) const {
  std::string name = BaseName(path_);
  if (name.empty() || name == "." || name == "..") return false;
  std::string dir = DirName(path_);
  if (inDefaultFolder_ && !MakeFolders(dir)) return false;

  // Writers take turns on a lock file beside the settings file; the file itself is replaced, so it
  // cannot carry the lock.
  std::string lockPath = dir + "/." + name + ".lock";
  Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.ok()) return false;
  while (::flock(lock.get(), LOCK_EX) != 0)
    if (errno != EINTR) return false;

  std::optional<std::string> old = ReadWhole(path_);
  if (!old) return false;
  bool exists = ::access(path_.c_str(), F_OK) == 0;
  std::optional<std::string> text = change(*old);
  if (!text) return false;
  if (*text == *old && (exists || text->empty())) return true; // nothing to store
  return ReplaceFile(path_, *text);
}

} // namespace plat

namespace {

bool Refused(LPCSTR text) { return !text || IS_INTRESOURCE(text); }

short CopyOut(const std::string& text, LPSTR buffer, short size) {
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  n = std::min(n, std::strlen(text.c_str())); // a NUL byte in the file ends the value
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<short>(n);
}

// Names (keys, or sections) as zero-terminated names after each other, a second zero after the last;
// cut to the buffer with the double zero kept, as the platform does.
short CopyNames(const std::vector<std::string>& keys, LPSTR buffer, short size) {
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  const std::size_t room = static_cast<std::size_t>(size);
  std::size_t at = 0;
  for (const std::string& k : keys) {
    std::size_t len = std::strlen(k.c_str());
    if (at + len + 2 > room) { // the name, its zero and the final zero do not fit
      at = std::min(at, room - 2);
      std::memcpy(buffer + at, k.data(), std::min(len, room - 2 - at));
      at = room - 2;
      buffer[at] = '\0';
      buffer[at + 1] = '\0';
      return static_cast<short>(size - 2);
    }
    std::memcpy(buffer + at, k.data(), len);
    at += len;
    buffer[at++] = '\0';
  }
  buffer[at] = '\0';
  if (at == 0) buffer[1] = '\0';
  return static_cast<short>(at);
}

} // namespace

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, short defaultValue, LPCSTR file) {
  plat::Trace("GetPrivateProfileInt", {defaultValue}, Refused(section) ? nullptr : section);
  if (Refused(section) || Refused(key) || Refused(file)) return static_cast<UINT>(defaultValue);
  auto value = plat::ProfileLookup(plat::ProfileFile(file).Read(), section, key);
  return value ? plat::ProfileNumber(*value) : static_cast<UINT>(defaultValue);
}

short GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, short size,
                              LPCSTR file) {
  plat::Trace("GetPrivateProfileString", {size}, Refused(section) ? nullptr : section);
  if (!buffer || size <= 0) return 0;
  if ((section && IS_INTRESOURCE(section)) || Refused(file) || (key && IS_INTRESOURCE(key))) {
    buffer[0] = '\0';
    return 0;
  }
  std::string text = plat::ProfileFile(file).Read();
  if (!section) return CopyNames(plat::ProfileSections(text), buffer, size);
  if (!key) {
    auto keys = plat::ProfileKeys(text, section);
    return CopyNames(keys ? *keys : std::vector<std::string>{}, buffer, size);
  }
  auto value = plat::ProfileLookup(text, section, key);
  return CopyOut(value ? *value : std::string(Refused(defaultValue) ? "" : defaultValue), buffer, size);
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  plat::Trace("WritePrivateProfileString", {}, Refused(section) ? nullptr : section);
  if (Refused(section) || Refused(file) || (key && IS_INTRESOURCE(key)) || (value && IS_INTRESOURCE(value))) return FALSE;
  if (plat::ShouldFail("WritePrivateProfileString")) return FALSE;
  plat::ProfileFile profile(file);
  return profile.Change([&](const std::string& old) {
    return key ? plat::ProfileUpdate(old, section, key, value) : plat::ProfileRemoveSection(old, section);
  });
}

UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
  plat::Trace("GetWindowsDirectory", {size});
  std::string dir = plat::WindowsDirectory();
  if (!buffer || size <= dir.size()) return static_cast<UINT>(dir.size() + 1); // the size it needs
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return static_cast<UINT>(dir.size());
}
