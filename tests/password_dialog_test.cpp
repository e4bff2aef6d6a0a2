// The enter-password dialog over the running saver and the incorrect-password box, driven through
// the headless screen with typed keys.
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bird/bird.h"
#include "platform/kernel/lock_seam.h"
#include "password/password.h"
#include "resources/zub.h"
#include "saver_fixture.h"
#include "shell/shell.h"

namespace {

using zubtest::RunSaver;
using plat::test::RunResult;
using plat::test::Session;
using plat::test::Step;
using zubtest::Encoded;
using zubtest::ItemText;

// The buffer starts zeroed, so a window without a title, or a call that writes nothing, gives an
// empty string. Longer titles are cut to 63 characters plus the terminator.
std::string Caption(HWND window) {
  char text[64] = {};
  GetWindowText(window, text, sizeof text);
  return text;
}

// Base for the tests that run a saver: each of them starts with protection on and the password
// "secret", and overwrites the settings file when it needs other contents. What a test leaves open
// shows up as a changed census in TearDown.
class PasswordDialogTest : public testing::Test {
protected:
  // The census comes before the test's own work, so whatever differs at the end was opened and not
  // released in between.
  void SetUp() override {
    before_ = plat::TakeCensus();
    Protect("secret");
  }
  void TearDown() override {
    // Faults and the trace outlive a test body, so they are dropped here. A fault that was armed
    // but not reached would otherwise fail a call in the next test.
    plat::test::ClearFaults();
    plat::test::TraceStop();
    // The two censuses are compared as text so that a mismatch prints what is still held.
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before_));
  }
  // A non-empty password with no stored value is written through Encoded. Otherwise stored goes
  // into the file byte for byte, which lets a test plant overlong or odd values with Protect("",
  // bytes). Protect("") therefore leaves an empty Password entry while protection stays on. The
  // flag and the password live in two different sections.
  void Protect(const std::string& password, const std::string& stored = "") {
    windir_.Write("[Screen Saver.Zub]\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=" +
                  (stored.empty() && !password.empty() ? Encoded(password) : stored) + "\r\n");
  }
  // The enter-password dialog is the active window while it is up.
  static HWND Dialog() {
    // The two dialogs are told apart by their controls: 107 is the password field and exists only
    // in the enter-password dialog. The result is 0 when the saver window itself is active.
    HWND active = GetActiveWindow();
    return active != SaverWindow && GetDlgItem(active, 107) ? active : 0;
  }
  // The incorrect-password box is recognised by having control 108 and lacking 107, so Dialog()
  // and Box() cannot both be non-zero for the same active window.
  static HWND Box() {
    HWND active = GetActiveWindow();
    return active != SaverWindow && !GetDlgItem(active, 107) && GetDlgItem(active, 108) ? active : 0;
  }

  // Filled by SetUp and compared in TearDown.
  plat::Census before_;
  zubtest::TempWindir windir_;
};

