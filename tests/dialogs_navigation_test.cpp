// Moving about a dialog with the keyboard: Tab and Shift+Tab over the tab stops (skipping disabled
// and hidden controls), arrows within a group, Enter for the default push button, Escape for
// IDCANCEL, mnemonics on labels and buttons, and how WM_COMMAND is packed.
#include "tests/dialogs_fixture.h"

namespace dlgtest {
namespace {

enum : WORD {
  kNameLabel = 100,
  kName = 101,
  kOffLabel = 102,
  kOff = 103,
  kCheck = 104,
  kRadio1 = 105,
  kRadio2 = 106,
  kRadio3 = 107,
  kApply = 108,
  kHidden = 109,
  kRadioOff = 110
};

class NavigationTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    module_.Add(
        1000,
        Template("Navigation", 10, 10, 200, 120, WS_VISIBLE,
                 {
                     dlgtest::Item("static", "&Name:", kNameLabel, WS_GROUP, 4, 4, 40, 10),
                     dlgtest::Item("edit", "", kName, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 50, 4, 80, 12),
                     dlgtest::Item("static", "&Disabled:", kOffLabel, WS_GROUP | WS_DISABLED, 4, 20, 40, 10),
                     dlgtest::Item("edit", "", kOff, WS_BORDER | WS_TABSTOP | WS_DISABLED, 50, 20, 80, 12),
                     dlgtest::Item("button", "&Check", kCheck, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 4, 36, 60, 12),
                     dlgtest::Item("button", "Radio &1", kRadio1, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 4, 50, 60,
                                   12),
                     dlgtest::Item("button", "Radio &2", kRadio2, BS_AUTORADIOBUTTON, 4, 62, 60, 12),
                     dlgtest::Item("button", "Radio &X", kRadioOff, BS_AUTORADIOBUTTON | WS_DISABLED, 4, 74, 60, 12),
                     dlgtest::Item("button", "Radio &3", kRadio3, BS_AUTORADIOBUTTON, 4, 86, 60, 12),
                     dlgtest::Item("button", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 140, 4, 50, 14),
                     dlgtest::Item("button", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 140, 22, 50, 14),
                     dlgtest::Item("button", "&Apply", kApply, BS_PUSHBUTTON | WS_TABSTOP, 140, 40, 50, 14),
                     dlgtest::Item("button", "Hidden", kHidden, BS_PUSHBUTTON | WS_TABSTOP, 140, 58, 50, 14),
                 }));
  }
  // The dialog with a procedure that gives the focus to the first tab stop and otherwise only
  // logs; the hidden button is hidden before the user sees the dialog.
  short Run(std::vector<Step> steps) {
    Handle([](HWND d, UINT m, WPARAM, LPARAM) -> BOOL {
      if (m == WM_INITDIALOG) {
        ShowWindow(GetDlgItem(d, kHidden), SW_HIDE);
        return TRUE;
      }
      return FALSE;
    });
    return Box(1000, std::move(steps));
  }
  Step Expect(short id, const char* why) {
    return [this, id, why](Session&) { EXPECT_EQ(GetFocus(), Item(id)) << why; };
  }
};

TEST_F(NavigationTest, TabAndShiftTabSkipDisabledAndHiddenControls) {
  std::vector<Step> steps{Expect(kName, "the first tab stop")};
  // Forward over the whole ring, then backward over it.
  const short forward[] = {kCheck, kRadio1, IDOK, IDCANCEL, kApply, kName, kCheck};
  for (short id : forward) {
    steps.push_back([](Session& s) { s.Press(VK_TAB); });
    steps.push_back(Expect(id, "after Tab"));
  }
  const short backward[] = {kName, kApply, IDCANCEL, IDOK, kRadio1};
  for (short id : backward) {
    steps.push_back([](Session& s) {
      s.Key(VK_SHIFT, true);
      s.Press(VK_TAB);
      s.Key(VK_SHIFT, false);
    });
    steps.push_back(Expect(id, "after Shift+Tab"));
  }
  steps.push_back(End(7));
  EXPECT_EQ(Run(steps), 7);
  EXPECT_TRUE(Clicks().empty()) << "Tab clicks nothing";
}

