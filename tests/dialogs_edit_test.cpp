// The single-line edit control inside a dialog: the editing keys, Shift selection, the length
// limit and EN_MAXTEXT, password fields (masked on screen, nothing to copy), the width limit of a
// field without ES_AUTOHSCROLL, the caret and selection as pixels, and its notifications.
#include <string>

#include "tests/dialogs_fixture.h"

namespace dlgtest {
namespace {

// Types, clicks and sends messages to three edit fields in a dialog, then checks their text,
// selection, notifications and screen pixels. The plain field is the first tab stop and the
// handler accepts the default focus, so tests can type at once. Steps build on the text, caret and
// focus left by earlier ones, so their order matters. Painted results and queued input are checked
// in a step after the one that caused them. Notifications come from the fixture's command log,
// which tests clear when earlier entries would spoil a count.
enum : WORD { kPlain = 101, kPassword = 102, kNarrow = 103 };

class EditTest : public DialogTest {
protected:
  // The plain and password fields have the same size, which the pixel comparison of the two relies
  // on. The narrow field has neither scrolling nor masking, so its width limits the text.
  void SetUp() override {
    DialogTest::SetUp();
    module_.Add(1,
                Template("Edit", 10, 10, 200, 90, WS_VISIBLE,
                         {
                             dlgtest::Item("edit", "", kPlain, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 10, 6, 100, 12),
                             dlgtest::Item("edit", "", kPassword, WS_BORDER | WS_TABSTOP | ES_PASSWORD, 10, 24, 100, 12),
                             dlgtest::Item("edit", "", kNarrow, WS_BORDER | WS_TABSTOP, 10, 42, 30, 12),
                             dlgtest::Item("button", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 130, 6, 50, 14),
                         }));
    Handle([](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; });
  }
  std::string Text(short id) const {
    // Large enough for the default limit of 30000 characters plus the terminator. The buffer is
    // shared between calls, but each call returns its own string.
    static char buffer[32000];
    GetDlgItemText(dialog_, id, buffer, sizeof buffer);
    return buffer;
  }
  // EM_GETSEL packs the start in the low word and the end in the high word: a selection from 0 to
  // 2 comes back as 0x00020000. Equal numbers mean a bare caret.
  std::pair<int, int> Sel(short id) const {
    LRESULT r = SendDlgItemMessage(dialog_, id, EM_GETSEL, 0, 0);
    return {LOWORD(r), HIWORD(r)};
  }
  // Shift, if asked for, stays down across all the keys, so the selection grows with each one. The
  // keys are captured by value because the step runs later.
  static Step Keys(std::vector<BYTE> keys, bool shift = false) {
    return [keys, shift](Session& s) {
      if (shift) s.Key(VK_SHIFT, true);
      for (BYTE k : keys) s.Press(k);
      if (shift) s.Key(VK_SHIFT, false);
    };
  }
  // Counts over the whole log since it was last cleared.
  int Notifications(WORD id, WORD code) const {
    int n = 0;
    for (const Command& c : commands_) n += c.id == id && c.code == code;
    return n;
  }
};

TEST_F(EditTest, EditingKeysAndShiftSelection) {
  Box(1, {
             [](Session& s) { s.Type("hello"); },
             [this](Session&) {
               EXPECT_EQ(Text(kPlain), "hello");
               EXPECT_EQ(Sel(kPlain), std::make_pair(5, 5));
             },
             Keys({VK_HOME, VK_DELETE}),
             [this](Session&) {
               // Delete at position 0 removes the "h" ahead of the caret, which stays where it is.
               EXPECT_EQ(Text(kPlain), "ello");
               EXPECT_EQ(Sel(kPlain), std::make_pair(0, 0));
             },
             Keys({VK_END, VK_BACK}),
             [this](Session&) { EXPECT_EQ(Text(kPlain), "ell"); },
             Keys({VK_LEFT, VK_LEFT}),
             [](Session& s) { s.Type("X"); },
             [this](Session&) {
               // Two Lefts take the caret from 3 to 1, so the X lands after the "e" and the caret
               // ends at 2.
               EXPECT_EQ(Text(kPlain), "eXll");
               EXPECT_EQ(Sel(kPlain), std::make_pair(2, 2));
             },
             Keys({VK_HOME}, true),
             [this](Session&) { EXPECT_EQ(Sel(kPlain), std::make_pair(0, 2)); },
             [](Session& s) { s.Type("Y"); }, // replaces the selection
             [this](Session&) {
               // "eX" was selected, so Y takes the place of both. From caret 1, Shift with two
               // Rights then selects "ll" for Delete.
               EXPECT_EQ(Text(kPlain), "Yll");
               EXPECT_EQ(Sel(kPlain), std::make_pair(1, 1));
             },
             Keys({VK_RIGHT, VK_RIGHT}, true),
             Keys({VK_DELETE}),
             [this](Session&) { EXPECT_EQ(Text(kPlain), "Y"); },
             Keys({VK_HOME}),
             Keys({VK_END}, true),
             Keys({VK_BACK}),
             [this](Session&) { EXPECT_EQ(Text(kPlain), ""); },
             End(0),
         });
}

TEST_F(EditTest, TenThousandCharactersLeaveExactlyTheLimit) {
  Box(1, {
             [this](Session& s) {
               // The default limit is 30000.
               SendDlgItemMessage(dialog_, kPlain, WM_SETTEXT, 0,
                                  reinterpret_cast<LPARAM>(std::string(29998, 'p').c_str()));
               // Moves the caret to the end, since setting the text leaves it at 0.
               SendDlgItemMessage(dialog_, kPlain, EM_SETSEL, 0, MAKELPARAM(29998, 29998));
               s.Type("12345");
             },
             [this](Session&) {
               // There is room for 30000 - 29998 = 2 characters, so "345" is refused.
               EXPECT_EQ(Text(kPlain), std::string(29998, 'p') + "12");
               SetDlgItemText(dialog_, kPlain, "");
               SendDlgItemMessage(dialog_, kPlain, EM_LIMITTEXT, 20, 0);
               // Drops the notifications of the first half, so the counts below cover just the
               // 10000 typed characters.
               commands_.clear();
             },
             [](Session& s) { s.Type(std::string(10000, 'k')); },
             [this](Session&) {
               EXPECT_EQ(Text(kPlain), std::string(20, 'k'));
               // One EN_CHANGE for each accepted character and one EN_MAXTEXT for each refused
               // one: 20 and 9980.
               EXPECT_EQ(Notifications(kPlain, EN_CHANGE), 20);
               EXPECT_EQ(Notifications(kPlain, EN_MAXTEXT), 10000 - 20);
             },
             End(0),
         });
}

TEST_F(EditTest, PasswordFieldShowsStarsAndGivesNothingToCopy) {
  Box(1, {
             [](Session& s) { s.Type("***"); }, // a plain field showing what the password field must show
             [](Session& s) { s.Press(VK_TAB); },
             [](Session& s) { s.Type("abc"); },
             [this](Session&) { SetFocus(GetDlgItem(dialog_, IDOK)); },
             [this](Session& s) {
               // Runs with the focus on OK, so no caret in either field can upset the comparison.
               EXPECT_EQ(Text(kPassword), "abc") << "the text itself is the typed one";
               RECT plain, masked;
               GetWindowRect(GetDlgItem(dialog_, kPlain), &plain);
               GetWindowRect(GetDlgItem(dialog_, kPassword), &masked);
               int ink = 0, differ = 0;
               for (int y = 0; y < plain.bottom - plain.top; ++y)
                 for (int x = 0; x < plain.right - plain.left; ++x) {
                   std::uint32_t a = s.Pixel(static_cast<short>(plain.left + x), static_cast<short>(plain.top + y));
                   std::uint32_t b = s.Pixel(static_cast<short>(masked.left + x), static_cast<short>(masked.top + y));
                   differ += a != b;
                   // Counts black pixels at least two in from each edge, leaving out the border.
                   // Without this count, two blank fields would also compare as equal.
                   ink += x > 1 && x < plain.right - plain.left - 2 && y > 1 && y < plain.bottom - plain.top - 2 &&
                          a == 0x000000;
                 }
               EXPECT_GT(ink, 6) << "the stars are drawn";
               EXPECT_EQ(differ, 0) << "the password field looks like a field showing ***";
               SavePng("dialogs_edit_password", s);
             },
             // Copy from the plain field works; from the password field, nothing is copied.
             [this](Session& s) {
               SetFocus(GetDlgItem(dialog_, kPlain));
               // The end 0xFFFF lies beyond the text, so everything is selected. The copied "***"
               // then serves as a marker on the clipboard.
               SendDlgItemMessage(dialog_, kPlain, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
               s.Key(VK_CONTROL, true);
               s.Press('C');
               s.Key(VK_CONTROL, false);
             },
             [this](Session& s) {
               SetFocus(GetDlgItem(dialog_, kPassword));
               SendDlgItemMessage(dialog_, kPassword, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
               // Tries Ctrl+C, Ctrl+Insert and WM_COPY in turn; a copy by any of them would
               // replace the marker.
               s.Key(VK_CONTROL, true);
               s.Press('C');
               s.Press(VK_INSERT);
               s.Key(VK_CONTROL, false);
               SendDlgItemMessage(dialog_, kPassword, WM_COPY, 0, 0);
             },
             [this](Session& s) {
               SetFocus(GetDlgItem(dialog_, kNarrow));
               // Shift+Insert pastes into the unmasked field, which shows what the clipboard
               // really holds.
               s.Key(VK_SHIFT, true);
               s.Press(VK_INSERT);
               s.Key(VK_SHIFT, false);
             },
             [this](Session&) { EXPECT_EQ(Text(kNarrow), "***") << "the password was not copied"; },
             End(0),
         });
}

TEST_F(EditTest, FieldWithoutAutoScrollStopsAtItsWidth) {
  Box(1, {
             [this](Session& s) {
               SetFocus(GetDlgItem(dialog_, kNarrow));
               s.Type(std::string(60, 'W'));
             },
             [this](Session&) {
               // How many letters fit depends on the font, so only the bounds are checked: some,
               // but fewer than 60.
               std::size_t n = Text(kNarrow).size();
               EXPECT_GT(n, 0u);
               EXPECT_LT(n, 60u) << "the text may not grow wider than the field";
               EXPECT_GE(Notifications(kNarrow, EN_MAXTEXT), 1);
             },
             End(0),
         });
}

TEST_F(EditTest, FocusNotificationsAndChangeFromSetText) {
  Box(1, {
             [this](Session& s) {
               // Forgets what was logged while the dialog came up, so that the Tab alone is
               // measured.
               commands_.clear();
               s.Press(VK_TAB);
             },
             [this](Session&) {
               // An ASSERT, because the next lines index both entries. The field losing the focus
               // must report before the one gaining it.
               ASSERT_EQ(commands_.size(), 2u);
               EXPECT_EQ(commands_[0], (Command{kPlain, GetDlgItem(dialog_, kPlain), EN_KILLFOCUS}));
               EXPECT_EQ(commands_[1], (Command{kPassword, GetDlgItem(dialog_, kPassword), EN_SETFOCUS}));
               commands_.clear();
               SetDlgItemText(dialog_, kNarrow, "set");
               // Checked in the same step: the notification is sent before SetDlgItemText returns.
               EXPECT_EQ(Notifications(kNarrow, EN_CHANGE), 1);
               EXPECT_EQ(Sel(kNarrow), std::make_pair(0, 0));
             },
             End(0),
         });
}

TEST_F(EditTest, CaretAndSelectionArePainted) {
  // Counts black pixels inside a field, two pixels in from each edge so that the border does not
  // count.
  auto blackInside = [this](Session& s, short id) {
    RECT r;
    GetWindowRect(GetDlgItem(dialog_, id), &r);
    int n = 0;
    for (short y = static_cast<short>(r.top + 2); y < r.bottom - 2; ++y)
      for (short x = static_cast<short>(r.left + 2); x < r.right - 2; ++x) n += s.Pixel(x, y) == 0x000000;
    return n;
  };
  int focusedEmpty = 0, unfocusedEmpty = 0, typed = 0, selected = 0;
  Box(1, {
             [&](Session& s) {
               // The field is empty and has the focus, so any black found is the caret; the
               // unfocused password field gives the baseline of zero.
               focusedEmpty = blackInside(s, kPlain); // the caret alone
               unfocusedEmpty = blackInside(s, kPassword);
               s.Type("mmm");
             },
             [&](Session& s) {
               typed = blackInside(s, kPlain);
               SendDlgItemMessage(dialog_, kPlain, EM_SETSEL, 0, MAKELPARAM(0, 3));
             },
             [&](Session& s) {
               // Measured one step after EM_SETSEL, so that the field has been repainted with all
               // three letters selected.
               selected = blackInside(s, kPlain);
               SavePng("dialogs_edit_selection", s);
             },
             End(0),
         });
  EXPECT_EQ(unfocusedEmpty, 0);
  EXPECT_GE(focusedEmpty, 6) << "a thin black bar the height of the text";
  EXPECT_LE(focusedEmpty, 20);
  EXPECT_GT(selected, typed) << "the selection is inverted: black behind white text";
}

TEST_F(EditTest, ClickPlacesTheCaret) {
  Box(1, {
             [this](Session& s) {
               SetDlgItemText(dialog_, kPlain, "abcdef");
               RECT r;
               GetWindowRect(GetDlgItem(dialog_, kPlain), &r);
               // Three pixels in from the right edge is well past the end of "abcdef", so the
               // caret goes after the last character, at 6.
               s.ClickAt(static_cast<short>(r.right - 3), static_cast<short>((r.top + r.bottom) / 2));
             },
             [this](Session& s) {
               EXPECT_EQ(Sel(kPlain), std::make_pair(6, 6));
               RECT r;
               GetWindowRect(GetDlgItem(dialog_, kPlain), &r);
               // One pixel in from the left edge lies before the first letter, which gives
               // position 0.
               s.ClickAt(static_cast<short>(r.left + 1), static_cast<short>((r.top + r.bottom) / 2));
             },
             [this](Session&) { EXPECT_EQ(Sel(kPlain), std::make_pair(0, 0)); },
             End(0),
         });
}

} // namespace
} // namespace dlgtest