TEST_F(PasswordDialogTest, OpensCentredOverTheWalkingBird) {
  // The steps store what they see in these locals, because the windows no longer exist once
  // RunSaver has returned. The checks after the run then work on the stored values.
  HWND dialog = 0;
  RECT rect{};
  bool greyed = false, focus = false, empty = false, walked = false, refuses = false, swallows = false;
  short birdX = 0, birdY = 0;
  BOOL nextWindow = 0;
  RunResult r = RunSaver("/s", {[](Session& s) { s.Press('K'); },
                                [&](Session& s) {
                                  dialog = Dialog();
                                  // Inside a step a failed ASSERT leaves only that lambda, not the
                                  // test, so the later steps and the checks after the run still
                                  // execute.
                                  ASSERT_TRUE(dialog);
                                  GetWindowRect(dialog, &rect);
                                  greyed = GetMenuState(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND) &
                                           MF_GRAYED;
                                  focus = GetFocus() == GetDlgItem(dialog, 107);
                                  empty = ItemText(dialog, 107).empty();
                                  // The position is taken before the tick and compared in the
                                  // following step, so the bird has had a tick to move in while
                                  // the dialog is up.
                                  birdX = Bird->X, birdY = Bird->Y;
                                  s.Ticks(1);
                                },
                                [&](Session& s) {
                                  walked = Bird->X != birdX || Bird->Y != birdY;
                                  // The first check goes through the window, the others call the
                                  // dialog procedure directly to see its own return value: 1 for a
                                  // message it has dealt with, 0 for one it leaves to the default
                                  // handling. Deactivation is refused, while activation
                                  // (WM_NCACTIVATE with TRUE) passes.
                                  refuses = SendMessage(dialog, WM_NCACTIVATE, FALSE, 0) == 0 &&
                                            DLGGETPASSWORD(dialog, WM_ACTIVATE, WA_INACTIVE, 0) == 1 &&
                                            DLGGETPASSWORD(dialog, WM_ACTIVATEAPP, 0, 0) == 1 &&
                                            DLGGETPASSWORD(dialog, WM_NCACTIVATE, TRUE, 0) == 0;
                                  // Closing, the task list and the hot key are tried as system
                                  // commands, then Alt+F4 as real keys. The next step checks that
                                  // the same dialog is still up.
                                  for (WPARAM command : {SC_CLOSE, SC_TASKLIST, SC_HOTKEY})
                                    SendMessage(dialog, WM_SYSCOMMAND, command, 0);
                                  s.Key(VK_MENU, true);
                                  s.Press(VK_F4);
                                  s.Key(VK_MENU, false);
                                },
                                [&](Session& s) {
                                  swallows = IsWindow(dialog) && Dialog() == dialog;
                                  // For this command the procedure returns the dialog's own handle
                                  // instead of a plain 1, which is compared after the run.
                                  nextWindow = DLGGETPASSWORD(dialog, WM_SYSCOMMAND, SC_NEXTWINDOW, 0);
                                  s.Type("secret");
                                  s.Press(VK_RETURN);
                                }});
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  // The negated size is halved with truncation toward zero, which matters for odd sizes. A width
  // of 201 gives 320 - 100 = 220, whereas (640 - 201) / 2 would give 219.
  EXPECT_EQ(rect.left, 640 / 2 + (-width) / 2);
  EXPECT_EQ(rect.top, 480 / 2 + (-height) / 2);
  EXPECT_TRUE(greyed);
  EXPECT_TRUE(focus);
  EXPECT_TRUE(empty);
  EXPECT_TRUE(walked) << "the bird walks behind the dialog";
  EXPECT_TRUE(refuses);
  EXPECT_TRUE(swallows);
  EXPECT_EQ(nextWindow, static_cast<BOOL>(dialog));
  EXPECT_TRUE(r.finished);
  // No step may be left over: the saver has to last until the final step types the password, and
  // end there.
  EXPECT_EQ(r.stepsLeft, 0);
  EXPECT_EQ(r.exitCode, 0);
}

// One row of the table: what is stored, what is typed, and whether that ends the saver.
struct Attempt {
  const char* stored; // the password set, "" for none
  const char* typed;
  bool closes;
};

// The fixture's SetUp still runs first and stores "secret"; the test body then replaces it with
// the row's own password.
class PasswordAttemptTest : public PasswordDialogTest, public testing::WithParamInterface<Attempt> {};

TEST_P(PasswordAttemptTest, ClosesOnlyOnTheRightPassword) {
  const Attempt a = GetParam();
  Protect(a.stored);
  std::string caption;
  // These two are set by the last two steps, which do not run when the password is right because
  // the saver has already ended. They are therefore checked only for rows that must not close.
  bool box = false, running = false;
  RunResult r = RunSaver("/s", {[](Session& s) { s.Press(VK_SPACE); },
                                [&](Session& s) {
                                  caption = Caption(Dialog());
                                  s.Type(a.typed);
                                  s.Press(VK_RETURN);
                                },
                                [&](Session& s) {
                                  box = Box() != 0;
                                  s.Press(VK_RETURN); // dismisses the box
                                },
                                [&](Session&) { running = IsWindow(SaverWindow) && !Dialog() && !CloseInProgress; }});
  EXPECT_EQ(caption, "Zub");
  if (a.closes) {
    EXPECT_TRUE(r.finished) << a.typed;
    EXPECT_EQ(r.exitCode, 0);
  } else {
    EXPECT_TRUE(box) << a.typed;
    EXPECT_TRUE(running) << a.typed;
    // After a wrong password the steps run out with the saver still up, so the run counts as not
    // finished.
    EXPECT_FALSE(r.finished);
  }
}

