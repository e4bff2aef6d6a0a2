// The dialog item calls on a live dialog: text in and out (cut to the buffer, always ended by a
// zero), numbers both ways with their translation flag, ids, messages to missing items, and the
// system font's base units.
#include <cstring>
#include <string>

#include "tests/dialogs_fixture.h"

namespace dlgtest {
namespace {

// The tests put up template 1, a static label beside an edit field, and make their item calls from
// a step that runs while the dialog is live; End(0) then closes it. SetUp adds the template and
// installs a procedure that answers nonzero to WM_INITDIALOG alone. The base units are checked
// after the dialog has closed, against metrics measured from the stock system font.
enum : WORD { kLabel = 100, kField = 101 };

class ItemsTest : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    module_.Add(1,
                Template("Items", 10, 10, 160, 60, WS_VISIBLE,
                         {
                             dlgtest::Item("static", "Label", kLabel, 0, 4, 4, 40, 10),
                             dlgtest::Item("edit", "", kField, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 50, 4, 80, 12),
                         }));
    Handle([](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; });
  }
};

TEST_F(ItemsTest, TextIsCutToTheBufferAndEndedByAZero) {
  Box(1, {[this](Session&) {
            for (short id : {kLabel, kField}) {
              SCOPED_TRACE(id);
              SetDlgItemText(dialog_, id, "abcdef");
              char buffer[8];
              // The filler makes untouched bytes visible. With size 4, "abc" and its zero take
              // buffer[0] to buffer[3], so buffer[4] must still be 'x'.
              std::memset(buffer, 'x', sizeof buffer);
              EXPECT_EQ(GetDlgItemText(dialog_, id, buffer, 4), 3);
              EXPECT_STREQ(buffer, "abc");
              EXPECT_EQ(buffer[4], 'x') << "nothing written past the size";
              // Eight bytes hold all six characters and the zero; the result counts the characters
              // without the zero.
              EXPECT_EQ(GetDlgItemText(dialog_, id, buffer, sizeof buffer), 6);
              EXPECT_STREQ(buffer, "abcdef");
              // Size 1 has room for the zero alone, so the count is 0 and the "abcdef" left from
              // before now reads as empty.
              EXPECT_EQ(GetDlgItemText(dialog_, id, buffer, 1), 0);
              EXPECT_STREQ(buffer, "");
            }
            // Filled beforehand, so an empty string afterwards proves that the call wrote a zero
            // even without an item.
            char missing[4] = "zzz";
            EXPECT_EQ(GetDlgItemText(dialog_, 999, missing, sizeof missing), 0);
            EXPECT_STREQ(missing, "") << "no such item: empty";
            EXPECT_EQ(SendDlgItemMessage(dialog_, 999, WM_GETTEXTLENGTH, 0, 0), 0);
          },
          End(0)});
}

TEST_F(ItemsTest, NumbersBothWays) {
  // The value is compared as a 16-bit pattern, so -5 is expected as 65531. The limits are 65535
  // unsigned and -32768 to 32767 signed; one past a limit gives 0 with the flag FALSE. Spaces
  // around the number are accepted, while trailing letters, a lone minus and empty text are not.
  struct Case {
    const char* text;
    BOOL isSigned;
    UINT value;
    BOOL translated;
  } cases[] = {
      {"123", FALSE, 123, TRUE},    {"  42  ", FALSE, 42, TRUE},   {"-5", TRUE, static_cast<UINT>(-5), TRUE},
      {"-5", FALSE, 0, FALSE},      {"65535", FALSE, 65535, TRUE}, {"65536", FALSE, 0, FALSE},
      {"32767", TRUE, 32767, TRUE}, {"32768", TRUE, 0, FALSE},     {"-32768", TRUE, static_cast<UINT>(-32768), TRUE},
      {"12a", FALSE, 0, FALSE},     {"", FALSE, 0, FALSE},         {"-", TRUE, 0, FALSE},
  };
  Box(1, {[&](Session&) {
            for (const Case& c : cases) {
              SCOPED_TRACE(c.text);
              SetDlgItemText(dialog_, kField, c.text);
              // 2 is neither TRUE nor FALSE, so the check also shows that the flag is written when
              // the translation fails.
              BOOL translated = 2;
              EXPECT_EQ(GetDlgItemInt(dialog_, kField, &translated, c.isSigned), c.value);
              EXPECT_EQ(translated, c.translated);
            }
            char text[16];
            // The same bits are written twice: read as signed they give "-7", read as unsigned
            // 65536 - 7 = 65529.
            SetDlgItemInt(dialog_, kField, static_cast<UINT>(-7), TRUE);
            GetDlgItemText(dialog_, kField, text, sizeof text);
            EXPECT_STREQ(text, "-7");
            SetDlgItemInt(dialog_, kField, static_cast<UINT>(-7), FALSE);
            GetDlgItemText(dialog_, kField, text, sizeof text);
            EXPECT_STREQ(text, "65529");
            // A null flag pointer is accepted, and a missing item reads as 0.
            EXPECT_EQ(GetDlgItemInt(dialog_, 999, nullptr, FALSE), 0u);
          },
          End(0)});
}

TEST_F(ItemsTest, IdsAndBaseUnits) {
  Box(1, {[this](Session&) {
            EXPECT_EQ(GetDlgCtrlID(Item(kField)), kField);
            EXPECT_EQ(GetDlgCtrlID(dialog_), 0) << "a top-level window has no control id";
            EXPECT_EQ(GetDlgCtrlID(0x7FF0), 0);
            EXPECT_EQ(GetDlgItem(dialog_, 999), 0);
            EXPECT_EQ(GetDlgItem(0x7FF0, kField), 0);
          },
          End(0)});
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  // The previous font goes back before the DC is deleted. The font itself is a stock object and is
  // not deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  EXPECT_EQ(GetDialogBaseUnits(), static_cast<DWORD>(MAKELONG(tm.tmAveCharWidth, tm.tmHeight)));
  // Horizontal units are quarters of the average character width and vertical units eighths of the
  // height, so 8 across is two widths and 16 down is two heights.
  RECT r{4, 8, 8, 16};
  MapDialogRect(0, &r); // no dialog: the system font's units
  EXPECT_EQ(r.right, 8 * tm.tmAveCharWidth / 4);
  EXPECT_EQ(r.bottom, 16 * tm.tmHeight / 8);
}

} // namespace
} // namespace dlgtest
