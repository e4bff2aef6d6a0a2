// Painting and the screen: update rectangles, erasing, what a window shows, composition, frames.
#include "tests/user_fixture.h"

#include "platform/user/user.h"

namespace usertest {
namespace {

// Drives windows through the Win16 calls and reads the result back from the headless screen, pixel
// by pixel. A typical test creates popups, calls Drain so that the pending paint and erase
// messages are handled before it draws, then draws or invalidates and compares pixels with a
// colour or with the desktop picture. Message order and counts come from the log that the probe
// window procedure fills. The base fixture compares a census from before and after each test, so
// the tests destroy their windows and give back their DCs and GDI objects.
class PaintTest : public UserTest {
protected:
  const plat::Surface& Desktop() { return backend().Desktop(); }
  std::uint32_t Screen(int x, int y) { return session().Pixel(static_cast<short>(x), static_cast<short>(y)); }
  // Right and bottom are exclusive: {100, 100, 150, 150} compares pixels 100 to 149 both ways. An
  // empty rectangle compares nothing and gives true.
  bool ScreenShowsDesktop(const plat::Rect& r) {
    const plat::Surface& s = session().Screen();
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (s.At(x, y) != Desktop().At(x, y)) return false;
    return true;
  }
  void FillClient(HWND w, COLORREF colour) {
    HDC dc = GetDC(w);
    RECT r;
    GetClientRect(w, &r);
    // The brush is passed to FillRect and never selected into the DC, so it can be deleted while
    // the DC is still held.
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
    ReleaseDC(w, dc);
  }
};

// Screen pixels are 0xRRGGBB, but a COLORREF keeps red in its low byte: RGB(255, 0, 0) is 0x0000FF
// and shows as kRed, 0xFF0000. Compare pixels with these constants, not with RGB().
constexpr std::uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kNavy = 0x000080, kBlack = 0, kGrey = 0xC0C0C0;

TEST_F(PaintTest, TheDesktopPictureIsNotUniform) {
  std::map<std::uint32_t, int> colours;
  const plat::Surface& d = Desktop();
  for (int y = 0; y < d.Height(); y += 3)
    for (int x = 0; x < d.Width(); x += 3) ++colours[d.At(x, y)];
  EXPECT_GE(colours.size(), 4u);
  EXPECT_EQ(d.At(600, 450), 0x008080u); // teal where no icon is
}

TEST_F(PaintTest, AWindowThatDoesNotEraseShowsWhatLayBeneath) {
  HWND w = Popup(0, 0, 200, 240); // the probe class has no brush: nothing erases
  Drain();
  EXPECT_EQ(Count(w, WM_ERASEBKGND), 1);
  EXPECT_TRUE(ScreenShowsDesktop({0, 0, 200, 240}));
  DestroyWindow(w);
}

TEST_F(PaintTest, AClassBrushErases) {
  HWND w = Popup(10, 10, 50, 50, WS_POPUP | WS_VISIBLE, 0, 0, "ProbeWhite");
  Drain();
  EXPECT_EQ(Screen(10, 10), kWhite);
  EXPECT_EQ(Screen(59, 59), kWhite);
  // The window starts at 10 and is 50 wide, so 59 is its last pixel and 60 the first outside.
  EXPECT_NE(Screen(60, 60), kWhite);
  DestroyWindow(w);
  EXPECT_TRUE(ScreenShowsDesktop({10, 10, 60, 60}));
}

TEST_F(PaintTest, CoveringWindowsDoNotGetItsPixels) {
  HWND under = Popup(0, 0, 100, 100);
  HWND over = Popup(50, 50, 100, 100, WS_POPUP | WS_VISIBLE, 0, 0, "ProbeWhite");
  Drain();
  FillClient(under, RGB(255, 0, 0));
  EXPECT_EQ(Screen(10, 10), kRed);
  EXPECT_EQ(Screen(75, 75), kWhite); // the covering window keeps its own picture
  EXPECT_EQ(Screen(120, 120), kWhite);
  ShowWindow(over, SW_HIDE);
  // Nothing draws red again after the hide, and the probe class has no brush, so this red can only
  // come from the fill made while the pixel was covered.
  EXPECT_EQ(Screen(75, 75), kRed); // it was drawn beneath all along
  EXPECT_TRUE(ScreenShowsDesktop({100, 100, 150, 150}));
  DestroyWindow(under);
  DestroyWindow(over);
}

TEST_F(PaintTest, ChildrenDrawIntoTheirParentsPictureClippedToThemselves) {
  HWND top = Popup(0, 0, 100, 100, WS_POPUP | WS_VISIBLE, 0, 0, "ProbeWhite");
  HWND child = Child(top, 10, 10, 20, 20);
  HWND clipped = Child(top, 90, 90, 30, 30); // reaches outside its parent
  Drain();
  FillClient(child, RGB(255, 0, 0));
  FillClient(clipped, RGB(255, 0, 0));
  EXPECT_EQ(Screen(10, 10), kRed);
  EXPECT_EQ(Screen(29, 29), kRed);
  EXPECT_EQ(Screen(30, 30), kWhite);
  // The child spans 90 to 119 but its parent ends at 100: 99 is the last pixel it may colour, and
  // from 100 on the desktop must show.
  EXPECT_EQ(Screen(99, 99), kRed);
  EXPECT_TRUE(ScreenShowsDesktop({100, 100, 120, 120}));
  DestroyWindow(top);
}

TEST_F(PaintTest, ParentsPaintBeforeTheirChildren) {
  HWND top = Popup(0, 0, 100, 100);
  HWND child = Child(top, 10, 10, 20, 20);
  Drain();
  // Creation already logged paint messages for both windows; without clearing them the count of
  // two below would fail.
  log.clear();
  InvalidateRect(top, nullptr, TRUE);
  Drain();
  std::vector<Entry> paints = Got(0, {WM_PAINT});
  ASSERT_EQ(paints.size(), 2u);
  EXPECT_EQ(paints[0].hwnd, top);
  EXPECT_EQ(paints[1].hwnd, child); // the parent's painting covered it
  DestroyWindow(top);
}

TEST_F(PaintTest, BeginPaintGivesTheUpdateAndErasesOnlyWhenAsked) {
  HWND w = Popup(0, 0, 100, 100);
  Drain();
  RECT r{10, 20, 30, 40};
  InvalidateRect(w, &r, FALSE);
  MSG m;
  // Taking WM_PAINT off the queue does not validate anything. The message is not dispatched, so
  // the update rectangle is still there for the BeginPaint call below.
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  ASSERT_EQ(m.message, WM_PAINT);
  log.clear();
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  EXPECT_NE(dc, 0);
  EXPECT_EQ(ps.rcPaint.left, 10);
  EXPECT_EQ(ps.rcPaint.bottom, 40);
  EXPECT_EQ(Count(w, WM_ERASEBKGND), 0);
  EndPaint(w, &ps);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE)); // validated
  InvalidateRect(w, &r, TRUE);
  // Validating the whole window also drops the erase just asked for, so the count of one below
  // belongs to the next InvalidateRect alone.
  ValidateRect(w, nullptr);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  InvalidateRect(w, nullptr, TRUE);
  // Sends WM_PAINT straight to the window procedure, whose default handling erases and validates,
  // so no message loop is needed here.
  UpdateWindow(w);
  EXPECT_EQ(Count(w, WM_ERASEBKGND), 1);
  EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  DestroyWindow(w);
}

