/*
 * Keeps the timers in one unsorted vector and answers which is due. SetTimer and KillTimer pass on
 * to the table in User(); Due picks the earliest expired timer and, when asked, moves it to its
 * next time, while NextDue gives the soonest time in the table. The table reads no clock: the time
 * comes from the caller, and nothing expires until Due is asked. Changes in the number of timers
 * are matched by a CensusAdjust.
 */
#include "platform/user/timer_table.h"

#include <algorithm>

#include "platform/core/backend.h"
#include "platform/core/object.h"
#include "platform/user/user_state.h"

namespace plat {

// 1000 ms is 18 whole ticks, 988650 microseconds; 0 ms becomes one tick.
std::uint64_t TimerTable::IntervalFor(UINT milliseconds) {
  std::uint64_t ticks = static_cast<std::uint64_t>(milliseconds) * 1000 / kTickMicros;
  return std::max<std::uint64_t>(ticks, 1) * kTickMicros;
}

UINT TimerTable::Set(HWND window, UINT id, UINT milliseconds, TIMERFUNC proc, std::uint64_t now) {
  if (window) {
    // Setting an existing window and id restarts that timer in place, even in a full table.
    for (Timer& t : timers_)
      if (t.window == window && t.id == id) {
        t.proc = proc;
        t.interval = IntervalFor(milliseconds);
        t.due = now + t.interval;
        return id;
      }
  }
  if (timers_.size() >= kLimit) return 0;
  if (!window) {
    // A fresh id that no other window-less timer holds.
    for (;;) {
      // The caller's id is ignored. Fewer than 32 timers exist here, so a free id among 65535
      // turns up; 0 is skipped, as it means failure.
      id = nextId_;
      nextId_ = static_cast<UINT>(nextId_ == 0xFFFF ? 1 : nextId_ + 1);
      if (!Find(0, id)) break;
    }
  }
  Timer t{window, id, proc, IntervalFor(milliseconds), 0};
  t.due = now + t.interval;
  timers_.push_back(t);
  CensusAdjust(Kind::Timer, 1);
  return window ? id : t.id;
}

bool TimerTable::Kill(HWND window, UINT id) {
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  CensusAdjust(Kind::Timer, -1);
  return true;
}

void TimerTable::KillAllOf(HWND window) {
  auto end = std::remove_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.window == window; });
  CensusAdjust(Kind::Timer, -static_cast<int>(timers_.end() - end));
  timers_.erase(end, timers_.end());
}

void TimerTable::Clear() {
  CensusAdjust(Kind::Timer, -static_cast<int>(timers_.size()));
  timers_.clear();
}

std::optional<TimerTable::Timer> TimerTable::Due(std::uint64_t now, HWND filter, bool take) {
  Timer* best = nullptr;
  for (Timer& t : timers_)
    if (t.due <= now && (!filter || t.window == filter) && (!best || t.due < best->due)) best = &t;
  if (!best) return std::nullopt;
  Timer copy = *best;
  if (take) {
    best->due += best->interval;
    // With an interval of 54925 and a due time of 54925, asking at 200000 gives 109850, already
    // past, so the next is 254925.
    if (best->due <= now) best->due = now + best->interval;
  }
  return copy;
}

std::uint64_t TimerTable::NextDue() const {
  std::uint64_t next = UINT64_MAX;
  for (const Timer& t : timers_) next = std::min(next, t.due);
  return next;
}

const TimerTable::Timer* TimerTable::Find(HWND window, UINT id) const {
  for (const Timer& t : timers_)
    if (t.window == window && t.id == id) return &t;
  return nullptr;
}

} // namespace plat

using namespace plat;

UINT SetTimer(HWND window, UINT id, UINT milliseconds, TIMERFUNC proc) {
  Trace("SetTimer", {window, id, milliseconds});
  if (window && !WindowOf(window)) return 0;
  if (ShouldFail("SetTimer")) return 0;
  Backend* backend = CurrentBackend();
  return User().timers.Set(window, id, milliseconds, proc, backend ? backend->NowMicros() : 0);
}

BOOL KillTimer(HWND window, UINT id) {
  Trace("KillTimer", {window, id});
  return User().timers.Kill(window, id) ? TRUE : FALSE;
}
