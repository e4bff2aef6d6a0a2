// What the dialogs look like, on the saver's own templates: the white client area, push buttons
// with their rounded black outline, bevel and the default one's heavier frame, check boxes with
// an X, the group box's frame broken by its title, white fields with a black border, disabled
// text in grey, and the stock icon. Each dialog is also written to a PNG for looking at.
#include "tests/dialogs_fixture.h"

namespace dlgtest {
namespace {

// The tests run the program's own dialog templates, put their controls into a chosen state during
// WM_INITDIALOG and then read single screen pixels against these four colours. Saver wraps Run and
// counts the steps, so a dialog that ends early cannot skip its checks unnoticed. Screen gives a
// control's rectangle in the screen coordinates that Session's Pixel takes. Most steps save a
// picture first and then test pixels at small offsets from a control's edges.
constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kFace = 0xC0C0C0, kShadow = 0x808080;

class LookTest : public DialogTest {
protected:
  // Runs one of the saver's templates; every step must have run (the last one ends the dialog).
  void Saver(WORD id, std::vector<Step> steps) {
    // Read before the vector is moved into Run, after which its size could no longer be relied on.
    const std::size_t count = steps.size();
    std::size_t ran = 0;
    // Each step is moved into a wrapper that counts it and then calls it. The wrapper refers to
    // the local ran, which works because the steps run inside the Run call below.
    for (Step& step : steps)
      step = [inner = std::move(step), &ran](Session& s) {
        ++ran;
        inner(s);
      };
    // 0 is the value that End(0) passes on; a dialog that cannot be made would give -1.
    EXPECT_EQ(Run(id, std::move(steps)), 0) << "template " << id;
    EXPECT_EQ(ran, count) << "template " << id;
  }
  // The templates come from the platform's own instance, not from module_. Instance and owner are
  // copied to locals so that the [=] lambda holds their values and does not need this.
  short Run(WORD id, std::vector<Step> steps) {
    HINSTANCE instance = platform_->Instance();
    HWND owner = host_;
    return RunModal([=] { return DialogBox(instance, MAKEINTRESOURCE(id), owner, TestDialogProc); }, std::move(steps));
  }
  // right and bottom lie one past the last pixel, so the last column is right - 1.
  static RECT Screen(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    return r;
  }
};

TEST_F(LookTest, ConfigurationDialog) {
  // The state is set during WM_INITDIALOG, so the pixels read in the first step already show a
  // checked 103 and a disabled 101.
  Handle([](HWND d, UINT m, WPARAM, LPARAM) -> BOOL {
    if (m == WM_INITDIALOG) {
      CheckDlgButton(d, 103, 1);
      EnableWindow(GetDlgItem(d, 101), FALSE);
    }
    return m == WM_INITDIALOG;
  });
  Saver(2003, {[this](Session& s) {
                 SavePng("dialogs_look_config", s);
                 RECT client;
                 GetClientRect(dialog_, &client);
                 POINT o{0, 0};
                 ClientToScreen(dialog_, &o);
                 EXPECT_EQ(s.Pixel(static_cast<short>(o.x + 2), static_cast<short>(o.y + 2)), kWhite) << "client area";

                 // OK: the default push button, a two-pixel outline with rounded-off corners.
                 RECT ok = Screen(Item(IDOK));
                 EXPECT_EQ(s.Pixel(ok.left, ok.top), kWhite) << "corner rounded off";
                 EXPECT_EQ(s.Pixel(static_cast<short>(ok.left + 1), ok.top), kBlack);
                 EXPECT_EQ(s.Pixel(static_cast<short>(ok.left + 1), static_cast<short>(ok.top + 1)), kBlack);
                 // The outline takes offsets 0 and 1, so the bevel starts at 2. On the far side
                 // right - 1 and right - 2 are outline and right - 3 is the bevel's shadow. Offset
                 // 4 is past the bevel, on the button's face.
                 EXPECT_EQ(s.Pixel(static_cast<short>(ok.left + 2), static_cast<short>(ok.top + 2)), kWhite) << "bevel";
                 EXPECT_EQ(s.Pixel(static_cast<short>(ok.right - 3), static_cast<short>(ok.bottom - 3)), kShadow);
                 EXPECT_EQ(s.Pixel(static_cast<short>(ok.left + 4), static_cast<short>(ok.top + 4)), kFace);
                 // Cancel: an ordinary push button, one pixel of outline.
                 RECT cancel = Screen(Item(IDCANCEL));
                 EXPECT_EQ(s.Pixel(cancel.left, cancel.top), kWhite);
                 EXPECT_EQ(s.Pixel(cancel.left, static_cast<short>(cancel.top + 1)), kBlack);
                 // One pixel in, the bevel has already begun, where the default button is still
                 // black. This offset is what tells the two kinds of button apart.
                 EXPECT_EQ(s.Pixel(static_cast<short>(cancel.left + 1), static_cast<short>(cancel.top + 1)), kWhite);

                 // The checked box: a 13 x 13 square, black frame, white inside, an X.
                 RECT cb = Screen(Item(103));
                 // The square sits at the control's left edge and is centred vertically: in a
                 // control 17 pixels high it starts (17 - 13) / 2 = 2 pixels below the top.
                 const short bx = cb.left, by = static_cast<short>(cb.top + ((cb.bottom - cb.top) - 13) / 2);
                 // Walks the top row and the left and right columns; offset 12 is the last of the
                 // 13 pixels.
                 for (short i = 0; i < 13; ++i) {
                   EXPECT_EQ(s.Pixel(static_cast<short>(bx + i), by), kBlack);
                   EXPECT_EQ(s.Pixel(bx, static_cast<short>(by + i)), kBlack);
                   EXPECT_EQ(s.Pixel(static_cast<short>(bx + 12), static_cast<short>(by + i)), kBlack);
                 }
                 // (6, 6) is the centre, where the two strokes cross, and (3, 3) lies on one of
                 // them. (6, 2) lies between the upper arms and must stay white, so a box filled
                 // solid would fail.
                 EXPECT_EQ(s.Pixel(static_cast<short>(bx + 6), static_cast<short>(by + 6)), kBlack) << "the X";
                 EXPECT_EQ(s.Pixel(static_cast<short>(bx + 3), static_cast<short>(by + 3)), kBlack);
                 EXPECT_EQ(s.Pixel(static_cast<short>(bx + 6), static_cast<short>(by + 2)), kWhite);
                 // The unchecked one is empty inside.
                 RECT pb = Screen(Item(100));
                 const short py = static_cast<short>(pb.top + ((pb.bottom - pb.top) - 13) / 2);
                 EXPECT_EQ(s.Pixel(static_cast<short>(pb.left + 6), static_cast<short>(py + 6)), kWhite);

                 // The group box: a line frame whose top line the title interrupts.
                 HWND group = 0;
                 // The low four bits of a button's style hold its kind, so the other style bits
                 // are masked off before the comparison.
                 for (HWND c = GetWindow(dialog_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                   if ((GetWindowLong(c, GWL_STYLE) & 0x0F) == BS_GROUPBOX) group = c;
                 // An ASSERT returns from this step alone; the End(0) step after it still closes
                 // the dialog.
                 ASSERT_NE(group, 0);
                 RECT g = Screen(group);
                 const short mid = static_cast<short>((g.top + g.bottom) / 2);
                 EXPECT_EQ(s.Pixel(g.left, mid), kBlack);
                 EXPECT_EQ(s.Pixel(static_cast<short>(g.right - 1), mid), kBlack);
                 EXPECT_EQ(s.Pixel(static_cast<short>(g.left + 1), mid), kWhite);
                 // Scans downwards one column inside the right side line, where the first black
                 // pixel belongs to the top line. If none is found above the middle, lineY stays
                 // -1 and the ASSERT below fails.
                 int lineY = -1;
                 for (short y = g.top; y < mid && lineY < 0; ++y)
                   if (s.Pixel(static_cast<short>(g.right - 2), y) == kBlack) lineY = y;
                 ASSERT_GT(lineY, g.top) << "the top line sits at half the title's height";
                 int gaps = 0;
                 // Counts the pixels along the top line that are not black; an unbroken line would
                 // give 0.
                 for (short x = g.left; x < g.right; ++x) gaps += s.Pixel(x, static_cast<short>(lineY)) != kBlack;
                 EXPECT_GT(gaps, 10) << "the title breaks the line";

                 // Disabled text is grey.
                 RECT set = Screen(Item(101));
                 int grey = 0, black = 0;
                 // The margin of 3 pixels leaves out the outline and the bevel, which are black
                 // and shadow grey themselves and would spoil both counts.
                 for (short y = static_cast<short>(set.top + 3); y < set.bottom - 3; ++y)
                   for (short x = static_cast<short>(set.left + 3); x < set.right - 3; ++x) {
                     grey += s.Pixel(x, y) == kShadow;
                     black += s.Pixel(x, y) == kBlack;
                   }
                 EXPECT_GT(grey, 20);
                 EXPECT_EQ(black, 0);
               },
               End(0)});
}

TEST_F(LookTest, ChangePasswordAndEnterPasswordDialogs) {
  // The default id moves to Cancel before OK is disabled. The handler returns FALSE so that its
  // own choice of focus, field 105, stays; a nonzero result would put the focus on the first tab
  // stop and the typing below might go elsewhere.
  Handle([](HWND d, UINT m, WPARAM, LPARAM) -> BOOL {
    if (m != WM_INITDIALOG) return FALSE;
    EnableWindow(GetDlgItem(d, 104), FALSE);
    EnableWindow(GetDlgItem(d, 100), FALSE);
    SendMessage(d, DM_SETDEFID, IDCANCEL, 0);
    EnableWindow(GetDlgItem(d, IDOK), FALSE);
    SetFocus(GetDlgItem(d, 105));
    return FALSE;
  });
  // The keys get a step of their own, so the loop can handle them before the next step reads the
  // pixels.
  Saver(2000, {[](Session& s) { s.Type("abc"); },
               [this](Session& s) {
                 SavePng("dialogs_look_change_password", s);
                 RECT f = Screen(Item(105));
                 // The row halfway down the field crosses both side borders. The three typed
                 // characters start at the left, which leaves right - 3 free of text.
                 const short my = static_cast<short>((f.top + f.bottom) / 2);
                 EXPECT_EQ(s.Pixel(f.left, my), kBlack) << "the field's border";
                 EXPECT_EQ(s.Pixel(static_cast<short>(f.right - 1), my), kBlack);
                 EXPECT_EQ(s.Pixel(static_cast<short>(f.right - 3), my), kWhite) << "a white field";
                 RECT cancel = Screen(Item(IDCANCEL));
                 // Black one pixel in means the two-pixel outline; an ordinary button has its
                 // white bevel there.
                 EXPECT_EQ(s.Pixel(static_cast<short>(cancel.left + 1), static_cast<short>(cancel.top + 1)), kBlack)
                     << "Cancel is the default button";
               },
               End(0)});

  // A new handler for the next template. It returns TRUE, so the focus goes to the first tab stop,
  // which is checked below as 107.
  Handle([](HWND d, UINT m, WPARAM, LPARAM) -> BOOL {
    if (m != WM_INITDIALOG) return FALSE;
    SendDlgItemMessage(d, 108, STM_SETICON, LoadIcon(0, IDI_EXCLAMATION), 0);
    SetWindowText(d, "Zub");
    return TRUE;
  });
  Saver(2001, {[this](Session& s) {
                 SavePng("dialogs_look_enter_password", s);
                 RECT icon = Screen(Item(108));
                 // Counts the pixels of the 32 x 32 square, 1024 in all, that differ from the
                 // white background.
                 int colours = 0;
                 for (short y = icon.top; y < icon.top + 32; ++y)
                   for (short x = icon.left; x < icon.left + 32; ++x) colours += s.Pixel(x, y) != kWhite;
                 EXPECT_GT(colours, 100) << "the exclamation icon";
                 EXPECT_EQ(icon.right - icon.left, GetSystemMetrics(SM_CXICON))
                     << "an icon control has the icon's size, whatever the template says";
                 // The text beside the icon is looked up by the id -1.
                 RECT text = Screen(GetDlgItem(dialog_, -1));
                 EXPECT_LE(icon.right, text.left) << "so it does not reach over the text beside it";
                 EXPECT_EQ(GetFocus(), Item(107));
               },
               End(0)});

  Handle([](HWND d, UINT m, WPARAM, LPARAM) -> BOOL {
    if (m != WM_INITDIALOG) return FALSE;
    SendDlgItemMessage(d, 108, STM_SETICON, LoadIcon(0, IDI_HAND), 0);
    return TRUE;
  });
  Saver(2002, {[this](Session& s) {
                 SavePng("dialogs_look_incorrect_password", s);
                 RECT icon = Screen(Item(108));
                 EXPECT_EQ(icon.right - icon.left, GetSystemMetrics(SM_CXICON)) << "a 0 x 0 icon takes the icon's size";
                 EXPECT_EQ(icon.bottom - icon.top, GetSystemMetrics(SM_CYICON));
               },
               End(0)});
}

TEST_F(LookTest, FocusRectangleAndPressedButton) {
  Handle([](HWND, UINT m, WPARAM, LPARAM) -> BOOL { return m == WM_INITDIALOG; });
  // The mouse button goes down in the first step and stays down, so the second step sees the
  // button sunk.
  Saver(2003, {[this](Session& s) {
                 SetFocus(Item(IDCANCEL));
                 POINT c = Centre(Item(IDCANCEL));
                 s.MoveTo(c.x, c.y);
                 s.Button(1, true);
               },
               [this](Session& s) {
                 SavePng("dialogs_look_pressed", s);
                 RECT b = Screen(Item(IDCANCEL));
                 // Offset 2 is where a raised default button shows its white bevel.
                 EXPECT_EQ(s.Pixel(static_cast<short>(b.left + 2), static_cast<short>(b.top + 2)), kShadow)
                     << "sunk: a shadow along the top and left";
                 int dots = 0;
                 for (short x = b.left; x < b.right; ++x)
                   for (short y = b.top; y < b.bottom; ++y) dots += s.Pixel(x, y) == kBlack;
                 EXPECT_GT(dots, 0);
                 s.MoveBy(0, 200); // release outside: no click
                 s.Button(1, false);
               },
               End(0)});
  // commands_ is still empty, so neither the press nor the release outside the button gave a
  // command.
  EXPECT_TRUE(commands_.empty());
}

} // namespace
} // namespace dlgtest