TEST_F(NavigationTest, ArrowsMoveWithinTheGroupAndCheckAutoRadioButtons) {
  short result = Run({
      [this](Session& s) {
        SetFocus(Item(kRadio1));
        s.Press(VK_DOWN);
      },
      [this](Session& s) {
        EXPECT_EQ(GetFocus(), Item(kRadio2));
        EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadio2), 1u);
        SavePng("dialogs_navigation_radio", s);
        s.Press(VK_DOWN); // over the disabled one
      },
      [this](Session& s) {
        EXPECT_EQ(GetFocus(), Item(kRadio3));
        EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadio3), 1u);
        EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadio2), 0u) << "one radio button of a group is checked";
        s.Press(VK_DOWN); // wraps to the group's first
      },
      [this](Session& s) {
        EXPECT_EQ(GetFocus(), Item(kRadio1));
        s.Press(VK_UP);
      },
      [this](Session& s) {
        EXPECT_EQ(GetFocus(), Item(kRadio3));
        SetFocus(Item(IDOK));
        s.Press(VK_RIGHT); // OK, Cancel, Apply and the hidden button are one group
      },
      [this](Session&) { EXPECT_EQ(GetFocus(), Item(IDCANCEL)); },
      End(1),
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(GetNextDlgGroupItem(0, 0, FALSE), 0);
}

TEST_F(NavigationTest, EnterPressesTheDefaultButtonAndEscapeCancels) {
  Run({
      [](Session& s) { s.Press(VK_RETURN); }, // in the edit field: the default button, OK
      [](Session& s) { s.Press(VK_ESCAPE); },
      [this](Session& s) {
        SetFocus(Item(kApply)); // a focused push button is the one Enter presses
        s.Press(VK_RETURN);
      },
      [this](Session& s) {
        SetFocus(Item(kName));
        SendMessage(dialog_, DM_SETDEFID, IDCANCEL, 0);
        s.Press(VK_RETURN);
      },
      [this](Session& s) {
        EnableWindow(Item(IDCANCEL), FALSE); // a disabled default button: Enter does nothing
        s.Press(VK_RETURN);
      },
      End(0),
  });
  for (const Command& c : Clicks()) EXPECT_NE(c.control, 0);
  EXPECT_EQ(ClickedIds(), (std::vector<WORD>{IDOK, IDCANCEL, kApply, IDCANCEL}));
}

TEST_F(NavigationTest, CommandsCarryTheControlHandleInTheLowWord) {
  HWND ok = 0, cancel = 0;
  Run({
      [&](Session& s) {
        ok = Item(IDOK);
        cancel = Item(IDCANCEL);
        s.Press(VK_RETURN);
        s.Press(VK_ESCAPE);
      },
      End(0),
  });
  const std::vector<Command> expected{{IDOK, ok, BN_CLICKED}, {IDCANCEL, cancel, BN_CLICKED}};
  EXPECT_EQ(Clicks(), expected);
}

TEST_F(NavigationTest, DefaultIdMovesTheHeavyFrame) {
  Run({
      [this](Session&) {
        auto type = [this](short id) { return GetWindowLong(Item(id), GWL_STYLE) & 0x0F; };
        EXPECT_EQ(HIWORD(SendMessage(dialog_, DM_GETDEFID, 0, 0)), DC_HASDEFID);
        EXPECT_EQ(LOWORD(SendMessage(dialog_, DM_GETDEFID, 0, 0)), IDOK) << "the template's default push button";
        SendMessage(dialog_, DM_SETDEFID, IDCANCEL, 0);
        EXPECT_EQ(LOWORD(SendMessage(dialog_, DM_GETDEFID, 0, 0)), IDCANCEL);
        EXPECT_EQ(type(IDCANCEL), BS_DEFPUSHBUTTON);
        EXPECT_EQ(type(IDOK), BS_PUSHBUTTON);
        // A push button with the focus shows as the default while it has it.
        SetFocus(Item(kApply));
        EXPECT_EQ(type(kApply), BS_DEFPUSHBUTTON);
        EXPECT_EQ(type(IDCANCEL), BS_PUSHBUTTON);
        SetFocus(Item(kName));
        EXPECT_EQ(type(kApply), BS_PUSHBUTTON);
        EXPECT_EQ(type(IDCANCEL), BS_DEFPUSHBUTTON);
      },
      End(0),
  });
}