TEST_F(PaintTest, DCsMustBeReleasedByTheirWindow) {
  HWND a = Popup(0, 0, 10, 10), b = Popup(20, 0, 10, 10);
  HDC dc = GetDC(a);
  ASSERT_NE(dc, 0);
  EXPECT_EQ(ReleaseDC(b, dc), 0);
  EXPECT_EQ(ReleaseDC(a, dc), 1);
  EXPECT_EQ(ReleaseDC(a, dc), 0);
  HDC screen = GetDC(0);
  ASSERT_NE(screen, 0);
  EXPECT_EQ(ReleaseDC(0, screen), 1);
  HDC whole = GetWindowDC(a);
  EXPECT_EQ(ReleaseDC(a, whole), 1);
  DestroyWindow(a);
  DestroyWindow(b);
}

// A DC taken and released every frame reuses its record's memory: a released DC must stay dead, and
// each new one draw on its own window.
TEST_F(PaintTest, ADCTakenWhereAReleasedOneWasDrawsOnItsOwnWindowAndTheReleasedOneIsDead) {
  HWND a = Popup(0, 0, 10, 10, WS_POPUP | WS_VISIBLE, 0, 0, "ProbeWhite");
  HWND b = Popup(20, 0, 10, 10, WS_POPUP | WS_VISIBLE, 0, 0, "ProbeWhite");
  Drain();
  HDC released = 0;
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(frame);
    HWND w = frame % 2 ? b : a;
    HDC dc = GetDC(w);
    ASSERT_NE(dc, 0);
    EXPECT_NE(dc, released);
    if (released) {
      EXPECT_EQ(ReleaseDC(a, released), 0);
      EXPECT_EQ(ReleaseDC(b, released), 0);
      EXPECT_EQ(SetPixel(released, 1, 1, RGB(0, 0, 128)), static_cast<COLORREF>(-1)) << "a released DC draws nothing";
    }
    // The frame number is the x offset, so each frame leaves its own mark: frame 3 draws in b at x
    // 3, which is screen x 23.
    SetPixel(dc, frame, 2, RGB(255, 0, 0));
    EXPECT_EQ(ReleaseDC(w, dc), 1);
    released = dc;
  }
  for (int frame = 0; frame < 6; ++frame) {
    EXPECT_EQ(Screen((frame % 2 ? 20 : 0) + frame, 2), kRed) << frame;
    // The same offset in the other window must still be white, which catches a DC that draws on
    // the window of the one before it.
    EXPECT_EQ(Screen((frame % 2 ? 0 : 20) + frame, 2), kWhite) << frame;
  }
  // Where the released DC's SetPixel would have landed in window a.
  EXPECT_EQ(Screen(1, 1), kWhite);
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST_F(PaintTest, DrawingOnTheScreenDCShowsOverWindows) {
  HWND w = Popup(0, 0, 100, 100, WS_POPUP | WS_VISIBLE, 0, 0, "ProbeWhite");
  Drain();
  HDC dc = GetDC(0);
  SetPixel(dc, 5, 5, RGB(255, 0, 0));
  ReleaseDC(0, dc);
  EXPECT_EQ(Screen(5, 5), kRed);
  InvalidateRect(w, nullptr, TRUE);
  Drain();
  EXPECT_EQ(Screen(5, 5), kWhite); // until the window paints there again
  DestroyWindow(w);
}

