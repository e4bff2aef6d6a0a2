// The program's entry and its saver window, run for real on the headless screen with injected
// input: mode selection, what ends the saver and what does not, the cursor nudge, the system
// commands, the pen extension, and every failure the entry handles.
#include <string>
#include <vector>

#include "bird/bird.h"
#include "platform/core/backend.h"
#include "platform/backend/headless/headless_backend.h"
#include "resources/zub.h"
#include "saver_fixture.h"
#include "shell/shell.h"

namespace {

using zubtest::RunSaver;
using plat::test::RunResult;
using plat::test::Session;
using plat::test::Step;

// What the program showed while its first step ran.
struct Seen {
  bool saver = false;     // a saver window existed
  bool configure = false; // the configuration dialog was the current window
  HWND owner = 0;         // the configuration dialog's owner
};

// The step writes through a reference, so the Seen object must outlive the run. If the program
// ends before its first step, the fields keep their defaults and the test reads that as no window
// shown.
Step Look(Seen& seen) {
  return [&seen](Session&) {
    // SaverWindow holds the current window in both modes, so the handle alone does not tell them
    // apart. ConfigureMode does, and the topmost style is required as well.
    seen.saver = IsWindow(SaverWindow) && !ConfigureMode && (GetWindowLong(SaverWindow, GWL_EXSTYLE) & WS_EX_TOPMOST);
    seen.configure = IsWindow(SaverWindow) && ConfigureMode;
    if (seen.configure) seen.owner = static_cast<HWND>(GetWindowWord(SaverWindow, GWW_HWNDPARENT));
  };
}

// Each test gets its own temporary Windows directory with no control.ini until it writes one. It
// is set up before SetUp runs and removed after TearDown.
class ShellTest : public testing::Test {
protected:
  void SetUp() override {
    before_ = plat::TakeCensus();
    SaverWindow = 0;
  }
  void TearDown() override {
    // Faults and tracing are reset here because a failed ASSERT can leave a test while they are
    // still on, and they would carry over into the next test.
    plat::test::ClearFaults();
    plat::test::TraceStop();
    // What the platform holds must be the same as before the test. Comparing the descriptions
    // rather than the raw counts makes a failure readable.
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before_));
  }
  plat::Census before_;
  zubtest::TempWindir windir_;
};

struct CommandCase {
  const char* line;
  bool saver;
};

class CommandLineTest : public ShellTest, public testing::WithParamInterface<CommandCase> {};

// Escape ends either mode, so one script serves every line. The mode shows twice: in the window
// seen during the first step, and in the exit code, 0 for the saver and 1 for configuration.
TEST_P(CommandLineTest, SelectsTheMode) {
  const CommandCase c = GetParam();
  Seen seen;
  RunResult r = RunSaver(c.line, {Look(seen), [](Session& s) { s.Press(VK_ESCAPE); }});
  EXPECT_TRUE(r.finished) << '"' << c.line << '"';
  EXPECT_EQ(seen.saver, c.saver) << '"' << c.line << '"';
  EXPECT_EQ(r.exitCode, c.saver ? 0 : 1) << '"' << c.line << '"';
}

// The saver needs exactly the letter s in either case, alone or after one slash or dash.
// Everything else selects configuration, even "/s" with a space before or after it, and so does
// the empty line.
INSTANTIATE_TEST_SUITE_P(Words, CommandLineTest,
                         testing::Values(CommandCase{"/s", true}, CommandCase{"-s", true}, CommandCase{"s", true},
                                         CommandCase{"/S", true}, CommandCase{"-S", true}, CommandCase{"S", true},
                                         CommandCase{"/c", false}, CommandCase{"-C", false}, CommandCase{"c", false},
                                         CommandCase{"", false}, CommandCase{"/p", false}, CommandCase{" /s", false},
                                         CommandCase{"/s ", false}, CommandCase{"/c 1234", false},
                                         CommandCase{"/ s", false}, CommandCase{"ss", false}));

// Input that must end the saver, after input that must not.
struct EndCase {
  const char* name;
  std::vector<Step> keep; // the saver is still running after these
  Step end;               // and this ends it
};