TEST_F(NavigationTest, MnemonicsOnLabelsAndButtons) {
  Run({
      [this](Session& s) {
        SetFocus(Item(IDOK));
        s.Key(VK_MENU, true);
        s.Press('N'); // the label's mnemonic: the field after it
        s.Key(VK_MENU, false);
      },
      [this](Session& s) {
        EXPECT_EQ(GetFocus(), Item(kName));
        s.Type("c"); // a field takes characters: no mnemonic
      },
      [this](Session& s) {
        EXPECT_EQ(GetFocus(), Item(kName));
        char text[8];
        GetDlgItemText(dialog_, kName, text, sizeof text);
        EXPECT_STREQ(text, "c");
        s.Key(VK_MENU, true);
        s.Press('D'); // a disabled label's mnemonic does nothing
        s.Key(VK_MENU, false);
      },
      [this](Session& s) {
        EXPECT_EQ(GetFocus(), Item(kName));
        SetFocus(Item(IDOK));
        s.Type("c"); // a button takes no characters: the check box's mnemonic
      },
      [this](Session& s) {
        EXPECT_EQ(GetFocus(), Item(kCheck));
        EXPECT_EQ(IsDlgButtonChecked(dialog_, kCheck), 1u);
        s.Key(VK_MENU, true);
        s.Press('A'); // a push button's mnemonic clicks it
        s.Key(VK_MENU, false);
      },
      [this](Session& s) {
        s.Type("3"); // a radio button's mnemonic checks and focuses it
      },
      [this](Session& s) {
        EXPECT_EQ(GetFocus(), Item(kRadio3));
        EXPECT_EQ(IsDlgButtonChecked(dialog_, kRadio3), 1u);
        s.Key(VK_MENU, true);
        s.Press('O'); // "OK" has no '&': no mnemonic
        s.Key(VK_MENU, false);
      },
      [this](Session&) { EXPECT_EQ(GetFocus(), Item(kRadio3)); },
      End(0),
  });
  EXPECT_EQ(ClickedIds(), (std::vector<WORD>{kCheck, kApply, kRadio3}));
}

TEST_F(NavigationTest, DialogWithoutControlsThatTakeTheFocusStillGetsItsKeys) {
  module_.Add(1001, Template("Labels only", 10, 10, 120, 40, WS_VISIBLE,
                             {dlgtest::Item("static", "Nothing to focus", kNameLabel, 0, 4, 4, 100, 10)}));
  Handle([](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; });
  HWND focus = 0;
  Box(1001, {[&](Session& s) {
               focus = GetFocus();
               s.Press(VK_RETURN);
               s.Press(VK_ESCAPE);
             },
             End(0)});
  EXPECT_EQ(focus, dialog_) << "the dialog itself holds the focus";
  // No such buttons: the commands come with no control.
  EXPECT_EQ(Clicks(), (std::vector<Command>{{IDOK, 0, BN_CLICKED}, {IDCANCEL, 0, BN_CLICKED}}));
}

TEST_F(NavigationTest, NextDialogControlMessage) {
  Run({
      [this](Session&) {
        SendMessage(dialog_, WM_NEXTDLGCTL, Item(IDCANCEL), 1); // a given control
        EXPECT_EQ(GetFocus(), Item(IDCANCEL));
        SendMessage(dialog_, WM_NEXTDLGCTL, 0, 0); // the next tab stop
        EXPECT_EQ(GetFocus(), Item(kApply));
        SendMessage(dialog_, WM_NEXTDLGCTL, 1, 0); // the previous one
        EXPECT_EQ(GetFocus(), Item(IDCANCEL));
        EXPECT_EQ(GetNextDlgTabItem(dialog_, Item(kApply), FALSE), Item(kName));
        EXPECT_EQ(GetNextDlgTabItem(dialog_, 0, TRUE), Item(kApply));
        EXPECT_EQ(GetNextDlgTabItem(dialog_, host_, FALSE), 0) << "not one of the dialog's controls";
      },
      End(0),
  });
}

} // namespace
} // namespace dlgtest
