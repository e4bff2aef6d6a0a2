// What a drawing process under the lock's guardian takes over from it at start: the settings
// file's last good text and the count of wrong passwords in a row (the guardian keeps both across
// restarts of the drawing process).
#pragma once

#include <functional>
#include <string>

namespace plat {

// `text` becomes the last good read of the settings file `name` (as ProfileFile names it), unless
// this run read one itself already.
void SeedProfileText(const char* name, std::string text);

// The count behind GetWrongPasswordCount; `changed` hears of every SetWrongPasswordCount.
void SeedWrongPasswordCount(unsigned count, std::function<void(unsigned)> changed);

} // namespace plat