// Moves are judged by their distance from the anchor, not from the previous position. The slow
// drift stays alive at 1, 2 and 3 pixels and ends at 4. The diagonal drift passes (2, 0), (2, 1)
// and (1, 0) and ends at (3, 2), so a limit of 3 on each axis by itself would not pass this table.
std::vector<EndCase> EndCases() {
  // The inner lambda copies dx and dy, since the step runs long after this call has returned.
  auto move = [](short dx, short dy) { return [=](Session& s) { s.MoveBy(dx, dy); }; };
  return {
      {"key", {}, [](Session& s) { s.Press('A'); }},
      {"Alt+key",
       {},
       [](Session& s) {
         // Neither key is released: X goes down while Alt is held, so it arrives as a system key
         // and not as an ordinary one.
         s.Key(VK_MENU, true);
         s.Key('X', true);
       }},
      {"F1 over the saver", {}, [](Session& s) { s.Press(VK_F1); }},
      {"left button", {}, [](Session& s) { s.Click(1); }},
      {"middle button", {}, [](Session& s) { s.Click(2); }},
      {"right button", {}, [](Session& s) { s.Click(3); }},
      {"4-pixel move", {}, move(4, 0)},
      {"3 then back then 4", {move(3, 0), move(-3, 0), move(0, -3)}, move(-1, 0)},
      {"diagonal drift", {move(2, 0), move(0, 1), move(-1, -1)}, move(2, 2)},
      {"slow drift adds up", {move(1, 0), move(1, 0), move(1, 0)}, move(1, 0)},
  };
}

TEST_F(ShellTest, WhatEndsTheSaverAndWhatDoesNot) {
  for (EndCase& c : EndCases()) {
    std::vector<Step> steps;
    steps.push_back([](Session& s) {
      // The window anchored itself when it was shown, so without this reset the jump to (200, 200)
      // would count as a long move and end the saver before the case begins.
      MouseAnchored = 0; // the next move takes a fresh anchor here
      s.MoveTo(200, 200);
    });
    for (Step& k : c.keep) steps.push_back(k);
    bool running = false;
    // Sampled between the harmless input and the ending one. CloseInProgress is checked too, since
    // a window may still exist while it is closing.
    steps.push_back([&](Session&) { running = IsWindow(SaverWindow) && !CloseInProgress; });
    steps.push_back(c.end);
    RunResult r = RunSaver("/s", steps);
    EXPECT_TRUE(running) << c.name;
    EXPECT_TRUE(r.finished) << c.name;
    // No steps left over means that the saver lived until its ending input. Had an earlier step
    // closed it, the later ones would remain.
    EXPECT_EQ(r.stepsLeft, 0) << c.name;
    EXPECT_EQ(r.exitCode, 0) << c.name;
    // Repeated for each case, so that a leak is reported with the case's name and not just once at
    // the end of the test.
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before_)) << c.name;
  }
}

TEST_F(ShellTest, TheFirstMoveAndTheFirstDeactivationOnlyAnchor) {
  // The flags are collected inside the steps and checked after the run, because the saver's state
  // has to be read while its window is up.
  bool shown = false, afterMove = false, afterDeactivation = false, near = false;
  RunResult r = RunSaver("/s",
                         {[&](Session&) {
                            // the freshly shown window got one move at the cursor's place: it only anchored
                            POINT p;
                            GetCursorPos(&p);
                            shown = MouseAnchored && MouseAnchor.x == p.x && MouseAnchor.y == p.y && !CloseInProgress;
                            MouseAnchored = 0; // as after a refused close attempt started by a move
                          },
                          [](Session& s) { s.MoveTo(50, 60); },
                          [&](Session&) {
                            // The pointer may have jumped much further than 3 pixels, yet with no
                            // anchor set the move just records (50, 60).
                            afterMove = MouseAnchored && MouseAnchor.x == 50 && MouseAnchor.y == 60 && !CloseInProgress;
                            MouseAnchored = 0;
                            // Sent with the anchor cleared again, so this deactivation must take
                            // the pointer's place as the anchor instead of closing.
                            SendMessage(SaverWindow, WM_ACTIVATEAPP, 0, 0);
                            afterDeactivation = MouseAnchored && MouseAnchor.x == 50 && !CloseInProgress;
                            // a later deactivation closes only beyond 3 pixels from the anchor
                            MouseAnchor.x = 47;
                            // The pointer is still at x = 50, so an anchor at 47 is exactly 3 away
                            // and the saver stays. The anchor is shifted rather than the pointer
                            // because a real move would bring in the rule for moves.
                            SendMessage(SaverWindow, WM_ACTIVATE, WA_INACTIVE, 0);
                            near = !CloseInProgress && IsWindow(SaverWindow);
                          },
                          [](Session&) {
                            // Now the distance is 50 - 46 = 4, one past the limit, and the same
                            // message ends the saver.
                            MouseAnchor.x = 46;
                            SendMessage(SaverWindow, WM_ACTIVATE, WA_INACTIVE, 0);
                          }});
  EXPECT_TRUE(shown);
  EXPECT_TRUE(afterMove);
  EXPECT_TRUE(afterDeactivation);
  EXPECT_TRUE(near);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.stepsLeft, 0);
  EXPECT_EQ(r.exitCode, 0);
}

