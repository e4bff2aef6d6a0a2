// Whether saver mode may start with the settings file as it is now.
#pragma once

namespace plat {

// False, with a line on stderr, when the settings file exists but cannot be read as text (too
// large, no permission, an I/O error, not text): whether the screen should lock is not known, so
// a saver must not start unprotected. A missing or empty file is one with no settings: protection off.
bool SettingsReadableAtStart();

} // namespace plat
