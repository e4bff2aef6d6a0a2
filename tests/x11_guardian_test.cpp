// The guardian's restart schedule: how long a locked screen waits before the saver is started
// again after it ended abnormally, several times in a row.
#include <gtest/gtest.h>

#if __has_include(<X11/Xlib.h>)
#include "platform/backend/x11/x11_guardian.h"

namespace {

TEST(GuardianRestartPause, DoublesFromAQuarterSecondUpToHalfAMinute) {
  const struct {
    int inARow;
    std::uint64_t micros;
  } cases[] = {{1, 250000},   {2, 500000},   {3, 1000000},     {4, 2000000}, {7, 16000000},
               {8, 30000000}, {9, 30000000}, {1000, 30000000}, {0, 250000},  {-5, 250000}};
  for (const auto& c : cases) EXPECT_EQ(plat::x11::GuardianRestartPauseMicros(c.inARow), c.micros) << c.inARow;
}

TEST(GuardianRestartPause, TheFirstRestartComesWithinASecond) {
  EXPECT_LT(plat::x11::GuardianRestartPauseMicros(1), 1000000u);
  EXPECT_GE(plat::x11::kGuardianSteadyMicros, 30000000u); // longer than the longest pause
}

} // namespace
#endif
