// The signals of a process that keeps a drawing process (the X11 lock's guardian, Wayland's
// guardian and the session lock's keeper): SIGTERM, SIGINT, SIGHUP and SIGCHLD are only written
// into a self-pipe, and the process's poll loop reads them from there; SIGPIPE is ignored, so a
// link or a connection the other side closed cannot end it on a write.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace plat::guard {

// Microseconds of the monotonic clock.
std::uint64_t Now();

// The pipe (non-blocking, closed on exec); false when no descriptors are left for it.
bool OpenSignalPipe();
// Its end for poll's POLLIN (-1 while it is not open).
int SignalPipeFd();
// The next signal caught, 0 when none waits.
int NextSignal();
// Sends SIGTERM, SIGINT, SIGHUP and SIGCHLD to the pipe, and ignores SIGPIPE.
void CatchSignals();
// The five back at their defaults, then the pipe closed.
void RestoreSignals();

// Waits for pid until `until` (Now()'s clock), then kills it with SIGKILL and waits for that.
void WaitOrKill(pid_t pid, std::uint64_t until);
// Ends the process by sig, as it would have ended without a handler (RestoreSignals first);
// returns 128 + sig only if the signal does not end it.
int EndBySameSignal(int sig);

} // namespace plat::guard
