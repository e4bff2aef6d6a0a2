// KERNEL's state for one run: what the settings calls keep between calls. Made on first use (KERNEL
// also works alone, without a run) and dropped by StopKernel at the run's end, so that a run starts
// from nothing the one before it read or failed to write.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/kernel/profile_file.h"

namespace plat {

struct KernelState {
  std::mutex profileMutex; // guards goodTexts and tidied: a settings call may come from any thread
  // The last good text of each settings file read, by path, served when a later read fails.
  std::map<std::string, std::string> goodTexts;
  // The files whose killed writers' leftovers this run has looked for (once, at the first read).
  std::set<std::string> tidied;
  // Why the last failed WritePrivateProfileString failed (None after a success).
  ProfileError lastProfileError = ProfileError::None;
  // Wrong passwords in a row (lock_seam.h), and who is told of each change.
  unsigned wrongPasswords = 0;
  std::function<void(unsigned)> wrongPasswordsChanged;
};

KernelState& Kernel();

// Drops the run's state; the next settings call starts afresh.
void StopKernel();

} // namespace plat
