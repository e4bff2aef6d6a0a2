#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win16.h"

namespace plat {

// The timers. They tick like the original platform's, whose timers ran off the PC clock interrupt
// (18.2065 a second): an interval is rounded down to whole ticks of 54.925 ms, at least one. A timer
// is not a queue entry: it is due or not, so it never has two WM_TIMER pending; when the program
// falls behind, missed ticks are dropped rather than made up.
class TimerTable {
public:
  static constexpr std::uint64_t kTickMicros = 54925;
  static constexpr std::size_t kLimit = 32; // the original's system-wide limit

  struct Timer {
    HWND window = 0;
    UINT id = 0;
    TIMERFUNC proc = nullptr;
    std::uint64_t interval = 0; // microseconds
    std::uint64_t due = 0;      // backend clock, microseconds
  };

  static std::uint64_t IntervalFor(UINT milliseconds);

  // Returns the timer's id, 0 when the table is full. A window-less timer gets a fresh nonzero id.
  UINT Set(HWND window, UINT id, UINT milliseconds, TIMERFUNC proc, std::uint64_t now);
  bool Kill(HWND window, UINT id);
  void KillAllOf(HWND window);
  void Clear();

  // The earliest due timer that matches the window filter; with `take` it is rescheduled.
  std::optional<Timer> Due(std::uint64_t now, HWND filter, bool take);
  std::uint64_t NextDue() const; // UINT64_MAX: none
  const Timer* Find(HWND window, UINT id) const;
  std::size_t Count() const { return timers_.size(); }

private:
  std::vector<Timer> timers_;
  UINT nextId_ = 1;
};

} // namespace plat
