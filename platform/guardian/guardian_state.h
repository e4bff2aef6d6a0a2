// The guardian's run as an explicit state and a pure transition function: no X, no processes, no
// clock of its own (each event carries the time), so that every path is tested from a table
// (tests/guardian_state_test.cpp). The loop in guardian.cpp feeds it what happened and carries out
// what it asks.
#pragma once

#include <cstdint>
#include <string>

namespace plat::guard {

// The pause before starting the drawing process again after its `inARow`-th abnormal end in a
// row (1 for the first): kFirstRestartPause, doubling, at most kLongestRestartPause.
constexpr std::uint64_t kFirstRestartPause = 250000;
constexpr std::uint64_t kLongestRestartPause = 30000000;
std::uint64_t RestartPause(int inARow);
// After an end because its display went away (a killed connection), no longer than this: the
// program is not at fault, and the password box should come soon after the attack stops.
constexpr std::uint64_t kLongestLostDisplayPause = 2000000;
// A drawing process that ran this long before ending abnormally starts the count afresh.
constexpr std::uint64_t kSteadyRun = 60000000;
// Starts that fail in a row (the process cannot run, or ends before it shows its window) before
// the guardian gives up and gives the screen back: the user is never locked out for good by a
// program that cannot run.
constexpr int kFailedStartsToGiveUp = 3;
// A drawing process that has not shown its window by then is stuck (a library waiting forever on a
// connection killed as it was made): it is killed and started again, as after a lost display.
constexpr std::uint64_t kStartTimeout = 20000000;
// After the saver's own end, how long the drawing process may take to exit.
constexpr std::uint64_t kOwnEndExitWait = 5000000;
// Exit codes: 1 nothing was locked; 2 the lock ended without the password.
constexpr int kExitNotLocked = 1;
constexpr int kExitLockEnded = 2;

enum class Phase {
  Starting,    // covers up, input held, no drawing process yet
  HandingOver, // a drawing process started, its window not shown yet
  Running,     // its window shows
  Restarting,  // it ended abnormally: waiting for the pause to pass
  Ending,      // the saver's own end: the screen is given back, waiting for the process's exit
  Ended,
};
const char* PhaseName(Phase p);

struct GuardEvent {
  enum class Kind {
    Begin,         // covers and input held: start the first drawing process
    StartFailed,   // the drawing process could not be started at all (fork, exec)
    Window,        // it named its saver window
    OwnEnd,        // it said the saver ended by itself
    ChildEnded,    // it is gone: `signal` (killed by that) or `code` (its exit code)
    Tick,          // the time passed (a timer the state asked for)
    Terminate,     // SIGTERM, SIGINT or SIGHUP from the session: `signal`
    DisplayGone,   // the X server it locked is gone (or replaced by another)
    ProtectionOff, // asked before a restart, the settings say protection is off
  };
  Kind kind = Kind::Tick;
  std::uint64_t now = 0;
  int code = 0;
  int signal = 0;
};

inline GuardEvent Event(GuardEvent::Kind kind, std::uint64_t now, int code = 0, int signal = 0) {
  GuardEvent e;
  e.kind = kind;
  e.now = now;
  e.code = code;
  e.signal = signal;
  return e;
}

struct GuardActions {
  bool startChild = false; // ask the settings first (ProtectionOff), then start one
  bool flushInput = false; // hand the input kept meanwhile to the drawing process
  bool giveBack = false;   // covers down, input let go
  int killSignal = 0;      // to the drawing process
  int exitCode = -1;       // end with this code (-1: go on)
  int raiseSignal = 0;     // end by this signal instead
  std::string say;         // one line for stderr (without "zub: " and the newline)
};

struct GuardState {
  Phase phase = Phase::Starting;
  int inARow = 0;        // abnormal ends in a row
  int failedStarts = 0;  // failed starts in a row
  bool everShown = false;
  bool startTimedOut = false; // this drawing process was killed for taking too long to start
  std::uint64_t childStarted = 0;
  std::uint64_t wakeAt = 0; // when the state wants a Tick (0: never)
};

GuardActions Step(GuardState& state, const GuardEvent& event);

} // namespace plat::guard
