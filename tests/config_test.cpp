// The configuration dialog and the change-password dialog, driven by keys through the headless
// screen: the toggles, OK and Cancel, set and change mode with every message box, help, About.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bird/bird.h"
#include "password/password.h"
#include "platform/kernel/module.h"
#include "resources/zub.h"
#include "saver_fixture.h"

namespace {

using zubtest::RunSaver;
using plat::test::RunResult;
using plat::test::Session;
using plat::test::Step;
using zubtest::Encoded;
using zubtest::ItemText;

// Alt is held around the key so that it arrives as a dialog mnemonic, and released again so that
// the keys after it are plain ones.
void Alt(Session& s, BYTE key) {
  s.Key(VK_MENU, true);
  s.Press(key);
  s.Key(VK_MENU, false);
}

// "About..." has no mnemonic: it is clicked.
void ClickItem(Session& s, HWND dialog, short id) {
  RECT r;
  // The rectangle is in screen coordinates, as the click needs, and its centre is certain to lie
  // on the control.
  GetWindowRect(GetDlgItem(dialog, id), &r);
  s.ClickAt(static_cast<short>((r.left + r.right) / 2), static_cast<short>((r.top + r.bottom) / 2));
}

// The change-password dialog is the active window whose field 105 exists.
HWND ChangeDialog() {
  // With a message box or the configuration dialog in front there is no field 105, so the result
  // is 0. Tests use that both to find the dialog and to see that it has closed.
  HWND active = GetActiveWindow();
  return GetDlgItem(active, 105) ? active : 0;
}

// The texts come in the order the boxes were shown. They can still be read after TraceStop, which
// ends the recording but keeps the entries.
std::vector<std::string> MessageTexts() {
  std::vector<std::string> texts;
  for (const auto& e : plat::test::TraceOf("MessageBox")) texts.push_back(e.text);
  return texts;
}

// The temporary Windows directory is a member, made before SetUp and removed after TearDown, so it
// is present at both counts and does not disturb the comparison.
class ConfigTest : public testing::Test {
protected:
  void SetUp() override { before_ = plat::TakeCensus(); }
  void TearDown() override {
    plat::test::ClearFaults();
    plat::test::TraceStop();
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before_));
  }
  std::string Setting(const char* section, const char* key) {
    char value[64];
    // A bare file name is looked up in the Windows directory, here the temporary one. Values over
    // 63 characters would be cut.
    GetPrivateProfileString(section, key, "<none>", value, sizeof value, "control.ini");
    return value;
  }
  plat::Census before_;
  zubtest::TempWindir windir_;
};

TEST_F(ConfigTest, TogglesAndOkStoreBothSettings) {
  windir_.Write("; my settings\r\n[Screen Saver.Zub]\r\nPWProtected=0\r\n");
  // The flags start opposite to what is expected, so a step that did not run cannot pass for a
  // good result.
  bool setPasswordAtStart = true, afterTick = false, afterUntick = true;
  bool clearChecked = false, birdless = false;
  // A step sends keys and the following step looks at what they did. Three presses of Alt+P take
  // the password flag from 0 to 1, 0 and 1, so OK has to store 1.
  RunResult r = RunSaver("/c", {[&](Session& s) {
                                  HWND d = SaverWindow;
                                  setPasswordAtStart = IsWindowEnabled(GetDlgItem(d, 101));
                                  birdless = ConfigureMode == 1 && Bird == nullptr && !std::strcmp(SaverName, "Zub");
                                  Alt(s, 'P');
                                },
                                [&](Session& s) {
                                  afterTick = IsWindowEnabled(GetDlgItem(SaverWindow, 101));
                                  Alt(s, 'P');
                                },
                                [&](Session& s) {
                                  afterUntick = IsWindowEnabled(GetDlgItem(SaverWindow, 101));
                                  Alt(s, 'P');
                                  Alt(s, 'C');
                                },
                                [&](Session& s) {
                                  // ClearScreen is already 1 here, before OK: the click changes
                                  // the variable at once, and OK writes it to the file.
                                  clearChecked = IsDlgButtonChecked(SaverWindow, 103) && ClearScreen == 1;
                                  s.Press(VK_RETURN);
                                }});
  EXPECT_FALSE(setPasswordAtStart);
  EXPECT_TRUE(afterTick);
  EXPECT_FALSE(afterUntick);
  EXPECT_TRUE(clearChecked);
  EXPECT_TRUE(birdless);
  EXPECT_TRUE(r.finished);
  // Configuration ends with 1, after OK as well as after Cancel, while a run of the saver itself
  // ends with 0.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Setting("Screen Saver.Zub", "PWProtected"), "1");
  EXPECT_EQ(Setting("Screen Saver.Zub", "Clear"), "1");
  // rfind with start 0 can match just at the very beginning, so this asks whether the file still
  // starts with the comment line.
  EXPECT_EQ(windir_.Read().rfind("; my settings\r\n", 0), 0u) << "other lines stay";
}