// Wherever the pointer rests when the saver starts, the window's first move anchors there, so a
// nudge of one pixel keeps the saver and one of four ends it.
TEST_F(ShellTest, TheAnchorIsWhereThePointerRestsNotTheCentre) {
  // The start position and a direction of one pixel. Each direction points into the screen, so
  // neither the nudge nor the move four times as long is cut off at an edge: (600, 30) with (-1,
  // 1) goes to (599, 31) and then to (596, 34).
  struct Case {
    short x, y, dx, dy;
  } cases[] = {{0, 0, 1, 0}, {639, 479, -1, 0}, {17, 400, 0, 1}, {600, 30, -1, 1}, {320, 240, 1, 0}};
  for (const Case& c : cases) {
    plat::test::Options options;
    options.pointerX = c.x;
    options.pointerY = c.y;
    bool anchored = false, kept = false;
    // The second move is also measured from the resting place, so it lies four pixels from the
    // anchor in the chosen direction, although the pointer has travelled just three since the
    // nudge.
    RunResult r = RunSaver(
        "/s",
        {[&](Session&) { anchored = MouseAnchored && MouseAnchor.x == c.x && MouseAnchor.y == c.y && !CloseInProgress; },
         [&](Session& s) { s.MoveTo(static_cast<short>(c.x + c.dx), static_cast<short>(c.y + c.dy)); },
         [&](Session&) { kept = IsWindow(SaverWindow) && !CloseInProgress; },
         [&](Session& s) { s.MoveTo(static_cast<short>(c.x + 4 * c.dx), static_cast<short>(c.y + 4 * c.dy)); }},
        options);
    EXPECT_TRUE(anchored) << c.x << "," << c.y;
    EXPECT_TRUE(kept) << c.x << "," << c.y;
    EXPECT_TRUE(r.finished) << c.x << "," << c.y;
    EXPECT_EQ(r.exitCode, 0) << c.x << "," << c.y;
  }
}

TEST_F(ShellTest, AButtonNudgesTheCursor) {
  struct Case {
    short x, y, wantX, wantY;
  } cases[] = {{100, 100, 101, 99}, {639, 479, 638, 478}, {0, 0, 1, 0}, {639, 200, 640, 199}};
  for (const Case& c : cases) {
    std::vector<plat::TraceEntry> moves;
    RunResult r = RunSaver("/s", {[&](Session& s) {
                                    // Clears the anchor taken at start, so that placing the
                                    // pointer for the case sets a new one and does not end the
                                    // saver.
                                    MouseAnchored = 0;
                                    s.MoveTo(c.x, c.y);
                                  },
                                  [&](Session& s) {
                                    // Tracing begins after the pointer is in place, so that the
                                    // trace holds the requests made from the button press onwards.
                                    plat::test::TraceStart();
                                    s.Button(1, true);
                                  }});
    moves = plat::test::TraceOf("SetCursorPos");
    plat::test::TraceStop();
    EXPECT_EQ(r.exitCode, 0);
    // Stops the test before the two entries are indexed.
    ASSERT_EQ(moves.size(), 2u) << c.x << "," << c.y;
    // The trace holds what was asked for, not where the pointer landed, so at x = 639 the expected
    // value is 640 although the screen ends at 639.
    EXPECT_EQ(moves[0].args[0], c.x + 1);
    EXPECT_EQ(moves[0].args[1], c.y + 1);
    // the last request is (x + 1, y - 1), or (x - 1, y - 1) when the first took neither coordinate
    short lastX = c.x == 639 && c.y == 479 ? c.x - 1 : c.x + 1;
    // From (100, 100) the requests are (101, 101) and (101, 99). From (639, 479) the first is held
    // back on both axes, so the second turns left to (638, 478). From (639, 200) the first still
    // moved y, so the second asks for x = 640 again, with y = 199.
    EXPECT_EQ(moves[1].args[0], lastX) << c.x << "," << c.y;
    EXPECT_EQ(moves[1].args[1], c.y - 1) << c.x << "," << c.y;
  }
}

