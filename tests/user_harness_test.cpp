// The test harness itself: scripts take turns with the program, input and time take effect
// before a call returns, runs report how they ended.
#include "tests/user_fixture.h"

#include "platform/user/user.h"

namespace usertest {
namespace {

// Pump and RunProgram are checked here from the outside. Pump interleaves a list of steps with the
// message loop, and a step's calls on its session are judged by what the log or the screen already
// shows when they return. RunProgram runs a whole program from a command line, and its exit code,
// finished flag and count of unused steps are compared with a table. The last test builds its own
// platforms to check the optional pen module.
class HarnessTest : public UserTest {};

TEST_F(HarnessTest, TypeUsesShiftWhereTheLayoutNeedsIt) {
  HWND w = Popup(0, 0, 50, 50);
  platform().Pump({[](plat::test::Session& s) { s.Type("aB!"); }});
  std::vector<std::pair<UINT, WPARAM>> got;
  // Key-ups are filtered out, so a capital shows as shift down, key down, character.
  for (const Entry& e : Got(w, {WM_KEYDOWN, WM_CHAR})) got.emplace_back(e.message, e.wParam);
  EXPECT_EQ(got, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, 'A'},
                                                       {WM_CHAR, 'a'},
                                                       {WM_KEYDOWN, VK_SHIFT},
                                                       {WM_KEYDOWN, 'B'},
                                                       {WM_CHAR, 'B'},
                                                       {WM_KEYDOWN, VK_SHIFT},
                                                       {WM_KEYDOWN, '1'},
                                                       {WM_CHAR, '!'}}));
  DestroyWindow(w);
}

TEST_F(HarnessTest, InputAndTimeTakeEffectBeforeTheCallReturns) {
  HWND w = Popup(0, 0, 640, 480);
  SetTimer(w, 1, 100, nullptr);
  std::vector<int> seen;
  platform().Pump({[&](plat::test::Session& s) {
    s.MoveTo(10, 10);
    seen.push_back(Count(w, WM_MOUSEMOVE));
    s.Click();
    seen.push_back(Count(w, WM_LBUTTONUP));
    s.Ticks(4); // 100 ms is one tick
    seen.push_back(Count(w, WM_TIMER));
    // One millisecond more falls short of a fifth period, so the count stays at four.
    s.Advance(1);
    seen.push_back(Count(w, WM_TIMER));
  }});
  EXPECT_EQ(seen, (std::vector<int>{2, 1, 4, 4})); // the first move came when the window was shown
  DestroyWindow(w);
}

TEST_F(HarnessTest, PumpStopsWhenDoneHoldsAndLeavesTheRestOfTheSteps) {
  HWND w = Popup(0, 0, 50, 50);
  int ran = 0;
  // The posted message makes the condition true before the second step gets its turn, so ran stays
  // at 1.
  bool held = platform().Pump({[&](plat::test::Session&) {
                                 ++ran;
                                 PostMessage(w, WM_USER, 0, 0);
                               },
                               [&](plat::test::Session&) { ++ran; }},
                              [&] { return Count(w, WM_USER) > 0; });
  EXPECT_TRUE(held);
  EXPECT_EQ(ran, 1);
  // The platform works on after a pump, and a later pump runs its own steps.
  EXPECT_FALSE(plat::RunEnded());
  // This condition never holds, so the pump ends by running out of steps and returns false; ran
  // reaches 2, not 3, because the step left over earlier was dropped.
  EXPECT_FALSE(platform().Pump({[&](plat::test::Session&) { ++ran; }}, [] { return false; }));
  EXPECT_EQ(ran, 2);
  DestroyWindow(w);
}

