// What the settings file's reader (profile_read.cpp) and writer (profile_file.cpp) share.
#pragma once

#include <unistd.h>

#include <string>

#include "platform/kernel/profile_file.h"
#include "platform/win16.h"

namespace plat::profile_detail {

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

inline std::string DirName(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

inline std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The whole file; never opens anything but a regular file, and never blocks.
ProfileRead ReadWhole(const std::string& path);

// The text as the last good read of the file at `path` in this run.
void RememberGood(const std::string& path, const std::string& text);

// What killed writers left beside the file, removed when the folder's lock is free at once.
void RemoveLeftoversNow(const std::string& path);

inline bool Refused(LPCSTR text) { return !text || IS_INTRESOURCE(text); }

// The text into the buffer, cut to it and ended by a zero.
short CopyOut(const std::string& text, LPSTR buffer, short size);

} // namespace plat::profile_detail
