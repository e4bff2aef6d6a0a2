// Lines, rectangles, pixels, USER's rectangle drawing and the rectangle arithmetic.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "platform/gdi/dc.h"
#include "platform/core/surface.h"
#include "platform/testing.h"
#include "platform/win16.h"

namespace {

using plat::Rect;
using plat::Surface;

// Checks lines, rectangles, pixels and focus rectangles drawn through a device context on a small
// in-memory surface, then the plain rectangle arithmetic. The fixture tests draw with a call and
// read the result back from the surface, pixel by pixel or as the set of positions that hold one
// colour. Surface pixels are 0xRRGGBB, while RGB() puts red in the low byte, so the two forms
// cannot be mixed. A census of live objects, taken before the DC exists and again after it is
// destroyed, fails a test that leaves something behind.
constexpr std::uint32_t kPaper = 0xFFFFFF;

class ShapesTest : public ::testing::Test {
protected:
  void SetUp() override {
    before_ = plat::TakeCensus();
    dc_ = plat::CreateSurfaceDC(&s_, 0, 0, s_.Bounds(), {});
  }
  void TearDown() override {
    // The DC has to go before the second census, because the first one was taken without it.
    plat::DestroySurfaceDC(dc_);
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before_));
  }
  // Scans the whole surface, so comparing the set with an expected one also proves that no other
  // pixel took the colour.
  std::set<std::pair<int, int>> PixelsOf(std::uint32_t colour) const {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < s_.Height(); ++y)
      for (int x = 0; x < s_.Width(); ++x)
        if (s_.At(x, y) == colour) out.insert({x, y});
    return out;
  }
  Surface s_{16, 12, false, kPaper};
  HDC dc_ = 0;
  plat::Census before_;
};

TEST_F(ShapesTest, LinesLeaveOutTheirEndPoint) {
  // MoveTo returns the position it replaces, x in the low word and y in the high word; a fresh DC
  // stands at (0, 0).
  EXPECT_EQ(MoveTo(dc_, 2, 3), static_cast<DWORD>(MAKELONG(0, 0)));
  EXPECT_TRUE(LineTo(dc_, 6, 3));
  EXPECT_EQ(PixelsOf(0), (std::set<std::pair<int, int>>{{2, 3}, {3, 3}, {4, 3}, {5, 3}}));
  // The position moved to the end: the next line starts there.
  EXPECT_TRUE(LineTo(dc_, 6, 6));
  // Four pixels from the first line plus (6, 3), (6, 4) and (6, 5) from the second make 7. The
  // corner comes from the second line, as the first one stopped short of it.
  EXPECT_EQ(PixelsOf(0).size(), 7u);
  EXPECT_EQ(s_.At(6, 3), 0u);
  EXPECT_EQ(s_.At(6, 6), kPaper);
  EXPECT_EQ(MoveTo(dc_, 0, 0), static_cast<DWORD>(MAKELONG(6, 6)));
  // A diagonal has one pixel per step.
  s_.Fill(s_.Bounds(), kPaper);
  MoveTo(dc_, 0, 0);
  LineTo(dc_, 5, 5);
  EXPECT_EQ(PixelsOf(0), (std::set<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));
}

TEST_F(ShapesTest, DottedAndNullPens) {
  HPEN dot = CreatePen(PS_DOT, 1, RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(dc_, dot);
  SetBkMode(dc_, TRANSPARENT);
  MoveTo(dc_, 0, 0);
  LineTo(dc_, 12, 0);
  // The surface keeps red in the high byte, so the RGB(255, 0, 0) pen reads back as this value.
  const std::uint32_t red = 0xFF0000;
  // Dots and gaps are three pixels each, counted from the start of the line: x 0 to 2 and 6 to 8
  // are red, 3 to 5 and 9 to 11 are gaps.
  for (int x = 0; x < 12; ++x) EXPECT_EQ(s_.At(x, 0), (x % 6) < 3 ? red : kPaper) << x;
  // In opaque mode the gaps take the background colour.
  SetBkMode(dc_, OPAQUE);
  SetBkColor(dc_, RGB(0, 0, 255));
  MoveTo(dc_, 0, 1);
  LineTo(dc_, 12, 1);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(s_.At(x, 1), (x % 6) < 3 ? red : 0x0000FFu) << x;
  SelectObject(dc_, GetStockObject(NULL_PEN));
  const Surface before = s_;
  MoveTo(dc_, 0, 5);
  LineTo(dc_, 15, 5);
  EXPECT_EQ(s_, before);
  SelectObject(dc_, old);
  DeleteObject(dot);
}

TEST_F(ShapesTest, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ oldBrush = SelectObject(dc_, blue);
  EXPECT_TRUE(Rectangle(dc_, 2, 2, 7, 6));
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      // Right and bottom are exclusive: the shape covers x 2 to 6 and y 2 to 5, and its border
      // lies within that area.
      bool inside = x >= 2 && x < 7 && y >= 2 && y < 6;
      bool border = inside && (x == 2 || x == 6 || y == 2 || y == 5);
      ASSERT_EQ(s_.At(x, y), border ? 0u : inside ? 0x0000FFu : kPaper) << x << "," << y;
    }
  // With the null pen the filled area is one pixel smaller each way.
  s_.Fill(s_.Bounds(), kPaper);
  HGDIOBJ oldPen = SelectObject(dc_, GetStockObject(NULL_PEN));
  Rectangle(dc_, 2, 2, 7, 6);
  // The fill now covers x 2 to 5 and y 2 to 4, so (6, 5), the corner of the bordered shape, stays
  // paper.
  EXPECT_EQ(PixelsOf(0x0000FF).size(), 4u * 3u);
  EXPECT_EQ(s_.At(6, 5), kPaper);
  // The hollow brush leaves the inside alone.
  s_.Fill(s_.Bounds(), kPaper);
  SelectObject(dc_, oldPen);
  SelectObject(dc_, GetStockObject(NULL_BRUSH));
  Rectangle(dc_, 0, 0, 4, 4);
  // The outline of a 4 by 4 square is 16 pixels less the 2 by 2 inside.
  EXPECT_EQ(PixelsOf(0).size(), 12u);
  EXPECT_EQ(s_.At(1, 1), kPaper);
  SelectObject(dc_, oldBrush);
  DeleteObject(blue);
}