TEST_F(ShellTest, SystemCommandsAreSwallowedAndASecondAttemptReturnsAtOnce) {
  // Starting at -1 keeps a message that was never sent from passing as one answered with 0.
  LRESULT close = -1, screensave = -1, second = -1;
  int nudges = 0;
  bool stillThere = false;
  RunResult r = RunSaver("/s", {[&](Session&) {
                                  close = SendMessage(SaverWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
                                  screensave = SendMessage(SaverWindow, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
                                  CloseInProgress = 1; // as while the password dialog is up
                                  // With a close already under way the key must be answered at
                                  // once. Starting another attempt from here would nest it inside
                                  // the first.
                                  second = SendMessage(SaverWindow, WM_KEYDOWN, 'Q', 0);
                                  plat::test::TraceStart();
                                  // The press is sent straight to the window, so the two
                                  // SetCursorPos calls counted here come from handling this one
                                  // message.
                                  SendMessage(SaverWindow, WM_LBUTTONDOWN, 0, 0);
                                  nudges = plat::test::TraceCount("SetCursorPos");
                                  plat::test::TraceStop();
                                },
                                [&](Session&) {
                                  stillThere = IsWindow(SaverWindow);
                                  // The flag has to be cleared, or the final key would be ignored
                                  // just as 'Q' was and the saver would not end.
                                  CloseInProgress = 0;
                                },
                                [](Session& s) { s.Press('Z'); }});
  EXPECT_EQ(close, 0);
  EXPECT_EQ(screensave, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(nudges, 2) << "a press still nudges the cursor";
  EXPECT_TRUE(stillThere);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(ShellTest, EraseIsBlackOrNothingByTheClearSetting) {
  for (bool clear : {false, true}) {
    // Any nonzero number should turn Clear on, which 7 tests better than 1 would. The other file
    // lacks the section, so the setting falls back to its default, off.
    windir_.Write(clear ? "[Screen Saver.Zub]\nClear=7\n" : "; no section for this saver\n");
    int wrong = -1;
    RunResult r = RunSaver("/s", {[&](Session& s) {
                                    const plat::Surface& desktop = plat::CurrentBackend()->Desktop();
                                    // Counting starts inside the step, so a step that never ran
                                    // leaves -1 and fails the test.
                                    wrong = 0;
                                    // Samples every third pixel both ways. Anything else in view,
                                    // such as the bird, would count as wrong, so the check comes
                                    // in the first step, before any tick is requested.
                                    for (int y = 0; y < 480; y += 3)
                                      for (int x = 0; x < 640; x += 3)
                                        wrong += s.Pixel(x, y) != (clear ? 0u : desktop.At(x, y));
                                    HDC dc = GetDC(SaverWindow);
                                    // The handler must answer 0 under both settings, whether or
                                    // not it painted.
                                    wrong += SendMessage(SaverWindow, WM_ERASEBKGND, dc, 0) != 0;
                                    ReleaseDC(SaverWindow, dc);
                                  },
                                  [](Session& s) { s.Press(VK_RETURN); }});
    EXPECT_EQ(wrong, 0) << clear;
    EXPECT_EQ(r.exitCode, 0);
  }
}

TEST_F(ShellTest, APreviousInstanceGivesZeroAndNoWindow) {
  plat::test::Options options;
  options.previousInstance = true;
  plat::test::TraceStart();
  // There are no steps because the program should return before it waits for input.
  RunResult r = RunSaver("/s", {}, options);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0);
  // The platform registers classes and creates windows of its own, so the calls are searched for
  // the saver's class name and not merely counted.
  for (const char* call : {"RegisterClass", "CreateWindowEx"})
    for (const auto& e : plat::test::TraceOf(call)) EXPECT_NE(e.text, "WindowsScreenSaverClass") << call;
  // configuration mode does not look at it
  Seen seen;
  r = RunSaver("/c", {Look(seen), [](Session& s) { s.Press(VK_ESCAPE); }}, options);
  // Exit code 1 belongs to configuration mode. A run turned away because of the previous instance
  // would have given 0.
  EXPECT_EQ(r.exitCode, 1);
}

// The pen extension: registered before the help message, unregistered after the mode ended and
// before the hook is removed.
std::vector<std::string> penCalls;
// The program calls this through a plain function pointer, so it cannot capture anything and
// records into a global. It learns its place in the run from the trace: a call that has already
// been counted came earlier. Tracing must therefore be on during the run.
void PenRegister(WORD flags, WORD reg) {
  std::string when = plat::test::TraceCount("RegisterWindowMessage") ? "after-message" : "before-message";
  // A zero reg is the unregistering call, which is placed relative to the removal of the hook
  // instead.
  if (reg == 0) when = plat::test::TraceCount("UnhookWindowsHook") ? "after-unhook" : "before-unhook";
  penCalls.push_back(std::to_string(flags) + "," + std::to_string(reg) + " " + when);
}

TEST_F(ShellTest, PenExtensionRegistersAroundTheRun) {
  plat::test::Options options;
  options.penRegister = reinterpret_cast<FARPROC>(PenRegister);
  for (const char* line : {"/s", "/c"}) {
    penCalls.clear();
    // Started anew for each mode, since a message registration left over from the first run would
    // make the second report "after-message".
    plat::test::TraceStart();
    RunResult r = RunSaver(line, {[](Session& s) { s.Press(VK_ESCAPE); }}, options);
    plat::test::TraceStop();
    EXPECT_TRUE(r.finished) << line;
    // Comparing the whole list also fails on a missing, repeated or swapped call.
    EXPECT_EQ(penCalls, (std::vector<std::string>{"1,1 before-message", "1,0 before-unhook"})) << line;
  }
  penCalls.clear();
  RunSaver("/s", {[](Session& s) { s.Press(VK_ESCAPE); }});
  EXPECT_TRUE(penCalls.empty()) << "no pen extension, no calls";
}

// One failing platform call and what the program must still manage. The exit code alone is not
// enough: a saver that never opened its window returns 0, like one that ran normally.
struct FaultCase {
  const char* line;
  const char* call;
  int nth; // 0: every use; -1: the use whose text is the saver's class

  int exitCode;
  bool runs;   // the mode still runs (without the failed piece)
  bool hooked; // the help hook was installed
};

class EntryFaultTest : public ShellTest, public testing::WithParamInterface<FaultCase> {};

// The first part turns -1 into a real call number by means of a run without faults. The second
// repeats the run with that call failing and checks the window, the exit code and the hook.
TEST_P(EntryFaultTest, Handles) {
  const FaultCase c = GetParam();
  int nth = c.nth;
  if (nth < 0) { // the platform makes classes and windows of its own before the saver's
    plat::test::TraceStart();
    RunSaver(c.line, {[](Session& s) { s.Press(VK_ESCAPE); }});
    auto uses = plat::test::TraceOf(c.call);
    // The trace counts from 0 and FailCall from 1, so a match at index 2 means the third call.
    // This relies on the second run making its calls in the same order as the first.
    for (std::size_t i = 0; i < uses.size() && nth < 0; ++i)
      if (uses[i].text == "WindowsScreenSaverClass") nth = static_cast<int>(i) + 1;
    ASSERT_GT(nth, 0);
  }
  plat::test::FailCall(c.call, nth);
  plat::test::TraceStart();
  Seen seen;
  // When the mode cannot start, these steps never run and both fields of seen stay false, which is
  // what the runs column expects.
  RunResult r = RunSaver(c.line, {Look(seen), [](Session& s) { s.Press(VK_ESCAPE); }});
  plat::test::TraceStop();
  plat::test::ClearFaults();
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(seen.saver || seen.configure, c.runs);
  EXPECT_EQ(plat::test::TraceCount("SetWindowsHook"), c.hooked ? 1 : 0);
  // The hook must be removed exactly when it was installed, also on the paths where the window or
  // the dialog failed.
  EXPECT_EQ(plat::test::TraceCount("UnhookWindowsHook"), c.hooked ? 1 : 0);
}

// Losing the help message or the hook's instance costs only the hook, and the mode runs on. For
// "/c" the two dialog failures differ: without the procedure instance the exit code is 0, but when
// DialogBox itself fails it is still 1.
INSTANTIATE_TEST_SUITE_P(Table, EntryFaultTest,
                         testing::Values(FaultCase{"/s", "RegisterWindowMessage", 0, 0, true, false},
                                         FaultCase{"/c", "RegisterWindowMessage", 0, 1, true, false},
                                         FaultCase{"/s", "MakeProcInstance", 1, 0, true, false}, // the hook's instance
                                         FaultCase{"/c", "MakeProcInstance", 2, 0, false, true}, // the dialog's instance
                                         FaultCase{"/s", "RegisterClass", -1, 0, false, true},
                                         FaultCase{"/s", "CreateWindowEx", -1, 0, false, true},
                                         FaultCase{"/c", "DialogBox", 0, 1, false, true}));

TEST_F(ShellTest, WithoutATimerTheBirdStandsStill) {
  plat::test::FailCall("SetTimer");
  // Outside the values the first step can store for a missing bird, -1, so a step that never ran
  // cannot look like a match.
  short x = -1000, y = -1000;
  bool still = false;
  std::vector<Step> steps = {[&](Session& s) {
    x = Bird ? Bird->X : -1;
    y = Bird ? Bird->Y : -1;
    s.Ticks(1);
  }};
  for (int i = 0; i < 20; ++i) steps.push_back([](Session& s) { s.Ticks(1); });
  // The position alone could match by chance after some movement, so SaveBuffer must still be null
  // as well.
  steps.push_back([&](Session&) { still = Bird && Bird->X == x && Bird->Y == y && !Bird->SaveBuffer; });
  // Input has to end the saver even though no timer message ever arrives.
  steps.push_back([](Session& s) { s.Press(VK_SPACE); });
  RunResult r = RunSaver("/s", steps);
  EXPECT_TRUE(still);
  EXPECT_EQ(r.exitCode, 0);
}

// "/c" and its kin give the dialog the window that was active; any other line gives it none. The
// active window is another program's: the pen extension's registration, which runs before the mode
// is chosen, makes one active on the display.
void ActivateOtherProgram(WORD, WORD reg) {
  // Acts on the registering call and ignores the later one with reg 0. The cast is valid because
  // these tests run on the headless backend.
  if (reg) static_cast<plat::HeadlessBackend*>(plat::CurrentBackend())->SetActiveNativeWindow(0x4242);
}

TEST_F(ShellTest, ConfigurationOwner) {
  plat::test::Options options;
  options.penRegister = reinterpret_cast<FARPROC>(ActivateOtherProgram);
  struct Case {
    const char* line;
    bool owned;
  } cases[] = {{"/c", true}, {"-c", true}, {"C", true}, {"", false}, {"/c 1234", false}, {"/x", false}};
  for (const Case& c : cases) {
    Seen seen;
    RunResult r = RunSaver(c.line, {Look(seen), [](Session& s) { s.Press(VK_ESCAPE); }}, options);
    // Checked before the owner, because without a dialog the owner would stay 0 and the cases that
    // expect none would pass for the wrong reason.
    EXPECT_TRUE(seen.configure) << c.line;
    EXPECT_EQ(seen.owner != 0, c.owned) << c.line;
    EXPECT_EQ(r.exitCode, 1) << c.line;
  }
}

} // namespace