// A stored flag shows ticked when it is not 0, and one click unticks it whatever it was: 2 and 65535
// (as another tool may leave them) toggle like 1.
TEST_F(ConfigTest, OneClickFlipsAFlagWhateverItsStoredValue) {
  // The stored text, whether the box must show a tick, and the text after one click and OK. 70000
  // does not fit in 16 bits, but what is left of it, 70000 - 65536 = 4464, is not 0, so it counts
  // as set either way.
  struct Case {
    const char* stored;
    bool ticked;
    const char* afterClick;
  } cases[] = {{"0", false, "1"}, {"1", true, "0"}, {"2", true, "0"}, {"65535", true, "0"}, {"70000", true, "0"}};
  for (const Case& c : cases) {
    // The same cases run for both check boxes: P is control 100 with key PWProtected, C is control
    // 103 with key Clear.
    for (BYTE mnemonic : {BYTE('P'), BYTE('C')}) {
      const char* key = mnemonic == 'P' ? "PWProtected" : "Clear";
      short id = mnemonic == 'P' ? 100 : 103;
      windir_.Write(std::string("[Screen Saver.Zub]\r\n") + key + "=" + c.stored + "\r\n");
      // Both start as the opposite of the expected value, so a step that is skipped makes the
      // comparison fail.
      bool shown = !c.ticked, clicked = c.ticked, setPassword = false;
      RunResult r = RunSaver("/c", {[&](Session& s) {
                                      shown = IsDlgButtonChecked(SaverWindow, id) != 0;
                                      Alt(s, mnemonic);
                                    },
                                    [&](Session& s) {
                                      clicked = IsDlgButtonChecked(SaverWindow, id) != 0;
                                      setPassword = IsWindowEnabled(GetDlgItem(SaverWindow, 101));
                                      s.Press(VK_RETURN);
                                    }});
      std::string what = std::string(key) + "=" + c.stored;
      EXPECT_EQ(shown, c.ticked) << what;
      EXPECT_EQ(clicked, !c.ticked) << what;
      // Set Password follows the password flag and not the Clear flag, so it is compared just for
      // P. After the click it must be enabled exactly when the box is ticked.
      if (mnemonic == 'P') {
        EXPECT_EQ(setPassword, !c.ticked) << what;
      }
      EXPECT_TRUE(r.finished) << what;
      EXPECT_EQ(Setting("Screen Saver.Zub", key), c.afterClick) << what;
    }
  }
}