TEST_F(ShapesTest, FillFrameAndInvertRectKeepToTheRectangleAndTheClip) {
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  RECT r{-3, 1, 4, 3}; // partly off the left edge
  EXPECT_EQ(FillRect(dc_, &r, green), 1);
  // Columns -3 to -1 are cut off, which leaves x 0 to 3 on rows 1 and 2.
  EXPECT_EQ(PixelsOf(0x00FF00).size(), 4u * 2u);
  s_.Fill(s_.Bounds(), kPaper);
  RECT f{1, 1, 5, 4};
  EXPECT_EQ(FrameRect(dc_, &f, green), 1);
  // The frame is one pixel thick inside a 4 by 3 rectangle: 12 pixels less the 2 in the middle.
  EXPECT_EQ(PixelsOf(0x00FF00).size(), 10u);
  EXPECT_EQ(s_.At(2, 2), kPaper);
  // Inverting flips each colour bit: paper 0xFFFFFF becomes 0, and the green frame 0x00FF00
  // becomes 0xFF00FF.
  InvertRect(dc_, &f);
  EXPECT_EQ(s_.At(2, 2), 0u);
  EXPECT_EQ(s_.At(1, 1), 0xFF00FFu);
  EXPECT_EQ(FillRect(dc_, &r, 0), 0);
  EXPECT_EQ(FillRect(dc_, &r, dc_), 0); // not a brush
  DeleteObject(green);
}

TEST_F(ShapesTest, AFocusRectangleIsDottedAndASecondOneTakesItAway) {
  RECT r{1, 1, 9, 6};
  // The dots invert what is under them, so on paper they come out black, and drawing the same
  // rectangle again restores it.
  DrawFocusRect(dc_, &r);
  std::set<std::pair<int, int>> dots = PixelsOf(0);
  EXPECT_FALSE(dots.empty());
  for (auto [x, y] : dots) {
    EXPECT_TRUE(x == 1 || x == 8 || y == 1 || y == 5) << x << "," << y; // on the border
    EXPECT_EQ((x + y) % 2, 0);                                          // every other pixel
  }
  // Each border pixel of the right parity is dotted, none twice (which would undo it).
  int expected = 0;
  // Each true condition adds 1. This 8 by 5 rectangle has 22 border pixels, and 11 of them have an
  // even x + y.
  for (int y = 1; y < 6; ++y)
    for (int x = 1; x < 9; ++x) expected += (x == 1 || x == 8 || y == 1 || y == 5) && (x + y) % 2 == 0;
  EXPECT_EQ(static_cast<int>(dots.size()), expected);
  DrawFocusRect(dc_, &r);
  EXPECT_TRUE(PixelsOf(0).empty());
}