TEST_F(PaintTest, OnlyWhatChangedIsPresented) {
  // Covers the whole 640 x 480 screen from its origin, so client and screen coordinates are the
  // same below.
  HWND w = Popup(0, 0, 640, 480);
  BlackAfterAScreen(w, 100, 100, 67, 66);
  session().Screen();
  ASSERT_EQ(backend().Presents().size(), 1u);
  long area = 0;
  for (const plat::Rect& r : backend().Presents()[0]) area += static_cast<long>(r.Width()) * r.Height();
  EXPECT_EQ(area, 67L * 66L);
  // A sprite's box put back with two of its pixels changed: only their box is presented.
  backend().ForgetPresents();
  HDC dc = GetDC(w);
  HDC work = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 67, 66);
  HGDIOBJ old = SelectObject(work, bitmap);
  // Copies the box as it stands, so putting it back changes only the two pixels set in between.
  BitBlt(work, 0, 0, 67, 66, dc, 90, 95, SRCCOPY);
  SetPixel(work, 20, 10, RGB(255, 0, 0));
  SetPixel(work, 30, 40, RGB(255, 0, 0));
  BitBlt(dc, 90, 95, 67, 66, work, 0, 0, SRCCOPY);
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(work, old);
  DeleteObject(bitmap);
  DeleteDC(work);
  ReleaseDC(w, dc);
  session().Screen();
  ASSERT_EQ(backend().Presents().size(), 1u);
  plat::Rect shown;
  for (const plat::Rect& r : backend().Presents()[0]) shown = shown.Union(r);
  // The box is at (90, 95), so the pixels land at (110, 105) and (120, 135); right and bottom are
  // one past the last.
  EXPECT_EQ(shown, (plat::Rect{110, 105, 121, 136}));
  EXPECT_EQ(Screen(110, 105), 0xFF0000u);
  EXPECT_EQ(Screen(120, 135), 0xFF0000u);
  EXPECT_EQ(Screen(115, 120), kBlack); // the rest as it was
  DestroyWindow(w);
}

TEST_F(PaintTest, ClassicFrameCaptionAndSystemMenuBox) {
  // A modal dialog frame (4), the border line (1), the caption bar (19) and its line (1).
  HWND w = CreateWindowEx(0, "ProbeWhite", "Zub", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 100,
                          100, 200, 100, 0, 0, Instance(), nullptr);
  Drain();
  RECT c;
  GetClientRect(w, &c);
  EXPECT_EQ(c.right, 200 - 10);
  // Height loses 5 at the top, 20 for caption and line, and 5 at the bottom, which puts the
  // client's first row at 100 + 25 = 125.
  EXPECT_EQ(c.bottom, 100 - 30);
  EXPECT_EQ(Screen(100, 100), kBlack); // outline
  EXPECT_EQ(Screen(102, 150), kNavy);  // frame, active
  EXPECT_EQ(Screen(104, 150), kBlack); // border line
  EXPECT_EQ(Screen(250, 107), kNavy);  // caption bar, right of the title
  EXPECT_EQ(Screen(110, 107), kGrey);  // the system-menu box
  EXPECT_EQ(Screen(110, 114), kWhite); // its bar
  EXPECT_EQ(Screen(123, 107), kBlack); // the line right of it
  EXPECT_EQ(Screen(150, 124), kBlack); // the line under the caption
  EXPECT_EQ(Screen(150, 125), kWhite); // the client area
  // Counts pixels of one colour within the caption bar's rows, right of the system-menu box; a
  // count shows that a title is drawn without depending on letter shapes.
  auto titlePixels = [&](std::uint32_t colour) {
    int n = 0;
    for (int y = 105; y < 124; ++y)
      for (int x = 130; x < 290; ++x) n += Screen(x, y) == colour;
    return n;
  };
  EXPECT_GT(titlePixels(kWhite), 10);
  // Inactive: white caption, black title, white frame.
  HWND other = Popup(400, 400, 10, 10);
  Drain();
  EXPECT_EQ(Screen(102, 150), kWhite);
  EXPECT_EQ(Screen(250, 107), kWhite);
  EXPECT_GT(titlePixels(kBlack), 10);
  DestroyWindow(other);
  DestroyWindow(w);
}

} // namespace
} // namespace usertest