// Case is ignored, for accented letters too, but length counts: "secrets" fails against "secret".
// A sharp s is not the same as SS, so the five stored characters do not match the six typed. An
// empty stored password accepts only an empty entry. The literal is split after \xdf because the
// following e would otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(Table, PasswordAttemptTest,
                         testing::Values(Attempt{"secret", "secret", true}, Attempt{"secret", "SeCReT", true},
                                         Attempt{"secret", "secrets", false}, Attempt{"secret", "", false},
                                         Attempt{"", "", true}, Attempt{"", "x", false},
                                         Attempt{"Gr\xfc\xdf"
                                                 "e",
                                                 "GR\xdcSSE", false},
                                         Attempt{"\xe9t\xe9", "\xc9T\xc9", true}));

// Goes through the ways back to the dialog: a key, then a mouse move, then a click. Neither the
// box nor Cancel may end the saver, and only the last attempt gives the right password.
TEST_F(PasswordDialogTest, AfterAWrongPasswordTheNextInputAsksAgain) {
  std::vector<std::string> fields;
  bool boxEndsOnEscape = false;
  RunResult r = RunSaver("/s", {[](Session& s) { s.Press('A'); },
                                [](Session& s) {
                                  s.Type("wrong");
                                  s.Press(VK_RETURN);
                                },
                                [&](Session& s) {
                                  ASSERT_TRUE(Box());
                                  s.Press(VK_ESCAPE);
                                },
                                [&](Session& s) {
                                  // Ending the box must also have ended the enter-password dialog
                                  // beneath it, leaving just the saver.
                                  boxEndsOnEscape = !Box() && !Dialog();
                                  // With the flag cleared, the small move only sets a new anchor
                                  // and opens nothing. The 5 pixels in the next step are then
                                  // measured from that anchor and start the attempt.
                                  MouseAnchored = 0;
                                  s.MoveBy(1, 1); // re-anchors
                                },
                                [](Session& s) { s.MoveBy(5, 0); }, // opens a fresh dialog
                                [&](Session& s) {
                                  ASSERT_TRUE(Dialog());
                                  fields.push_back(ItemText(Dialog(), 107));
                                  s.Press(VK_ESCAPE); // Cancel
                                },
                                [&](Session& s) {
                                  EXPECT_FALSE(Dialog());
                                  // a refused attempt started by a move takes a fresh anchor where the cursor is
                                  POINT p;
                                  GetCursorPos(&p);
                                  EXPECT_TRUE(MouseAnchored && MouseAnchor.x == p.x && MouseAnchor.y == p.y);
                                  s.Click(3);
                                },
                                [&](Session& s) {
                                  ASSERT_TRUE(Dialog());
                                  fields.push_back(ItemText(Dialog(), 107));
                                  s.Type("secret");
                                  s.Press(VK_RETURN);
                                }});
  EXPECT_TRUE(boxEndsOnEscape);
  // Both reopened dialogs must start with an empty field; "wrong" from the first attempt may not
  // reappear.
  EXPECT_EQ(fields, (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0);
}

// The saver starts with protection off and the file is switched on while it runs. Had the setting
// been read only at the start, the key would end the saver without asking.
TEST_F(PasswordDialogTest, ProtectionIsReadAtEveryAttempt) {
  windir_.Write("[Screen Saver.Zub]\r\nPWProtected=0\r\n");
  bool asked = false;
  RunResult r = RunSaver("/s", {[&](Session&) {
                                  windir_.Write("[Screen Saver.Zub]\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=" +
                                                Encoded("pw") + "\r\n");
                                },
                                [](Session& s) { s.Press('A'); },
                                [&](Session& s) {
                                  asked = Dialog() != 0;
                                  s.Type("pw");
                                  s.Press(VK_RETURN);
                                }});
  EXPECT_TRUE(asked);
  EXPECT_TRUE(r.finished);
}

// A settings file that cannot be read at the attempt is not one that says "off": the protection and
// password of the last good read stand. One that reads without the entry is "off".
TEST_F(PasswordDialogTest, AnUnreadableSettingsFileKeepsTheLock) {
  const std::string ini = windir_.Path() + "/control.ini";
  // One way of making the settings file unreadable: a label for failure messages and the action
  // that does it. The last way grows the file to 67,108,865 bytes, one more than 64 MiB.
  struct Way {
    const char* what;
    std::function<void()> spoil;
  } ways[] = {{"deleted", [&] { std::filesystem::remove(ini); }},
              {"a folder",
               [&] {
                 std::filesystem::remove(ini);
                 std::filesystem::create_directory(ini);
               }},
              {"too large", [&] { std::filesystem::resize_file(ini, (64u << 20) + 1); }}};
  for (const Way& w : ways) {
    // The previous round may have left a folder where the file belongs, so whatever is there goes
    // before Protect writes a new file. remove_all also accepts a path that does not exist.
    std::filesystem::remove_all(ini);
    Protect("secret");
    bool asked = false, stillAsks = false;
    // The file is spoiled in the first step, when the saver is already running and has had a good
    // read to fall back on.
    RunResult r = RunSaver("/s", {[&](Session&) { w.spoil(); }, [](Session& s) { s.Press('A'); },
                                  [&](Session& s) {
                                    asked = Dialog() != 0;
                                    s.Type("wrong");
                                    s.Press(VK_RETURN);
                                  },
                                  [&](Session& s) {
                                    // The box shows that the typed text is still checked, so a
                                    // lost file does not turn into one that accepts anything.
                                    ASSERT_TRUE(Box()) << w.what;
                                    s.Press(VK_RETURN);
                                  },
                                  [](Session& s) { s.Press('B'); },
                                  [&](Session& s) {
                                    // A second attempt shows that the kept values also survive
                                    // repeated failed reads, and that "secret" is still the
                                    // password that ends the saver.
                                    stillAsks = Dialog() != 0;
                                    s.Type("secret");
                                    s.Press(VK_RETURN);
                                  }});
    EXPECT_TRUE(asked) << w.what;
    EXPECT_TRUE(stillAsks) << w.what;
    EXPECT_TRUE(r.finished) << w.what;
    EXPECT_EQ(r.exitCode, 0) << w.what;
  }
  std::filesystem::remove_all(ini);
  Protect("secret");
  bool asked = false;
  // Here the file can be read but has no PWProtected entry. The key in the second step ends the
  // saver, so the third step never runs and asked keeps its false.
  RunResult r = RunSaver("/s", {[&](Session&) { windir_.Write("[Screen Saver.Zub]\r\n"); },
                                [](Session& s) { s.Press('A'); }, [&](Session&) { asked = Dialog() != 0; }});
  EXPECT_FALSE(asked) << "a file without the entry says off";
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.stepsLeft, 1) << "the key ended the saver";
}