TEST_F(ShapesTest, PixelsOutsideTheClipAreRefused) {
  EXPECT_EQ(SetPixel(dc_, 3, 4, RGB(10, 20, 30)), RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(dc_, 3, 4), RGB(10, 20, 30));
  EXPECT_EQ(s_.At(3, 4), 0x0A141Eu);
  // One position just past each edge of the 16 by 12 surface: left, top, right, bottom.
  for (auto [x, y] : {std::pair<short, short>{-1, 0}, {0, -1}, {16, 0}, {0, 12}}) {
    EXPECT_EQ(SetPixel(dc_, x, y, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc_, x, y), CLR_INVALID);
  }
  // A clip rectangle narrows it further, until the state is restored.
  short saved = SaveDC(dc_);
  // The clip is now x and y 2 to 5, so (1, 2) and (6, 3) lie just outside it.
  EXPECT_EQ(IntersectClipRect(dc_, 2, 2, 6, 6), SIMPLEREGION);
  EXPECT_EQ(GetPixel(dc_, 1, 2), CLR_INVALID);
  EXPECT_EQ(SetPixel(dc_, 6, 3, 0), CLR_INVALID);
  // The new rectangle is intersected with the clip already there. The two share nothing, so even
  // (3, 3), inside the first clip, is refused.
  EXPECT_EQ(IntersectClipRect(dc_, 10, 10, 12, 12), NULLREGION);
  EXPECT_EQ(SetPixel(dc_, 3, 3, 0), CLR_INVALID);
  RestoreDC(dc_, saved);
  EXPECT_EQ(SetPixel(dc_, 1, 2, 0), RGB(0, 0, 0));
  // On a monochrome bitmap a colour becomes the nearer of black and white.
  HDC mem = CreateCompatibleDC(dc_);
  // A new memory DC holds a one by one monochrome bitmap, so (0, 0) is its single pixel. SetPixel
  // returns the colour stored, not the one asked for.
  EXPECT_EQ(SetPixel(mem, 0, 0, RGB(200, 200, 200)), RGB(255, 255, 255));
  EXPECT_EQ(SetPixel(mem, 0, 0, RGB(0, 0, 150)), RGB(0, 0, 0));
  DeleteDC(mem);
}

TEST(RectTest, UnionIgnoresEmptyRectangles) {
  struct Case {
    RECT a, b, expected;
    BOOL result;
  } cases[] = {
      {{0, 0, 2, 2}, {5, 5, 6, 7}, {0, 0, 6, 7}, TRUE},
      {{0, 0, 0, 0}, {5, 5, 6, 7}, {5, 5, 6, 7}, TRUE},
      {{5, 5, 6, 7}, {9, 9, 9, 20}, {5, 5, 6, 7}, TRUE},      // zero width
      {{-10, -10, -20, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}, TRUE}, // inverted
      {{1, 1, 1, 1}, {3, 3, 2, 2}, {0, 0, 0, 0}, FALSE},
      {{597, 200, 661, 264}, {-21, 200, 43, 264}, {-21, 200, 661, 264}, TRUE}, // the wrap of the bird
  };
  for (const Case& c : cases) {
    // The 99s match no expected result, so an output that was never written cannot pass, not even
    // in the FALSE case.
    RECT out{99, 99, 99, 99};
    EXPECT_EQ(UnionRect(&out, &c.a, &c.b), c.result);
    EXPECT_TRUE(EqualRect(&out, &c.expected)) << out.left << "," << out.top << "," << out.right << "," << out.bottom;
  }
}

TEST(RectTest, IntersectionsPointsAndMoves) {
  RECT a{0, 0, 10, 10}, b{5, 5, 15, 15}, c{10, 0, 20, 10}, out;
  EXPECT_TRUE(IntersectRect(&out, &a, &b));
  RECT want{5, 5, 10, 10};
  EXPECT_TRUE(EqualRect(&out, &want));
  EXPECT_FALSE(IntersectRect(&out, &a, &c)); // touching edges share nothing
  EXPECT_TRUE(IsRectEmpty(&out));
  // The left and top edges belong to the rectangle, the right and bottom ones do not.
  EXPECT_TRUE(PtInRect(&a, POINT{0, 0}));
  EXPECT_TRUE(PtInRect(&a, POINT{9, 9}));
  EXPECT_FALSE(PtInRect(&a, POINT{10, 5}));
  EXPECT_FALSE(PtInRect(&a, POINT{5, 10}));
  EXPECT_FALSE(PtInRect(&a, POINT{-1, 5}));
  RECT r;
  SetRect(&r, 1, 2, 3, 4);
  OffsetRect(&r, -5, 10);
  RECT moved{-4, 12, -2, 14};
  EXPECT_TRUE(EqualRect(&r, &moved));
  InflateRect(&r, 2, -1);
  // Left goes from -4 to -6 and right from -2 to 0, while the negative dy moves top from 12 to 13
  // and bottom from 14 to 13. The height is then 0, which counts as empty.
  RECT grown{-6, 13, 0, 13};
  EXPECT_TRUE(EqualRect(&r, &grown));
  EXPECT_TRUE(IsRectEmpty(&r));
  RECT copy;
  CopyRect(&copy, &a);
  EXPECT_TRUE(EqualRect(&copy, &a));
  EXPECT_FALSE(EqualRect(&copy, &b));
  SetRectEmpty(&copy);
  EXPECT_TRUE(IsRectEmpty(&copy));
}

} // namespace
