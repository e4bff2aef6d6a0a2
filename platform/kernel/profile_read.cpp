// Reading a settings file: where it lies, its bytes read whole and checked for text, and the
// platform's calls that read settings.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/core/object.h"
#include "platform/kernel/kernel_state.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/profile_file.h"
#include "platform/kernel/profile_file_parts.h"
#include "platform/win16.h"

namespace plat {

using namespace profile_detail;

namespace {

// Settings files are small; anything this big is not one, and is treated as unreadable.
constexpr std::size_t kMaxFileBytes = kMaxProfileBytes;

ProfileRead Unreadable(ProfileRead::Status status, std::string reason) {
  ProfileRead r;
  r.status = status;
  r.reason = std::move(reason);
  return r;
}

ProfileRead Unreadable(int err) { return Unreadable(ProfileRead::Status::Failed, std::strerror(err)); }

// The user's home folder: $HOME, else the password database's entry (a program started with an
// emptied environment still finds its settings); empty when neither gives one.
std::string HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(static_cast<std::size_t>(size > 0 ? size : 16384), '\0');
  passwd entry{}, *found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return {};
  std::string home = found->pw_dir;
  return home.empty() || home[0] != '/' ? std::string() : home;
}

struct WindowsFolder {
  std::string path; // empty: there is none
  bool mayMake = false;
  std::string home; // when it lies in the home folder: folders are made only below it
};

WindowsFolder FindWindowsFolder() {
  if (const char* w = std::getenv("WINDIR"); w && *w) return {w, false, {}};
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return {std::string(x) + "/zub", true, {}};
  std::string home = HomeFolder();
  if (home.empty()) return {};
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return {(home == "/" ? std::string() : home) + "/.config/zub", true, home};
}

} // namespace

namespace profile_detail {

// The whole file; never opens anything but a regular file, and never blocks. The text is read
// straight into the string, with no buffer on the stack: the program runs with small stacks.
ProfileRead ReadWhole(const std::string& path) {
  using Status = ProfileRead::Status;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return Unreadable(errno);
  }
  const char* notAFile = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
  if (!S_ISREG(st.st_mode)) return Unreadable(Status::Failed, notAFile);
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok()) {
    if (errno == ENOENT) return {};
    return Unreadable(errno);
  }
  // The name may have changed between the look and the open.
  if (::fstat(fd.get(), &st) != 0) return Unreadable(errno);
  if (!S_ISREG(st.st_mode)) return Unreadable(Status::Failed, "it is not a regular file");
  const char* tooLarge = "it is larger than 64 MB";
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) return Unreadable(Status::Failed, tooLarge);
  // One byte more than the file's size, to see it grow; a file that grows is read on up to the limit.
  std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      if (have > kMaxFileBytes) return Unreadable(Status::Failed, tooLarge);
      text.resize(std::min(have * 2 + 4096, kMaxFileBytes + 1));
    }
    ssize_t n = ::read(fd.get(), text.data() + have, text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Unreadable(errno);
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > kMaxFileBytes) return Unreadable(Status::Failed, tooLarge);
  text.resize(have);
  if (!ProfileIsText(text)) return Unreadable(Status::NotText, "it does not hold text");
  ProfileRead r;
  r.status = Status::Read;
  r.text = std::move(text);
  return r;
}

void RememberGood(const std::string& path, const std::string& text) {
  KernelState& k = Kernel();
  std::lock_guard<std::mutex> hold(k.profileMutex);
  k.goodTexts[path] = text;
}

short CopyOut(const std::string& text, LPSTR buffer, short size) {
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  n = std::min(n, std::strlen(text.c_str())); // a NUL byte in the file ends the value
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<short>(n);
}

} // namespace profile_detail

std::string WindowsDirectory() { return FindWindowsFolder().path; }

bool ProfileIsText(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return false;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1A) continue;
    return false;
  }
  return true;
}

ProfileFile::ProfileFile(const char* name) {
  std::string n = name ? name : "";
  if (n.find('/') != std::string::npos) {
    path_ = n;
  } else {
    WindowsFolder folder = FindWindowsFolder();
    if (!folder.path.empty()) path_ = folder.path + "/" + n;
    inDefaultFolder_ = folder.mayMake;
    home_ = folder.home;
  }
}

ProfileRead ProfileFile::ReadNow() const {
  if (BaseName(path_).empty()) return {};
  return ReadWhole(path_);
}

std::string ProfileFile::Read() const {
  KernelState& k = Kernel();
  bool first = false;
  {
    std::lock_guard<std::mutex> hold(k.profileMutex);
    first = k.tidied.insert(path_).second;
  }
  if (first) RemoveLeftoversNow(path_);
  ProfileRead r = ReadNow();
  // An empty file says nothing a settings file would say: a power loss, or a program that opened
  // it for writing and went away, leaves it so. It keeps the last good read, as an unreadable one.
  if (r.status == ProfileRead::Status::Read && !r.text.empty()) {
    RememberGood(path_, r.text);
    return std::move(r.text);
  }
  std::lock_guard<std::mutex> hold(k.profileMutex);
  auto it = k.goodTexts.find(path_);
  return it == k.goodTexts.end() ? std::string() : it->second;
}

} // namespace plat

namespace {

using plat::profile_detail::CopyOut;
using plat::profile_detail::Refused;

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

short GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, short size, LPCSTR file) {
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

UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
  plat::Trace("GetWindowsDirectory", {size});
  std::string dir = plat::WindowsDirectory();
  if (!buffer || size <= dir.size()) return static_cast<UINT>(dir.size() + 1); // the size it needs
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return static_cast<UINT>(dir.size());
}
