// The guardian of a password-protected saver on Wayland (wayland_guardian.cpp), and the drawing
// process's end of its link.
#pragma once

#include <functional>
#include <string>

namespace plat::wl {

// Runs the guardian until the saver's own end and returns its exit code. `protectedNow` is asked
// before each start of the drawing process after an abnormal end (false gives the screen back).
// -1: it could not start (no compositor, no input inhibitor, or another client holds one).
// `black`: the covers show no picture of the desktop (Clear Screen First).
int RunGuardian(char** argv, const std::function<bool()>& protectedNow, bool black);

// The link the guardian handed down (wayland_link.cpp) in ZUB_WL_GUARD_FD (taken at the first call and hidden from
// programs started later; the same at every call); -1 without a guardian.
int TakeGuardLink();

} // namespace plat::wl
