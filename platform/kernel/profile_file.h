// ProfileFile: one settings file on disk, read whole and replaced whole.
//
// Reading never fails loudly: a missing or unreadable file reads as empty. A change runs under an
// exclusive lock on a lock file beside it (so concurrent writers, in this process or another, never
// lose an update), writes the new text to a temporary file in the same folder, syncs it, renames it
// over the old one and syncs the folder; the file is left as it was whenever a step fails.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace plat {

// The platform's Windows directory: $WINDIR, else $XDG_CONFIG_HOME/zub, else ~/.config/zub.
std::string WindowsDirectory();

class ProfileFile {
public:
  // A bare name lives in the Windows directory; a name with a "/" is taken as the path it is.
  explicit ProfileFile(const char* name);

  const std::string& Path() const { return path_; }
  // The file's text; empty when it is missing or cannot be read.
  std::string Read() const;
  // Applies `change` to the current text and stores the result. The change may refuse (none).
  bool Change(const std::function<std::optional<std::string>(const std::string&)>& change) const;

private:
  std::string path_;
  bool inDefaultFolder_ = false; // the folder is ours to create
};

} // namespace plat
