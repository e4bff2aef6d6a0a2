// Timers tick in whole 54.925 ms ticks, never have two pending, and go with their window.
#include "tests/user_fixture.h"

namespace usertest {
namespace {

// Moves a virtual clock by hand and counts WM_TIMER messages or callback calls to pin down when
// timers fire. An interval becomes whole ticks, rounded down but at least one, so the tests step
// the clock in multiples of this length. After a step Drain, PeekMessage or the pump has to read
// the queue before the tick shows.
constexpr std::uint64_t kTick = 54925; // microseconds

class TimerTest : public UserTest {};

// An interval and the ticks it comes to. Two ticks are 109.85 ms, so 109 still gives 1 and 110
// gives 2; 1000 is 18.2 ticks and gives 18.
struct Rounding {
  UINT milliseconds;
  int ticks;
};

class TimerRoundingTest : public UserTest, public ::testing::WithParamInterface<Rounding> {};

TEST_P(TimerRoundingTest, FiresAfterWholeTicks) {
  const Rounding& c = GetParam();
  HWND w = Popup(0, 0, 10, 10);
  Drain();
  ASSERT_EQ(SetTimer(w, 1, c.milliseconds, nullptr), 1);
  // One microsecond short of the due time nothing may fire, and the single one added below must do
  // it. That pins the edge from both sides.
  backend().AdvanceClock(kTick * static_cast<std::uint64_t>(c.ticks) - 1);
  Drain();
  EXPECT_EQ(Count(w, WM_TIMER), 0);
  backend().AdvanceClock(1);
  Drain();
  EXPECT_EQ(Count(w, WM_TIMER), 1);
  DestroyWindow(w);
}

INSTANTIATE_TEST_SUITE_P(Intervals, TimerRoundingTest,
                         ::testing::Values(Rounding{0, 1}, Rounding{1, 1}, Rounding{10, 1}, Rounding{54, 1},
                                           Rounding{55, 1}, Rounding{109, 1}, Rounding{110, 2}, Rounding{1000, 18}));

TEST_F(TimerTest, NeverTwoPendingHoweverLate) {
  HWND w = Popup(0, 0, 10, 10);
  Drain();
  SetTimer(w, 1, 10, nullptr);
  // About 18 ticks pass here, yet they leave one message and no backlog.
  backend().AdvanceClock(1000000); // a second without reading
  Drain();
  EXPECT_EQ(Count(w, WM_TIMER), 1);
  DestroyWindow(w);
}

int g_calls = 0;
void CALLBACK Counter(HWND, UINT, UINT, DWORD) { ++g_calls; }

TEST_F(TimerTest, TenMillisecondsTickAboutEighteenTimesAVirtualSecond) {
  g_calls = 0;
  UINT id = SetTimer(0, 0, 10, Counter);
  ASSERT_NE(id, 0);
  int inFirstSecond = -1;
  // Here messages are read while the clock moves, so no tick is lost: 18 in the first second, then
  // ten more make 28.
  platform().Pump({[&](plat::test::Session& s) {
                     s.Advance(1000);
                     inFirstSecond = g_calls;
                   },
                   [](plat::test::Session& s) { s.Ticks(10); }});
  EXPECT_EQ(inFirstSecond, 18); // 1000 / 54.925
  EXPECT_EQ(g_calls, 28);
  KillTimer(0, id);
}

TEST_F(TimerTest, WindowlessTimersGetFreshIds) {
  plat::Census start = plat::TakeCensus();
  // Without a window the 5 asked for is no key, so the second call adds a timer and does not
  // replace the first.
  UINT a = SetTimer(0, 5, 10, Counter);
  UINT b = SetTimer(0, 5, 10, Counter);
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(plat::TakeCensus()[static_cast<int>(plat::Kind::Timer)], start[static_cast<int>(plat::Kind::Timer)] + 2);
  EXPECT_TRUE(KillTimer(0, a));
  EXPECT_FALSE(KillTimer(0, a));
  EXPECT_TRUE(KillTimer(0, b));
}

TEST_F(TimerTest, SettingAWindowTimerAgainReplacesIt) {
  HWND w = Popup(0, 0, 10, 10);
  Drain();
  plat::Census start = plat::TakeCensus();
  EXPECT_EQ(SetTimer(w, 3, 10, nullptr), 3);
  // 200 ms is 3.6 ticks and rounds down to 3. The two ticks that pass below would have fired the
  // timer at its first setting of 10 ms.
  EXPECT_EQ(SetTimer(w, 3, 200, nullptr), 3);
  EXPECT_EQ(plat::TakeCensus()[static_cast<int>(plat::Kind::Timer)], start[static_cast<int>(plat::Kind::Timer)] + 1);
  backend().AdvanceClock(2 * kTick);
  Drain();
  EXPECT_EQ(Count(w, WM_TIMER), 0); // now 3 ticks
  DestroyWindow(w);                 // and the timer goes with it
  EXPECT_FALSE(KillTimer(w, 3));
  EXPECT_EQ(SetTimer(w, 3, 10, nullptr), 0);
}

TEST_F(TimerTest, TimersComeOnlyWhenNothingElseIsPending) {
  HWND w = Popup(0, 0, 10, 10);
  Drain();
  SetTimer(w, 1, 10, nullptr);
  backend().AdvanceClock(kTick);
  InvalidateRect(w, nullptr, FALSE);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_PAINT);
  // Dispatching lets the window validate itself. Otherwise WM_PAINT would still be pending and
  // would hide the timer again.
  DispatchMessage(&m);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  DestroyWindow(w);
}

} // namespace
} // namespace usertest
