// ProfileFile: one settings file on disk, read whole and replaced whole, respecting the file as the
// user keeps it.
//
// Reading never blocks and never fails loudly: anything but a regular file (a FIFO, a device, a
// folder) is not opened as one, and the calls read it as empty. A read that fails (missing,
// unreadable, not a regular file, too large, an I/O error), finds bytes that are not text (see
// ProfileIsText) or finds the file empty is told apart from one that found text, and the calls then
// serve what the last good read of the same file gave (none: empty), so a settings file that
// vanishes for a moment, or that a power loss left empty or full of zeros, does not read as "every
// setting off".
//
// A change follows a symbolic link to the file it names and replaces that file, under a lock with
// a bounded wait (see profile_file.cpp); a read-only file is never written, whoever asks.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// The platform's Windows directory: $WINDIR, else $XDG_CONFIG_HOME/zub, else ~/.config/zub, the
// home folder being $HOME or, when that is unset, the user's entry in the password database. Empty
// when there is no home folder at all.
std::string WindowsDirectory();

// The largest settings file the reader reads; a bigger one is unreadable, and no change makes one.
constexpr std::size_t kMaxProfileBytes = 64u << 20;

// Whether a settings file's bytes are text: no NUL byte, no UTF-16 byte-order mark at the start,
// and no control character but tab, line feed, vertical tab, form feed, carriage return and the
// end-of-file mark Ctrl-Z (0x1A) that old editors leave. Every byte from 0x7F up is text
// (Windows-1252, or UTF-8). What fails this is a zero-filled file, a UTF-16 or UTF-32 one, or
// binary, never an INI file of the platform's character set.
bool ProfileIsText(std::string_view bytes);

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
  NotText,      // the file holds no text (see ProfileIsText), so it is not changed
  TooLarge,     // the new text would be larger than the reader reads
  ReadOnlyDisk, // the file system is mounted read-only
  NoHome,       // the settings belong in the home folder, and there is none of this user's
};

// A short sentence for a message box, e.g. "The file is read-only."
const char* ProfileErrorText(ProfileError error);

struct ProfileRead {
  // Read: the file's bytes are text (maybe none). NotText: they are not (see ProfileIsText).
  enum class Status { Read, Missing, Failed, NotText };
  Status status = Status::Missing;
  std::string text;   // the file's text when it was read
  std::string reason; // why it could not be read (Failed, NotText), e.g. "Permission denied"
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
  std::string home_;             // set when it lies in the home folder: folders are made only below it
};

// The reason the last failed WritePrivateProfileString of this run gave (None after a success).
ProfileError LastProfileError();
void SetLastProfileError(ProfileError error);

} // namespace plat