TEST_F(PasswordDialogTest, BadInputIsHandled) {
  // A stored value longer than 20 characters is read as its first 20.
  std::string twenty = "abcdefghijklmnopqrst";
  Protect("", Encoded(twenty) + std::string(280, 'Q'));
  size_t typedLength = 0;
  RunResult r = RunSaver("/s", {[](Session& s) { s.Press('A'); },
                                [&](Session& s) {
                                  // Far more keys than the field takes; the length is read in the
                                  // next step and must have stopped at 20.
                                  for (int i = 0; i < 10000; ++i) s.Press('Z');
                                },
                                [&](Session& s) {
                                  typedLength = ItemText(Dialog(), 107).size();
                                  // The field is full of Zs, so it is emptied first; otherwise the
                                  // 20 characters of the password would find no room.
                                  SetDlgItemText(Dialog(), 107, "");
                                  s.Type(twenty);
                                  s.Press(VK_RETURN);
                                }});
  EXPECT_EQ(typedLength, 20u);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0);

  // Odd bytes never match and never crash (control characters would make the file no text at all).
  Protect("", std::string("\x81\x8d\xff\x7f\x80 \t=[\x1a", 10));
  // The third step dismisses the box, and the saver must still be running when the steps are used
  // up.
  r = RunSaver("/s", {[](Session& s) { s.Press('A'); },
                      [](Session& s) {
                        s.Type("anything");
                        s.Press(VK_RETURN);
                      },
                      [](Session& s) { s.Press(VK_RETURN); }});
  EXPECT_FALSE(r.finished);
}

