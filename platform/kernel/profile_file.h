// ProfileFile: one settings file on disk, read whole and replaced whole, respecting the file as the
// user keeps it.
//
// Reading never blocks and never fails loudly: anything but a regular file (a FIFO, a device, a
// folder) is not opened as one, and the calls read it as empty. A read that fails (missing,
// unreadable, not a regular file, too large, an I/O error) is told apart from one that found the
// file, and the calls then serve what the last good read of the same file gave (none: empty), so a
// settings file that vanishes for a moment does not read as "every setting off".
//
// A change follows a symbolic link to the file it names and replaces that file, under a lock with
// a bounded wait (see profile_file.cpp); a read-only file is never written, whoever asks.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace plat {

// The platform's Windows directory: $WINDIR, else $XDG_CONFIG_HOME/zub, else ~/.config/zub.
std::string WindowsDirectory();

// Why a change could not be stored.
enum class ProfileError {
  None,
  ReadOnly,   // the file's mode forbids writing
  NotAFile,   // the name is taken by a folder, a FIFO, a device, or a link loop
  Busy,       // another program held the lock for longer than the wait
  DiskFull,   // no space (or quota) for the new text
  Denied,     // the folder or file may not be changed by this user
  ReadFailed, // the old text could not be read, so it could not be kept
  Other,
};

// A short sentence for a message box, e.g. "The file is read-only."
const char* ProfileErrorText(ProfileError error);

struct ProfileRead {
  enum class Status { Read, Missing, Failed };
  Status status = Status::Missing;
  std::string text; // the file's text when it was read
};

class ProfileFile {
public:
  // A bare name lives in the Windows directory; a name with a "/" is taken as the path it is.
  explicit ProfileFile(const char* name);

  const std::string& Path() const { return path_; }
  // The file as it is now, and whether it could be read.
  ProfileRead ReadNow() const;
  // What the settings calls read: the file when it can be read, else the last good read of it in
  // this run (none: empty).
  std::string Read() const;
  // Applies `change` to the current text and stores the result. The change may refuse (none).
  // On failure `error` (when given) says why.
  bool Change(const std::function<std::optional<std::string>(const std::string&)>& change,
              ProfileError* error = nullptr) const;

  // Bounds of the lock wait, for tests.
  static constexpr int kLockWaitMs = 2000;

private:
  std::string path_;
  bool inDefaultFolder_ = false; // the folder is ours to create
};

// The reason the last failed WritePrivateProfileString of this run gave (None after a success).
ProfileError LastProfileError();
void SetLastProfileError(ProfileError error);

} // namespace plat