TEST_F(ConfigTest, CancelStoresNothing) {
  windir_.Write("[Screen Saver.Zub]\r\nClear=1\r\n");
  std::string before = windir_.Read();
  // 0 is no key: it chooses closing the dialog through its system menu, which must behave like
  // Escape.
  for (BYTE end : {BYTE(VK_ESCAPE), BYTE(0)}) {
    RunResult r = RunSaver("/c", {[&](Session& s) {
                             Alt(s, 'P');
                             Alt(s, 'C');
                             if (end)
                               s.Press(end);
                             else
                               SendMessage(SaverWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
                           }});
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    // The whole file is compared, so even a rewrite with the same values in another layout would
    // fail.
    EXPECT_EQ(windir_.Read(), before);
  }
}

TEST_F(ConfigTest, SetModeStoresTheNewPasswordAtOnce) {
  // The flag has to be 1 for Set Password to be enabled. No password is stored, which is what
  // makes the dialog open in set mode with the old password disabled.
  windir_.Write("[Screen Saver.Zub]\r\nPWProtected=1\r\n");
  struct {
    bool oldDisabled, focusNew, okDisabled, cancelDefault, okAfterTyping, okDefault, okAfterEmptying;
    bool focusOnOk;
  } seen{};
  RunResult r = RunSaver("/c", {[](Session& s) { Alt(s, 'S'); },
                                [&](Session& s) {
                                  HWND d = ChangeDialog();
                                  // If the dialog did not open, this leaves the step with
                                  // everything in seen still false, and the checks after the run
                                  // fail.
                                  ASSERT_TRUE(d);
                                  seen.oldDisabled = !IsWindowEnabled(GetDlgItem(d, 104)) &&
                                                     !IsWindowEnabled(GetDlgItem(d, 100));
                                  seen.focusNew = GetFocus() == GetDlgItem(d, 105);
                                  seen.okDisabled = !IsWindowEnabled(GetDlgItem(d, IDOK));
                                  // DM_GETDEFID gives the id of the default button in its low
                                  // word; the high word is a marker and must be cut off.
                                  seen.cancelDefault = LOWORD(SendMessage(d, DM_GETDEFID, 0, 0)) == IDCANCEL;
                                  s.Type("a");
                                },
                                [&](Session& s) {
                                  HWND d = ChangeDialog();
                                  seen.okAfterTyping = IsWindowEnabled(GetDlgItem(d, IDOK));
                                  seen.okDefault = LOWORD(SendMessage(d, DM_GETDEFID, 0, 0)) == IDOK;
                                  // Deleting the one character has to disable OK again, so the
                                  // button follows the field's content and not just the first key
                                  // typed.
                                  s.Press(VK_BACK);
                                },
                                [&](Session& s) {
                                  seen.okAfterEmptying = IsWindowEnabled(GetDlgItem(ChangeDialog(), IDOK));
                                  // The two entries differ in case and are still accepted as
                                  // equal. What is stored in the end is the encoded upper-case
                                  // form.
                                  s.Type("new pass");
                                  s.Press(VK_TAB);
                                  s.Type("NEW PASS");
                                  s.Press(VK_RETURN);
                                },
                                [&](Session& s) {
                                  // With the inner dialog gone, the focus must be on OK of the
                                  // configuration dialog.
                                  seen.focusOnOk = !ChangeDialog() && GetFocus() == GetDlgItem(SaverWindow, IDOK);
                                  s.Press(VK_ESCAPE); // Cancel keeps the password
                                }});
  EXPECT_TRUE(seen.oldDisabled);
  EXPECT_TRUE(seen.focusNew);
  EXPECT_TRUE(seen.okDisabled);
  EXPECT_TRUE(seen.cancelDefault);
  EXPECT_TRUE(seen.okAfterTyping);
  EXPECT_TRUE(seen.okDefault);
  EXPECT_FALSE(seen.okAfterEmptying);
  EXPECT_TRUE(seen.focusOnOk);
  EXPECT_TRUE(r.finished);
  // The configuration dialog was cancelled, so the value can just have been written when the inner
  // dialog was closed with OK.
  EXPECT_EQ(Setting("ScreenSaver", "Password"), Encoded("NEW PASS"));
}

// OK that cannot store what it was given says so, naming the file and the reason, and the dialog
// stays open; nothing is stored, and the old password still stands.
struct StoreFailure {
  // The way the store is made to fail, and the sentence the message must end with for it. The name
  // also becomes the name of the test case.
  const char* what;
  bool readOnly; // else the platform's write fails as on a full disk
  const char* reason;
};

// Both dialogs are run for each way of failing, since both have to show the same message for the
// same cause.
class ConfigStoreFailureTest : public ConfigTest, public testing::WithParamInterface<StoreFailure> {};

TEST_P(ConfigStoreFailureTest, OkSaysSoAndTheDialogStays) {
  const StoreFailure& c = GetParam();
  const std::string ini = windir_.Path() + "/control.ini";
  const std::string expected = "The settings cannot be saved in " + ini + ".\n\n" + c.reason;
  // Called from inside the first step and not before the run, so the program starts with a file in
  // good order and meets the failure when it stores.
  auto spoil = [&] {
    if (c.readOnly)
      std::filesystem::permissions(ini, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    else
      plat::test::FailCall("WritePrivateProfileString");
  };
  windir_.Write("[Screen Saver.Zub]\r\nPWProtected=0\r\n");
  std::string before = windir_.Read();

  // The configuration dialog.
  bool boxUp = false, dialogStays = false;
  plat::test::TraceStart();
  RunResult r = RunSaver("/c", {[&](Session& s) {
                                  spoil();
                                  Alt(s, 'P');
                                  s.Press(VK_RETURN);
                                },
                                [&](Session& s) {
                                  // The window in front is another one while the dialog still
                                  // exists: that is the message box, and the next Enter dismisses
                                  // it.
                                  boxUp = GetActiveWindow() != SaverWindow && IsWindow(SaverWindow);
                                  s.Press(VK_RETURN);
                                },
                                [&](Session& s) {
                                  // The tick is still there too, so the user's choice is not lost
                                  // by the failed OK.
                                  dialogStays = GetActiveWindow() == SaverWindow &&
                                                IsDlgButtonChecked(SaverWindow, 100);
                                  // Another OK would fail again, so the run is ended with Cancel.
                                  s.Press(VK_ESCAPE);
                                }});
  EXPECT_TRUE(boxUp);
  EXPECT_TRUE(dialogStays);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{expected});
  plat::test::ClearFaults();
  EXPECT_EQ(windir_.Read(), before);

  // The change-password dialog: "abc" twice, OK.
  std::filesystem::permissions(ini, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // This needs the write permission given back just above, because the first half may have left
  // the file read-only. The flag is now 1 so that Alt+S can open the inner dialog.
  windir_.Write("[Screen Saver.Zub]\r\nPWProtected=1\r\n");
  before = windir_.Read();
  bool changeStays = false;
  std::string typed;
  // Starts the list of boxes anew: the check below expects the one message of this second run.
  plat::test::TraceStart();
  r = RunSaver("/c", {[&](Session& s) {
                        spoil();
                        Alt(s, 'S');
                      },
                      [](Session& s) {
                        s.Type("abc");
                        s.Press(VK_TAB);
                        s.Type("abc");
                        s.Press(VK_RETURN);
                      },
                      [](Session& s) { s.Press(VK_RETURN); }, // the message box
                      [&](Session& s) {
                        // Looked at after the box was dismissed: a dialog that had closed would
                        // leave the configuration window in front and give 0.
                        changeStays = ChangeDialog() != 0;
                        if (changeStays) typed = ItemText(ChangeDialog(), 105);
                        // Escape closes the inner dialog here, and the one in the last step closes
                        // the configuration dialog.
                        s.Press(VK_ESCAPE);
                      },
                      [](Session& s) { s.Press(VK_ESCAPE); }});
  EXPECT_TRUE(changeStays);
  EXPECT_EQ(typed, "abc") << "what was typed stays, to try OK again";
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{expected});
  plat::test::ClearFaults();
  EXPECT_EQ(windir_.Read(), before);
}

INSTANTIATE_TEST_SUITE_P(Ways, ConfigStoreFailureTest,
                         testing::Values(StoreFailure{"ReadOnly", true, "The file is read-only."},
                                         StoreFailure{"WriteFails", false, "The file cannot be written."}),
                         [](const auto& info) { return std::string(info.param.what); });

// While the new password is empty the default button is Cancel, so Enter closes the dialog as
// Cancel would.
TEST_F(ConfigTest, SetModeEnterCancelsWhileTheFieldIsEmpty) {
  windir_.Write("[Screen Saver.Zub]\r\nPWProtected=1\r\n");
  bool closed = false;
  RunSaver("/c", {[](Session& s) { Alt(s, 'S'); }, [](Session& s) { s.Press(VK_RETURN); },
                  [&](Session& s) {
                    closed = !ChangeDialog();
                    s.Press(VK_ESCAPE);
                  }});
  EXPECT_TRUE(closed);
  // The key is missing altogether; a stored empty password would read as an empty text instead.
  EXPECT_EQ(Setting("ScreenSaver", "Password"), "<none>");
}

TEST_F(ConfigTest, ChangeModeChecksTheOldPassword) {
  // The stored password opens the dialog in change mode: the old one is asked for first, and the
  // new fields wait until something is typed there.
  windir_.Write("[Screen Saver.Zub]\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=" + Encoded("old") + "\r\n");
  struct {
    bool focusOld, newDisabled, enabledByTyping, disabledByEmptying;
    std::vector<std::string> afterWrong, afterMismatch;
    bool focusAfterWrong, focusAfterMismatch;
  } seen{};
  // The three fields in order: old password, new password, and the new one retyped.
  auto fields = [](HWND d) { return std::vector<std::string>{ItemText(d, 104), ItemText(d, 105), ItemText(d, 106)}; };
  plat::test::TraceStart();
  RunResult r = RunSaver("/c", {[](Session& s) { Alt(s, 'S'); },
                                [&](Session& s) {
                                  HWND d = ChangeDialog();
                                  ASSERT_TRUE(d);
                                  seen.focusOld = GetFocus() == GetDlgItem(d, 104);
                                  seen.newDisabled = true;
                                  // The flag starts true and every control found enabled clears
                                  // it, so all four must be disabled for it to survive.
                                  for (short id : {105, 101, 106, 102})
                                    seen.newDisabled &= !IsWindowEnabled(GetDlgItem(d, id));
                                  s.Type("x");
                                },
                                [&](Session& s) {
                                  HWND d = ChangeDialog();
                                  seen.enabledByTyping = IsWindowEnabled(GetDlgItem(d, 105)) &&
                                                         IsWindowEnabled(GetDlgItem(d, 106));
                                  s.Press(VK_BACK);
                                },
                                [&](Session& s) {
                                  seen.disabledByEmptying = !IsWindowEnabled(GetDlgItem(ChangeDialog(), 105));
                                  // The new fields agree here, so the old password is the one
                                  // thing that can be refused.
                                  s.Type("wrong");
                                  s.Press(VK_TAB);
                                  s.Type("a");
                                  s.Press(VK_TAB);
                                  s.Type("a");
                                  s.Press(VK_RETURN); // wrong old password: message 1006
                                },
                                [](Session& s) { s.Press(VK_RETURN); }, // dismisses the message box
                                [&](Session& s) {
                                  HWND d = ChangeDialog();
                                  // A wrong old password empties all three fields and puts the
                                  // focus back on the first.
                                  seen.afterWrong = fields(d);
                                  seen.focusAfterWrong = GetFocus() == GetDlgItem(d, 104);
                                  s.Type("OLD"); // another case than when it was set
                                  s.Press(VK_TAB);
                                  s.Type("one");
                                  s.Press(VK_TAB);
                                  s.Type("two");
                                  s.Press(VK_RETURN); // mismatch: message 1004
                                },
                                [](Session& s) { s.Press(VK_RETURN); },
                                [&](Session& s) {
                                  HWND d = ChangeDialog();
                                  // A mismatch empties the two new fields but keeps the accepted
                                  // old password, so the user goes on from the new one.
                                  seen.afterMismatch = fields(d);
                                  seen.focusAfterMismatch = GetFocus() == GetDlgItem(d, 105);
                                  // Unlike set mode, change mode lets OK through with empty new
                                  // fields, which is how a password is removed.
                                  s.Press(VK_RETURN); // both new fields empty: stores the empty password
                                },
                                [](Session& s) { s.Press(VK_RETURN); }}); // OK of the configuration dialog
  plat::test::TraceStop();
  EXPECT_TRUE(seen.focusOld);
  EXPECT_TRUE(seen.newDisabled);
  EXPECT_TRUE(seen.enabledByTyping);
  EXPECT_TRUE(seen.disabledByEmptying);
  EXPECT_EQ(seen.afterWrong, (std::vector<std::string>{"", "", ""}));
  EXPECT_TRUE(seen.focusAfterWrong);
  EXPECT_EQ(seen.afterMismatch, (std::vector<std::string>{"OLD", "", ""}));
  EXPECT_TRUE(seen.focusAfterMismatch);
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{
                                "The value for Old Password is not correct.\n\nCheck your screen-saver password, and "
                                "then try again.",
                                "The values for New Password and Retype New Password do not match.\n\nTry again."}));
  auto boxes = plat::test::TraceOf("MessageBox");
  // An ASSERT, since the next line reads the first entry and would run past the end of an empty
  // list.
  ASSERT_EQ(boxes.size(), 2u);
  // The last argument is the style of the box, and its icon sits in the bits 0xF0.
  EXPECT_EQ(boxes[0].args.back() & 0xF0, MB_ICONHAND);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(Setting("ScreenSaver", "Password"), "") << "the empty password was stored";
}

