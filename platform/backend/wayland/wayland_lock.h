// The session lock (ext-session-lock-v1): the keeper that starts the drawing process, which locks
// the session itself, and starts it again while the session stays locked (wayland_lock_keeper.cpp).
#pragma once

namespace plat::wl {

// Runs the keeper until the saver's own end and returns its exit code. `black`: the covers show
// no picture of the desktop (Clear Screen First). -1: it could not start the drawing process.
int RunLockKeeper(char** argv, bool black);

// The link the keeper handed down in ZUB_WL_LOCK_FD (taken at the first call and hidden from
// programs started later; the same at every call); -1 without a keeper. The drawing process
// locks the session when it has one.
int TakeLockLink();

} // namespace plat::wl
