// Starting the drawing process under a guardian, the same for the X11 lock and for Wayland: its end
// of a Unix stream socket pair is a descriptor that survives exec, named in its environment; it
// starts with no signal blocked and the signals a guardian catches back at their defaults.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace plat::guard {

struct ChildStart {
  const char* linkVariable = nullptr; // names the child's end of the link, e.g. ZUB_GUARD_FD
  char* const* argv = nullptr;
  // What runs: an open executable (fexecve) when exeFd >= 0, else path; with neither, this program
  // again (the path /proc/self/exe leads to, else /proc/self/exe itself).
  int exeFd = -1;
  const char* path = nullptr;
  const char* execFailure = nullptr; // said on stderr by the child when exec fails (nullptr: nothing)
  const char* firstLine = nullptr;   // on the link before the child runs, so it is there at its start
};

struct StartedChild {
  enum class Fault { Nothing, Link, Fork }; // Link: no socket pair; Fork: no process
  Fault fault = Fault::Nothing;
  int error = 0; // errno of the fault
  pid_t pid = -1;
  int link = -1; // the parent's end: non-blocking, closed on exec
};

// The child's environment gets linkVariable=<n> (its end at a descriptor >= 3 without
// close-on-exec), its signal mask is emptied and SIGTERM, SIGINT, SIGHUP, SIGCHLD and SIGPIPE go
// back to their defaults before exec; an exec that fails (or no descriptor for it) ends it with 127.
StartedChild StartLinkedChild(const ChildStart& start);

// After an end of the drawing process (its wait status) that was not the saver's own, while what
// stays locked is `locked` ("screen", "session"): says so on stderr with the pause before the next
// start, which it returns (microseconds). The pause doubles from 250 ms to 30 s with the ends in a
// row, counted in inARow afresh when the one that ended ran for a minute (ranFor, microseconds).
std::uint64_t SayRestart(int status, std::uint64_t ranFor, int& inARow, const char* locked);

} // namespace plat::guard
