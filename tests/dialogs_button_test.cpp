// Buttons in a dialog: check boxes toggled by the mouse and by Space (the automatic kind by
// itself, the plain kind by its parent), clicks that need the press and the release inside, the
// button states and styles, group boxes letting the mouse through, disabled buttons.
#include "tests/dialogs_fixture.h"

namespace dlgtest {
namespace {

// Plays mouse and keyboard input into a dialog built from a template, then checks both the
// controls' state and the clicks that reached the dialog procedure. SetUp prepares the template
// and a handler, and Box runs the dialog while the steps play. Input sent by one step is normally
// checked in a later one, because the dialog's loop has to process it in between. End(0) closes
// the dialog, after which the logged ids are compared in order.
enum : WORD { kAuto = 100, kPlain = 101, kPush = 102, kGroup = 103, kInGroup = 104, kOff = 105 };

class ButtonTest : public DialogTest {
protected:
  // The base setup comes first because it starts the platform and makes the host window. The
  // template must be added before the first Box call, since the module's resource list is built
  // once, at registration.
  void SetUp() override {
    DialogTest::SetUp();
    module_.Add(
        1, Template("Buttons", 10, 10, 200, 110, WS_VISIBLE,
                    {
                        dlgtest::Item("button", "&Automatic", kAuto, BS_AUTOCHECKBOX | WS_TABSTOP, 8, 6, 80, 12),
                        dlgtest::Item("button", "&Plain", kPlain, BS_CHECKBOX | WS_TABSTOP, 8, 20, 80, 12),
                        dlgtest::Item("button", "P&ush", kPush, BS_PUSHBUTTON | WS_TABSTOP, 100, 6, 50, 14),
                        dlgtest::Item("button", "Group", kGroup, BS_GROUPBOX, 4, 40, 120, 40),
                        dlgtest::Item("button", "&Inside", kInGroup, BS_AUTOCHECKBOX | WS_TABSTOP, 10, 54, 80, 12),
                        dlgtest::Item("button", "Off", kOff, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 130, 40, 50, 14),
                        dlgtest::Item("button", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 130, 80, 50, 14),
                    }));
    // The parent toggles the plain check box, as the configuration dialog does.
    Handle([](HWND d, UINT m, WPARAM w, LPARAM) -> BOOL {
      // The control's id is the whole of wParam here; the notification code travels in lParam.
      if (m == WM_COMMAND && w == kPlain) CheckDlgButton(d, kPlain, !IsDlgButtonChecked(d, kPlain));
      return m == WM_INITDIALOG;
    });
  }
  UINT Checked(short id) const { return IsDlgButtonChecked(dialog_, id); }
  // The position is looked up when the step runs, not when it is built: the step list is made
  // before the dialog exists, so dialog_ is not yet set.
  Step ClickOn(short id) {
    return [this, id](Session& s) {
      POINT c = Centre(Item(id));
      s.ClickAt(c.x, c.y);
    };
  }
};

TEST_F(ButtonTest, CheckBoxesByClickAndSpace) {
  Box(1, {
             ClickOn(kAuto),
             [this](Session&) {
               EXPECT_EQ(Checked(kAuto), 1u);
               EXPECT_EQ(GetFocus(), Item(kAuto)) << "a click gives the focus";
             },
             ClickOn(kPlain),
             [this](Session& s) {
               EXPECT_EQ(Checked(kPlain), 1u) << "toggled by the parent";
               // Space goes to the control with the focus, and the last click left that on the
               // plain check box.
               SetFocus(Item(kAuto));
               s.Press(VK_SPACE);
             },
             [this](Session& s) {
               EXPECT_EQ(Checked(kAuto), 0u);
               SetFocus(Item(kPlain));
               s.Press(VK_SPACE);
             },
             [this](Session&) { EXPECT_EQ(Checked(kPlain), 0u); },
             End(0),
         });
  // Mouse and Space both arrive as BN_CLICKED, so each box appears twice, in the order used.
  EXPECT_EQ(ClickedIds(), (std::vector<WORD>{kAuto, kPlain, kAuto, kPlain}));
}

TEST_F(ButtonTest, PlainCheckBoxDoesNotToggleItself) {
  // Replaces the handler from SetUp before the dialog opens, so nobody toggles the box. The click
  // is still logged, because the fixture records commands before calling the handler.
  Handle([](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; });
  Box(1, {ClickOn(kPlain), [this](Session&) { EXPECT_EQ(Checked(kPlain), 0u); }, End(0)});
  EXPECT_EQ(ClickedIds(), (std::vector<WORD>{kPlain}));
}

TEST_F(ButtonTest, PressAndReleaseMustBothBeInside) {
  Box(1, {
             [this](Session& s) {
               POINT c = Centre(Item(kPush));
               s.MoveTo(c.x, c.y);
               s.Button(1, true);
             },
             [this](Session& s) {
               // Bit 0x0004 of the button state is the highlight, which follows the pointer while
               // the mouse button is held.
               EXPECT_TRUE(SendMessage(Item(kPush), BM_GETSTATE, 0, 0) & 0x0004) << "drawn pressed";
               s.MoveBy(0, 60); // out of the button: it pops up
             },
             [this](Session& s) {
               EXPECT_FALSE(SendMessage(Item(kPush), BM_GETSTATE, 0, 0) & 0x0004);
               s.Button(1, false); // released outside: no click
             },
             [this](Session& s) {
               EXPECT_TRUE(ClickedIds().empty());
               POINT c = Centre(Item(kPush));
               s.MoveTo(c.x, c.y);
               s.Button(1, true);
               s.MoveBy(0, 60);
               s.MoveBy(0, -60); // back in before the release: a click
               s.Button(1, false);
             },
             ClickOn(kOff), // disabled: nothing
             End(0),
         });
  // The one click comes from the second press; the release outside and the disabled button add
  // nothing.
  EXPECT_EQ(ClickedIds(), (std::vector<WORD>{kPush}));
}

// The group covers x 4 to 124 and y 40 to 80 in dialog units, and the check box lies wholly within
// it. The clicked point is therefore in both rectangles, and the check box gets the click only if
// the group passes it on.
TEST_F(ButtonTest, GroupBoxLetsTheMouseThrough) {
  Box(1, {ClickOn(kInGroup), [this](Session&) { EXPECT_EQ(Checked(kInGroup), 1u); }, End(0)});
  EXPECT_EQ(ClickedIds(), (std::vector<WORD>{kInGroup}));
}

TEST_F(ButtonTest, StatesAndStyles) {
  Box(1, {
             [this](Session&) {
               HWND b = Item(kAuto);
               SendMessage(b, BM_SETCHECK, 1, 0);
               EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), 1);
               SendMessage(b, BM_SETSTATE, 1, 0);
               // The low two bits hold the check state and 0x0004 the highlight, so 1 + 4 gives 5.
               EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0) & 0x0007, 0x0005) << "checked and highlighted";
               SendMessage(b, BM_SETSTATE, 0, 0);
               SetFocus(b);
               // The mask keeps highlight (4) and focus (8); with the highlight just cleared, 8
               // alone remains.
               EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0) & 0x000C, 0x0008) << "focused";
               EXPECT_EQ(SendMessage(Item(kPush), BM_GETCHECK, 0, 0), 0) << "push buttons have no check";
               EXPECT_EQ(SendMessage(Item(kPush), WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
               SendMessage(Item(kPush), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
               // The low four bits of the style hold the button's kind, which BM_SETSTYLE changes
               // in place. The dialog code must follow it, as that is how the dialog manager
               // recognises the default button.
               EXPECT_EQ(GetWindowLong(Item(kPush), GWL_STYLE) & 0x0F, BS_DEFPUSHBUTTON);
               EXPECT_EQ(SendMessage(Item(kPush), WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
               EXPECT_EQ(SendMessage(Item(kGroup), WM_GETDLGCODE, 0, 0), DLGC_STATIC);
               CheckDlgButton(dialog_, kPlain, 1);
               EXPECT_EQ(IsDlgButtonChecked(dialog_, kPlain), 1u);
               EXPECT_EQ(IsDlgButtonChecked(dialog_, 999), 0u) << "no such control";
             },
             End(0),
         });
}

TEST_F(ButtonTest, UnsupportedStylesAreRefused) {
  for (DWORD style : {0x08L /* BS_USERBUTTON */, 0x0BL /* BS_OWNERDRAW */}) {
    // Needs no dialog: the host window serves as parent, and a refused style must yield a null
    // handle.
    HWND b = CreateWindow("button", "x", WS_CHILD | WS_VISIBLE | style, 0, 0, 40, 14, host_, 0, 0, nullptr);
    EXPECT_EQ(b, 0) << style;
  }
}

} // namespace
} // namespace dlgtest
