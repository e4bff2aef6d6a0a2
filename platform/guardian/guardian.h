// The guardian of a password-protected saver on X11 (how it works: guardian.cpp).
#pragma once

#include <functional>
#include <string>

namespace plat::guard {

// What the saver's settings say of password protection. Unknown: the settings file gives nothing
// at all (missing or unreadable, with no earlier good read of it, or empty).
enum class Protection { On, Off, Unknown };

// The settings the guardian goes by, asked whenever it needs them.
struct Settings {
  // Asked when the program starts (only On guards it) and again before each start of the drawing
  // process after an abnormal end (only Off gives the screen back).
  std::function<Protection()> protection;
  // Asked once, when the guardian starts: the covers are black, not the desktop's picture.
  std::function<bool()> clear;
  // The last good text of the settings file, handed to each drawing process.
  std::function<std::string()> text;
};

// Whether this start needs a guardian: saver mode on an X display outside xscreensaver, with
// protection on, and not a drawing process under a guardian already.
bool GuardianNeeded(const std::string& commandLine, const Settings& settings);

// Runs the guardian until the lock ends; returns the program's exit code: 0 after the saver's own
// end, 1 when the screen could not be covered and input held (a line on stderr says why; nothing
// stays covered), 2 when the lock ended without the password (the drawing process could not
// start three times in a row, the X server went away). A signal of the session ends it by that
// signal.
int RunGuardian(char** argv, const Settings& settings);

} // namespace plat::guard
