/*
 * Decides what a process guarding a locked screen does next: Step takes the state and one event,
 * changes the state and returns the actions wanted, carrying out none of them itself. The usual
 * path is Starting, HandingOver, Running, Ending, Ended; an abnormal end leads through Restarting
 * back to HandingOver. Times are absolute and compared with the event's now, and wakeAt tells the
 * caller when a Tick is due: without Ticks neither a restart nor a timeout happens. After Ended,
 * events change nothing.
 */
#include "platform/guardian/guardian_state.h"

#include <algorithm>
#include <cstdio>

#include "platform/guardian/link/guard_protocol.h"

namespace plat::guard {

// The doubling stops once the cap is passed, so a large count cannot overflow. The seventh pause
// is 16 s; the eighth would be 32 s and is cut to 30 s.
std::uint64_t RestartPause(int inARow) {
  std::uint64_t pause = kFirstRestartPause;
  for (int i = 1; i < inARow && pause < kLongestRestartPause; ++i) pause *= 2;
  return pause < kLongestRestartPause ? pause : kLongestRestartPause;
}

const char* PhaseName(Phase p) {
  switch (p) {
  case Phase::Starting: return "Starting";
  case Phase::HandingOver: return "HandingOver";
  case Phase::Running: return "Running";
  case Phase::Restarting: return "Restarting";
  case Phase::Ending: return "Ending";
  case Phase::Ended: return "Ended";
  }
  return "?";
}

namespace {

std::string HowItEnded(const GuardEvent& e) {
  char how[96];
  if (e.kind == GuardEvent::Kind::StartFailed)
    std::snprintf(how, sizeof how, "it cannot be run");
  else if (e.signal)
    std::snprintf(how, sizeof how, "it was ended by signal %d", e.signal);
  else
    std::snprintf(how, sizeof how, "it ended with exit code %d", e.code);
  return how;
}

void End(GuardState& s, GuardActions& a, int code) {
  s.phase = Phase::Ended;
  s.wakeAt = 0;
  a.giveBack = true;
  a.exitCode = code;
}

void Restart(GuardState& s, std::uint64_t now, std::uint64_t pause) {
  s.phase = Phase::Restarting;
  s.wakeAt = now + pause;
}

// A drawing process is started; it has kStartTimeout to show its window.
void StartDrawing(GuardState& s, GuardActions& a, std::uint64_t now) {
  s.phase = Phase::HandingOver;
  s.childStarted = now;
  s.startTimedOut = false;
  s.wakeAt = now + kStartTimeout;
  a.startChild = true;
}

} // namespace

GuardActions Step(GuardState& s, const GuardEvent& e) {
  GuardActions a;
  using K = GuardEvent::Kind;
  if (s.phase == Phase::Ended) return a;

  // What ends the guardian whatever it is doing.
  if (e.kind == K::Terminate) {
    // End is not used here because it would set an exit code: exitCode stays -1 and raiseSignal
    // alone says how to finish.
    s.phase = Phase::Ended;
    s.wakeAt = 0;
    a.killSignal = e.signal;
    a.giveBack = true;
    a.raiseSignal = e.signal;
    return a;
  }
  if (e.kind == K::DisplayGone) {
    if (s.phase != Phase::Ending) {
      a.say = "the X server of the locked screen is gone; the lock ends";
      a.killSignal = 9;
    }
    // In Ending the screen was already given back, so losing the display then is no failure and
    // the code is 0.
    End(s, a, s.phase == Phase::Ending ? 0 : kExitLockEnded);
    return a;
  }
  if (e.kind == K::ProtectionOff) {
    // Switched off while the saver ran: a crash of an unprotected saver gives the screen back.
    End(s, a, 0);
    return a;
  }

  switch (s.phase) {
  case Phase::Starting:
    if (e.kind == K::Begin) StartDrawing(s, a, e.now);
    break;

  case Phase::HandingOver:
  case Phase::Running:
    if (e.kind == K::Window) {
      // Only the first Window after a start asks for this; one that comes in Running does not ask
      // again.
      if (s.phase == Phase::HandingOver) a.flushInput = true;
      s.phase = Phase::Running;
      s.everShown = true;
      s.failedStarts = 0;
      s.wakeAt = 0;
    } else if (e.kind == K::Tick && s.phase == Phase::HandingOver && s.wakeAt && e.now >= s.wakeAt &&
               !s.startTimedOut) {
      // The phase stays HandingOver: the restart is decided when the ChildEnded that follows the
      // kill arrives.
      a.killSignal = 9;
      s.startTimedOut = true;
      s.wakeAt = 0;
    } else if (e.kind == K::OwnEnd) {
      // Its window still covers everything: ours go now.
      s.phase = Phase::Ending;
      s.wakeAt = e.now + kOwnEndExitWait;
      a.giveBack = true;
    } else if (e.kind == K::ChildEnded || e.kind == K::StartFailed) {
      const bool shown = s.phase == Phase::Running;
      if (!s.everShown) {
        // The first start: nothing was locked yet as far as the user knows, and whoever started
        // the lock learns it did not happen.
        a.say = "the screen saver could not start under its guardian (" + HowItEnded(e) + "); the screen is not locked";
        End(s, a, kExitNotLocked);
        break;
      }
      // A start killed for its timeout ends by signal 9, which alone looks like a crash, so
      // startTimedOut has to mark it. Ends of this sort do not count towards giving up.
      const bool lostDisplay =
          e.kind == K::ChildEnded && ((!e.signal && e.code == kExitDisplayLost) || s.startTimedOut);
      if (!shown && !lostDisplay) {
        ++s.failedStarts;
        if (s.failedStarts >= kFailedStartsToGiveUp) {
          a.say = "the screen saver could not start " + std::to_string(s.failedStarts) + " times in a row (" +
                  HowItEnded(e) + "); the lock ends without the password";
          End(s, a, kExitLockEnded);
          break;
        }
      }
      // Measured from the start of the process, not from its window. After 60 s the count goes to
      // 0 and then 1, so the pause is 0.25 s again.
      if (shown && e.now - s.childStarted >= kSteadyRun) s.inARow = 0;
      ++s.inARow;
      // A fifth lost display in a row would wait 4 s and is held to 2 s.
      const std::uint64_t pause =
          lostDisplay ? std::min(RestartPause(s.inARow), kLongestLostDisplayPause) : RestartPause(s.inARow);
      char tail[96];
      std::snprintf(tail, sizeof tail, "; the screen stays locked, starting it again in %.2f s",
                    static_cast<double>(pause) / 1e6);
      if (!shown && !lostDisplay)
        a.say = "the screen saver could not start (" + HowItEnded(e) + ", " + std::to_string(s.failedStarts) + " of " +
                std::to_string(kFailedStartsToGiveUp) + ")" + tail;
      else if (e.signal)
        a.say = "the screen saver was ended by signal " + std::to_string(e.signal) + tail;
      else
        a.say = "the screen saver ended without the password (exit " + std::to_string(e.code) + ")" + tail;
      Restart(s, e.now, pause);
    }
    break;

  case Phase::Restarting:
    if (e.kind == K::Tick && e.now >= s.wakeAt) StartDrawing(s, a, e.now);
    break;

  case Phase::Ending:
    if (e.kind == K::ChildEnded) {
      // The drawing process's exit code becomes the guardian's; a death by signal after the
      // saver's own end still counts as success.
      End(s, a, e.signal ? 0 : e.code);
    } else if (e.kind == K::Tick && e.now >= s.wakeAt) {
      a.killSignal = 9;
      End(s, a, 0);
    }
    break;

  case Phase::Ended: break;
  }
  return a;
}

} // namespace plat::guard
