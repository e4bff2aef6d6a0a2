// The guardian of a password-protected saver on X11 (x11_guardian.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plat::x11 {

// What the saver's settings say of password protection. Unknown: the settings file gives nothing
// at all (missing or unreadable, with no earlier good read of it, or empty).
enum class GuardianProtection { On, Off, Unknown };

// The settings the guardian goes by. The backend reads no settings file: start-up reads them as
// the saver does and hands them in, to be asked whenever the guardian needs them.
struct GuardianSettings {
  // Asked when the program starts (only On guards it) and again before each start of the drawing
  // process after an abnormal end (only Off gives the screen back).
  std::function<GuardianProtection()> protection;
  // Asked once, when the guardian starts: the covers are black, not the desktop's picture.
  std::function<bool()> clear;
};

// The pause before starting the drawing process again after its `inARow`-th abnormal end in a
// row (1 for the first): 250 ms, doubling, at most 30 s.
std::uint64_t GuardianRestartPauseMicros(int inARow);

// A drawing process that ran this long before ending abnormally starts the count of ends in a row
// afresh.
constexpr std::uint64_t kGuardianSteadyMicros = 60000000;

// When this start needs a guardian (saver mode on an X display outside xscreensaver, with
// protection on, and not already the guarded process), runs it until the saver's own end and
// returns true with the exit code; otherwise returns false at once and the program runs as usual.
bool RunGuardianIfNeeded(int argc, char** argv, const std::string& commandLine, const GuardianSettings& settings,
                         int* exitCode);

} // namespace plat::x11