// The help viewer comes to the front; the keys that follow go back to the dialog.
Step Refocus(HWND& dialog, BYTE key, BYTE modifier = 0) {
  // The handle is captured by reference because the list of steps is built before the dialog
  // exists. An earlier step fills the variable in, and this one reads it when it runs, so the
  // variable must outlive the run.
  return [&dialog, key, modifier](Session& s) {
    SetActiveWindow(dialog);
    // The key goes to the window with the focus, so it is set on the New Password field and not
    // just on the dialog. A modifier of 0 means none is held.
    SetFocus(GetDlgItem(dialog, 105));
    if (modifier) s.Key(modifier, true);
    s.Press(key);
    if (modifier) s.Key(modifier, false);
  };
}

TEST_F(ConfigTest, HelpFromTheChangePasswordDialog) {
  windir_.Write("[Screen Saver.Zub]\r\nPWProtected=1\r\n");
  HWND change = 0, again = 0;
  plat::test::TraceStart();
  RunSaver("/c", {[](Session& s) { Alt(s, 'S'); },
                  [&](Session& s) {
                    // Fills the handle that the following Refocus steps use; until this step it is
                    // 0.
                    change = ChangeDialog();
                    s.Press(VK_F1); // inside the New Password field
                  },
                  Refocus(change, VK_F1, VK_SHIFT), Refocus(change, VK_F1, VK_CONTROL),
                  Refocus(change, VK_F1, VK_MENU), // a system key: passed on, no help
                  Refocus(change, 'H', VK_MENU),   // the Help button
                  Refocus(change, VK_ESCAPE),
                  [](Session& s) {
                    SetActiveWindow(SaverWindow);
                    Alt(s, 'S'); // a later opening still quits that help
                  },
                  [&](Session&) { again = ChangeDialog(); }, Refocus(again, VK_ESCAPE),
                  [](Session& s) {
                    SetActiveWindow(SaverWindow);
                    s.Press(VK_F1); // the configuration dialog ignores help
                  },
                  [](Session& s) { s.Press(VK_ESCAPE); }});
  plat::test::TraceStop();
  std::vector<std::pair<long long, long long>> requests;
  // The trace entry has the WinHelp command in place 1 and its data in place 2.
  for (const auto& e : plat::test::TraceOf("WinHelp")) requests.push_back({e.args[1], e.args[2]});
  using P = std::pair<long long, long long>;
  // Four requests come from F1, Shift+F1, Ctrl+F1 and the Help button. The two quits come from
  // closing the dialog twice, the second time without help having been asked for in that opening.
  EXPECT_EQ(requests, (std::vector<P>{P{HELP_CONTEXT, 9000}, P{HELP_CONTEXT, 9000}, P{HELP_CONTEXT, 9000},
                                      P{HELP_CONTEXT, 9000}, P{HELP_QUIT, 0}, P{HELP_QUIT, 0}}));
  // No box at all means that none of the requests was reported as failed.
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(ConfigTest, HelpThatCannotStartSaysSo) {
  windir_.Write("[Screen Saver.Zub]\r\nPWProtected=1\r\n");
  HWND change = 0;
  plat::test::TraceStart();
  RunSaver("/c", {[](Session& s) { Alt(s, 'S'); },
                  [&](Session& s) {
                    change = ChangeDialog();
                    // This first request works, so closing the dialog would now tell help to quit;
                    // the failure in the next step has to undo that.
                    Alt(s, 'H');
                  },
                  [&](Session& s) {
                    plat::test::FailCall("WinHelp");
                    // Refocus makes a step, which is called here at once so that the fault is
                    // armed just before the key.
                    Refocus(change, 'H', VK_MENU)(s); // fails after a success: help is no longer told to quit
                  },
                  [](Session& s) { s.Press(VK_RETURN); }, // the message box
                  Refocus(change, VK_ESCAPE), [](Session& s) { s.Press(VK_ESCAPE); }});
  plat::test::TraceStop();
  auto boxes = plat::test::TraceOf("MessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Not enough memory to start Help.\n\nQuit one or more applications to increase "
                           "available memory, and then try again.");
  int quits = 0;
  // The comparison counts as 1 or 0, so the sum is the number of quit requests, among all calls
  // made in the run.
  for (const auto& e : plat::test::TraceOf("WinHelp")) quits += e.args[1] == HELP_QUIT;
  EXPECT_EQ(quits, 0);
}

TEST_F(ConfigTest, AboutBoxFromTheLibrary) {
  bool aboutShown = false, enabledAfter = false;
  RunResult r = RunSaver("/c", {[](Session& s) { ClickItem(s, SaverWindow, 104); },
                                [&](Session& s) {
                                  HWND about = GetActiveWindow();
                                  // The configuration window is disabled while the box is up,
                                  // which shows that the box is modal to it.
                                  aboutShown = about != SaverWindow && IsWindowEnabled(SaverWindow) == FALSE;
                                  s.Press(VK_RETURN);
                                },
                                [&](Session& s) {
                                  // With the library present the button can be used again, in
                                  // contrast to the run below.
                                  enabledAfter = IsWindowEnabled(GetDlgItem(SaverWindow, 104));
                                  s.Press(VK_ESCAPE);
                                }});
  EXPECT_TRUE(aboutShown);
  EXPECT_TRUE(enabledAfter);
  EXPECT_TRUE(r.finished);

  // Without the library the button greys on its first use.
  std::string folder = plat::ProgramLibraryFolder();
  std::string empty = windir_.Path() + "/nolibs";
  std::filesystem::create_directory(empty);
  // An existing but empty folder makes the search for the library fail without touching the real
  // one.
  plat::SetProgramLibraryFolder(empty);
  bool enabledAtStart = false, greyed = false;
  r = RunSaver("/c", {[&](Session& s) {
                        // The button is still enabled at the start, so the missing library is
                        // noticed at the click and not when the dialog opens.
                        enabledAtStart = IsWindowEnabled(GetDlgItem(SaverWindow, 104));
                        ClickItem(s, SaverWindow, 104);
                      },
                      [&](Session& s) {
                        // The configuration window must still be in front: the failed click opens
                        // no box.
                        greyed = !IsWindowEnabled(GetDlgItem(SaverWindow, 104)) && GetActiveWindow() == SaverWindow;
                        ClickItem(s, SaverWindow, IDCANCEL);
                      }});
  EXPECT_TRUE(enabledAtStart);
  EXPECT_TRUE(greyed);
  EXPECT_TRUE(r.finished);

  // The greyed button hands the focus on to the next control, and the keyboard keeps working:
  // Tab, Enter (OK, the default again), and, in a second run, Escape.
  for (BYTE end : {BYTE(VK_RETURN), BYTE(VK_ESCAPE)}) {
    // Written anew for both rounds without a PWProtected line, so that the result of the Enter
    // round cannot be taken for one of the Escape round.
    windir_.Write("[Screen Saver.Zub]\r\nClear=0\r\n");
    short focusAfterGrey = 0, focusAfterTab = 0;
    bool okIsDefault = false;
    r = RunSaver("/c", {[&](Session& s) { ClickItem(s, SaverWindow, 104); },
                        [&](Session& s) {
                          // A disabled control that kept the focus, or no focus at all, would
                          // leave the keyboard dead; 0 stands for no focus.
                          focusAfterGrey = GetFocus() ? GetDlgCtrlID(GetFocus()) : 0;
                          // Asks the dialog for its default id and the button for its own state,
                          // since the two are kept separately and could disagree.
                          okIsDefault = LOWORD(SendMessage(SaverWindow, DM_GETDEFID, 0, 0)) == IDOK &&
                                        (SendMessage(GetDlgItem(SaverWindow, IDOK), WM_GETDLGCODE, 0, 0) &
                                         DLGC_DEFPUSHBUTTON);
                          s.Press(VK_TAB);
                        },
                        [&](Session& s) {
                          focusAfterTab = GetFocus() ? GetDlgCtrlID(GetFocus()) : 0;
                          s.Press(VK_SPACE); // ticks Password Protected, where Tab went
                          s.Press(end);
                        }});
    EXPECT_EQ(focusAfterGrey, 103) << "the next control after About, round the dialog";
    EXPECT_TRUE(okIsDefault);
    EXPECT_EQ(focusAfterTab, 100);
    EXPECT_TRUE(r.finished) << (end == VK_RETURN ? "Enter" : "Escape") << " ends the dialog";
    // Enter stores the tick made with the space key; Escape leaves the key missing.
    EXPECT_EQ(Setting("Screen Saver.Zub", "PWProtected"), end == VK_RETURN ? "1" : "<none>");
  }
  plat::SetProgramLibraryFolder(folder);
}

TEST_F(ConfigTest, SetPasswordWithoutItsProcedureInstanceDoesNothing) {
  windir_.Write("[Screen Saver.Zub]\r\nPWProtected=1\r\n");
  bool nothing = false;
  RunSaver("/c", {[](Session& s) {
                    // Armed inside the step, when the configuration dialog is already up, so the
                    // failure hits the call made for the inner dialog.
                    plat::test::FailCall("MakeProcInstance", 1);
                    Alt(s, 'S');
                  },
                  [&](Session& s) {
                    // The configuration window stays in front and still takes keys, so the failed
                    // opening leaves a dialog that can be ended normally.
                    nothing = !ChangeDialog() && GetActiveWindow() == SaverWindow;
                    s.Press(VK_ESCAPE);
                  }});
  EXPECT_TRUE(nothing);
}

} // namespace