TEST_F(HarnessTest, AStepMayRunALoopThatLaterStepsWork) {
  HWND w = Popup(0, 0, 50, 50);
  std::vector<std::string> events;
  platform().Pump({[&](plat::test::Session&) {
                     events.push_back("loop");
                     MSG m;
                     // The second step gets its turn while this loop waits, with the first step
                     // still unfinished. Its Press returns only once the program has handled the
                     // key and moved on, so "loop done" comes before "pressed".
                     while (GetMessage(&m, 0, 0, 0)) {
                       DispatchMessage(&m);
                       if (m.message == WM_KEYDOWN) {
                         events.push_back("key");
                         break;
                       }
                     }
                     events.push_back("loop done");
                   },
                   [&](plat::test::Session& s) {
                     s.Press('A');
                     events.push_back("pressed");
                   }});
  EXPECT_EQ(events, (std::vector<std::string>{"loop", "key", "loop done", "pressed"}));
  DestroyWindow(w);
}

TEST_F(HarnessTest, TheScreenInAStepShowsWhatWasDrawn) {
  HWND w = Popup(0, 0, 100, 100, WS_POPUP | WS_VISIBLE, 0, 0, "ProbeWhite");
  std::uint32_t before = 0, after = 0;
  platform().Pump({[&](plat::test::Session& s) {
    before = s.Pixel(5, 5);
    DestroyWindow(w);
    // The test pumps nothing between the two reads: Pixel itself has to show the effect of the
    // destruction.
    after = s.Pixel(5, 5);
  }});
  EXPECT_EQ(before, 0xFFFFFFu);
  EXPECT_EQ(after, backend().Desktop().At(5, 5));
}

struct RunCase {
  const char* name;
  const char* commandLine;
  bool previousInstance;
  std::vector<plat::test::Step> steps;
  int exitCode;
  bool finished;
  int stepsLeft;
};

class RunProgramTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunProgramTest, ReportsHowTheRunEnded) {
  const RunCase& c = GetParam();
  // There is no UserTest fixture here, so the leak check is done by hand around the run.
  plat::Census before = plat::TakeCensus();
  plat::test::Options options;
  options.previousInstance = c.previousInstance;
  plat::test::RunResult r = plat::test::RunProgram(c.commandLine, c.steps, options);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.finished, c.finished);
  EXPECT_EQ(r.stepsLeft, c.stepsLeft);
  EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before));
}

void Wait(plat::test::Session& s) { s.Ticks(5); }
void Key(plat::test::Session& s) { s.Press(VK_ESCAPE); }

// With only Wait the steps run out while the saver still runs: finished is false and no step is
// left. Beside another copy the program ends before the first step, so both are left over. An
// empty command line gives exit code 1 after Escape.
INSTANTIATE_TEST_SUITE_P(Runs, RunProgramTest,
                         ::testing::Values(RunCase{"SaverUntilAKey", "/s", false, {Wait, Key}, 0, true, 0},
                                           RunCase{"SaverWhileStepsLast", "/s", false, {Wait}, 0, false, 0},
                                           RunCase{"SaverBesideAnotherCopy", "/s", true, {Wait, Key}, 0, true, 2},
                                           RunCase{"ConfigurationUntilEscape", "", false, {Wait, Key}, 1, true, 0}),
                         [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace usertest

namespace usertest {
namespace {

// Only its address matters; the test never calls it.
void CALLBACK PenRegister(WORD, WORD) {}

TEST(PenExtension, OnlyWhenATestInstallsOne) {
  {
    // Scoped so that this platform is gone before the next one is made.
    plat::test::Platform plain;
    EXPECT_EQ(GetSystemMetrics(SM_PENWINDOWS), 0);
  }
  plat::test::Options options;
  options.penRegister = reinterpret_cast<FARPROC>(PenRegister);
  plat::test::Platform pen(options);
  // The metric doubles as a module handle: 0 without the pen extension, otherwise something
  // GetProcAddress accepts.
  HMODULE module = static_cast<HMODULE>(GetSystemMetrics(SM_PENWINDOWS));
  ASSERT_NE(module, 0);
  EXPECT_EQ(GetProcAddress(module, "RegisterPenApp"), reinterpret_cast<FARPROC>(PenRegister));
}

} // namespace
} // namespace usertest
