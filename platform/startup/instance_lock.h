#pragma once

#include <string>

namespace plat {

// "Another copy of the program runs for this user on this display": the first copy holds an
// exclusive lock on a file named after the display, in the user's runtime folder
// ($XDG_RUNTIME_DIR, else /tmp/zub-<uid>); a later copy finds it taken. The lock goes with the
// process, however it ends; the file goes with the copy that held it (one killed outright leaves
// it behind, for the next copy to take). The names of one display (":0", ":0.0", "unix:0", "localhost:0")
// share one lock.
class InstanceLock {
public:
  explicit InstanceLock(const std::string& display);
  // The display as the lock names it: a local host written any way becomes none, the screen
  // number goes (every screen of a display is one desktop). "" stays "" (headless).
  static std::string DisplayKey(const std::string& display);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  bool AnotherCopyRuns() const { return another_; }
  const std::string& Path() const { return path_; }

private:
  int fd_ = -1;
  bool another_ = false;
  std::string path_;
};

} // namespace plat