TEST_F(PasswordDialogTest, AStormOfEnterAndEscapeLeavesTheSaverRunning) {
  bool running = false;
  RunResult r = RunSaver("/s", {[](Session& s) {
                                  // Keys go down without coming up: every third one, starting with
                                  // the first, is Escape and the rest are Enter, which makes 667
                                  // Escapes and 1333 Enters.
                                  for (int i = 0; i < 2000; ++i) {
                                    s.Key(i % 3 ? VK_RETURN : VK_ESCAPE, true);
                                  }
                                },
                                [](Session& s) { s.Ticks(1); },
                                [&](Session& s) {
                                  running = IsWindow(SaverWindow);
                                  s.Key(VK_RETURN, false);
                                  s.Key(VK_ESCAPE, false);
                                  // After so many wrong (empty) passwords the box takes input
                                  // again only after its pause.
                                  if (Box()) s.Advance(60000);
                                  if (Box()) s.Press(VK_RETURN);
                                },
                                [](Session& s) {
                                  // The storm may stop with the dialog open or with only the saver
                                  // left. A key is pressed just in the second case, as in an open
                                  // dialog it would land in the password field.
                                  if (!Dialog()) s.Press('A');
                                },
                                [](Session& s) {
                                  s.Type("secret");
                                  s.Press(VK_RETURN);
                                }});
  EXPECT_TRUE(running);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(PasswordDialogTest, HelpKeyIsIgnoredByBothDialogs) {
  bool stayed = false;
  RunResult r = RunSaver("/s", {[](Session& s) { s.Press('A'); },
                                [](Session& s) {
                                  // Tracing starts once the dialog is open and runs until
                                  // TearDown, so the count checked after the run covers F1 in the
                                  // dialog and in the box.
                                  plat::test::TraceStart();
                                  s.Press(VK_F1);
                                },
                                [&](Session& s) {
                                  // The help key may neither close the dialog nor leave anything
                                  // in the field.
                                  stayed = Dialog() != 0 && ItemText(Dialog(), 107).empty();
                                  s.Press(VK_RETURN); // wrong: the box
                                },
                                [](Session& s) { s.Press(VK_F1); }, [](Session& s) { s.Press(VK_RETURN); },
                                [](Session& s) { s.Press('B'); },
                                [](Session& s) {
                                  s.Type("secret");
                                  s.Press(VK_RETURN);
                                }});
  EXPECT_TRUE(stayed);
  EXPECT_EQ(plat::test::TraceCount("WinHelp"), 0);
  EXPECT_TRUE(r.finished);
}

TEST_F(PasswordDialogTest, FailuresKeepTheSaverRunning) {
  for (const char* call : {"MakeProcInstance", "DialogBox"}) {
    // The number says which call fails. For MakeProcInstance the second call belongs to the
    // enter-password dialog and the third to the box; for DialogBox the first is already the
    // dialog.
    plat::test::FailCall(call, call[0] == 'M' ? 2 : 1); // the hook's instance is the first
    bool running = false;
    // The first key meets the failure: no dialog appears, but the saver must not take that as
    // leave to close. The second key comes after the failed call, gets a dialog and ends the saver
    // normally.
    RunResult r = RunSaver("/s", {[](Session& s) { s.Press('A'); },
                                  [&](Session&) { running = IsWindow(SaverWindow) && !CloseInProgress && !Dialog(); },
                                  [](Session& s) { s.Press('A'); },
                                  [](Session& s) {
                                    s.Type("secret");
                                    s.Press(VK_RETURN);
                                  }});
    // Cleared in every round so that the next call name starts without a fault left from this one.
    plat::test::ClearFaults();
    EXPECT_TRUE(running) << call;
    EXPECT_TRUE(r.finished) << call;
  }
  // Without the box's procedure instance the enter-password dialog ends as after the box.
  plat::test::FailCall("MakeProcInstance", 3);
  bool gone = false;
  RunSaver("/s", {[](Session& s) { s.Press('A'); },
                  [](Session& s) {
                    s.Type("bad");
                    s.Press(VK_RETURN);
                  },
                  [&](Session&) { gone = !Dialog() && !Box() && IsWindow(SaverWindow); }});
  EXPECT_TRUE(gone);
}

// Slow guessing: the first three wrong passwords behave as ever; from the fourth on, the
// incorrect-password box ignores every command for a pause of 1 s, doubling up to a minute.
TEST(InvalidBoxPause, DoublesFromTheFourthWrongPasswordUpToAMinute) {
  // From 4 on the expected pause is 1000 shifted left by wrong - 4: 9 gives 32000, and 10 would
  // give 64000 but is held at 60000. The rows 200 and 0xFFFF, the largest WORD, guard against a
  // shift that overflows to a short pause.
  const struct {
    WORD wrong;
    DWORD pause;
  } cases[] = {{0, 0},     {1, 0},      {3, 0},      {4, 1000},    {5, 2000},      {6, 4000},
               {9, 32000}, {10, 60000}, {11, 60000}, {200, 60000}, {0xFFFF, 60000}};
  for (const auto& c : cases) EXPECT_EQ(InvalidBoxPauseFor(c.wrong), c.pause) << c.wrong;
}

// While the box ignores input it shows that it does: OK is greyed (its text stays the system's),
// and OK is usable again, with the focus, once the pause is over. Boxes without a pause start as ever.
TEST_F(PasswordDialogTest, TheBoxGreysOkWhileItPauses) {
  // Opens the dialog, types and confirms within one step, so the box is up when the next step
  // begins.
  auto wrong = [](Session& s) {
    s.Press('A');
    s.Type("wrong");
    s.Press(VK_RETURN);
  };
  // The button is looked up at each call, since every wrong password brings a new box with a new
  // button.
  auto ok = [] { return GetDlgItem(Box(), IDOK); };
  std::vector<bool> enabledAtOnce;
  bool greyedLater = false, enabledAfter = false, focusOnOk = false, endedByEnter = false;
  std::string text;
  std::vector<Step> steps;
  // Three wrong passwords without a pause: OK is enabled straight away and Enter ends the box.
  for (int i = 0; i < 3; ++i) {
    steps.push_back(wrong);
    steps.push_back([&](Session& s) {
      enabledAtOnce.push_back(IsWindowEnabled(ok()) != 0);
      s.Press(VK_RETURN);
    });
  }
  steps.push_back(wrong); // the fourth: a pause of 1 s
  steps.push_back([&](Session& s) {
    enabledAtOnce.push_back(IsWindowEnabled(ok()) != 0);
    char buffer[16] = "";
    GetWindowText(ok(), buffer, sizeof buffer);
    text = buffer;
    // 900 ms leave the pause of 1000 ms unfinished, so OK must still be grey in the next step; the
    // further 200 ms there bring the total to 1100.
    s.Advance(900);
  });
  steps.push_back([&](Session& s) {
    greyedLater = Box() && !IsWindowEnabled(ok());
    s.Advance(200);
  });
  steps.push_back([&](Session& s) {
    enabledAfter = Box() && IsWindowEnabled(ok());
    focusOnOk = Box() && GetFocus() == ok();
    s.Press(VK_RETURN);
  });
  steps.push_back([&](Session& s) {
    endedByEnter = !Box();
    s.Press('A');
    s.Type("secret");
    s.Press(VK_RETURN);
  });
  RunResult r = RunSaver("/s", steps);
  EXPECT_EQ(enabledAtOnce, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(text, "OK");
  EXPECT_TRUE(greyedLater);
  EXPECT_TRUE(enabledAfter);
  EXPECT_TRUE(focusOnOk);
  EXPECT_TRUE(endedByEnter);
  EXPECT_TRUE(r.finished);
}

// A saver started again under the lock's guardian goes on with the count it was handed: after
// three wrong passwords before the restart, the next wrong one pauses the box for a second, and
// each change of the count is told (to the guardian).
TEST_F(PasswordDialogTest, TheCountHandedOverGoesOn) {
  std::vector<unsigned> told;
  bool endedAtOnce = true, heldAfter999 = false, endedAfter1000 = false;
  std::vector<Step> steps;
  // The count starts at 3, and the callback records every later change in told.
  steps.push_back([&](Session&) { plat::SeedWrongPasswordCount(3, [&](unsigned n) { told.push_back(n); }); });
  steps.push_back([&](Session& s) {
    s.Press('A');
    s.Type("wrong");
    s.Press(VK_RETURN);
    ASSERT_TRUE(Box());
    s.Press(VK_RETURN);
    endedAtOnce = !Box();
    // Time stops 1 ms short of the pause, then moves on by exactly that 1 ms, which fixes the end
    // of the pause at 1000 ms.
    s.Advance(999);
    s.Press(VK_RETURN);
    heldAfter999 = Box() != 0;
    s.Advance(1);
    s.Press(VK_RETURN);
    endedAfter1000 = !Box();
  });
  steps.push_back([&](Session& s) {
    s.Press('A');
    s.Type("secret");
    s.Press(VK_RETURN);
  });
  RunResult r = RunSaver("/s", steps);
  EXPECT_FALSE(endedAtOnce) << "the fourth wrong password in a row, counting those handed over";
  EXPECT_TRUE(heldAfter999);
  EXPECT_TRUE(endedAfter1000);
  // The wrong password takes the count from 3 to 4 and the right one sets it to 0. Seeding itself
  // is not reported.
  EXPECT_EQ(told, (std::vector<unsigned>{4, 0}));
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(PasswordDialogTest, FromTheFourthWrongPasswordTheBoxTakesNoInputForAWhile) {
  auto wrong = [](Session& s) {
    s.Press('A');
    s.Type("wrong");
    s.Press(VK_RETURN);
  };
  std::vector<bool> endedAtOnce; // the box gone after one Enter, no time passing
  // One Enter with no time passing: it ends a box without a pause and does nothing to a pausing
  // one.
  auto enterOnBox = [&](Session& s) {
    ASSERT_TRUE(Box());
    s.Press(VK_RETURN);
    endedAtOnce.push_back(!Box());
  };
  bool heldAfter999 = false, heldAfterEscape = false, endedAfter1000 = false, heldAfter1999 = false,
       endedAfter2000 = false;
  // Starts at 99 so that the 0 expected at the end can only come from the read after the run.
  WORD wrongBeforeRight = 0, wrongAfterRight = 99;
  std::vector<Step> steps;
  for (int i = 0; i < 3; ++i) {
    steps.push_back(wrong);
    steps.push_back(enterOnBox);
  }
  steps.push_back(wrong); // the fourth: 1 s
  steps.push_back(enterOnBox);
  steps.push_back([&](Session& s) {
    s.Advance(999);
    // An ignored Enter or Escape must not start the pause afresh: 1 ms later the box can be ended,
    // although both keys were pressed at 999 ms.
    s.Press(VK_RETURN);
    heldAfter999 = Box() != 0;
    s.Press(VK_ESCAPE);
    heldAfterEscape = Box() != 0;
    s.Advance(1);
    s.Press(VK_RETURN);
    endedAfter1000 = !Box();
  });
  steps.push_back(wrong); // the fifth: 2 s
  steps.push_back([&](Session& s) {
    // The count carried on after the fourth box was closed, so this pause is twice as long: held
    // at 1999 ms, ended at 2000.
    s.Advance(1999);
    s.Press(VK_RETURN);
    heldAfter1999 = Box() != 0;
    s.Advance(1);
    s.Press(VK_RETURN);
    endedAfter2000 = !Box();
  });
  steps.push_back([&](Session& s) {
    // Read before the right password is typed, because that sets the count back to 0.
    wrongBeforeRight = WrongInARow;
    s.Press('A');
    s.Type("secret");
    s.Press(VK_RETURN);
  });
  RunResult r = RunSaver("/s", steps);
  wrongAfterRight = WrongInARow;
  EXPECT_EQ(endedAtOnce, (std::vector<bool>{true, true, true, false}));
  EXPECT_TRUE(heldAfter999);
  EXPECT_TRUE(heldAfterEscape);
  EXPECT_TRUE(endedAfter1000);
  EXPECT_TRUE(heldAfter1999);
  EXPECT_TRUE(endedAfter2000);
  EXPECT_EQ(wrongBeforeRight, 5);
  EXPECT_EQ(wrongAfterRight, 0); // the right password resets the count
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0);
}

} // namespace
