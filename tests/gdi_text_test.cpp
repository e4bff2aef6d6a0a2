// Text: extents, where TextOut draws, opaque cells, mnemonic underlines, DrawText's alignment,
// line breaks, word wrap and measuring, and the Windows-1252 characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/stat.h>

#include "platform/gdi/dc.h"
#include "platform/gdi/font_face.h"
#include "platform/core/surface.h"
#include "platform/testing.h"
#include "platform/win16.h"

namespace {

using plat::Rect;
using plat::Surface;

// Checks text drawing and measuring on real pixels. The fixture draws on a 200 by 80 paper surface
// with an 11 pixel face, and the DC's callback gathers the damaged area. Most expected positions
// are built from GetTextExtent and GetTextMetrics on the same DC, so they follow the font in use
// instead of fixed numbers. Ink and damage both build up, so a test clears them before it judges a
// second drawing. The last test stands outside the fixture and makes the scalable font take over.
constexpr std::uint32_t kPaper = 0xFFFFFF;

class TextTest : public ::testing::Test {
protected:
  void SetUp() override {
    before_ = plat::TakeCensus();
    // damage_ is the union of the rectangles reported since the last Clear(), so it is a bounding
    // box and not a list.
    dc_ = plat::CreateSurfaceDC(&s_, 0, 0, s_.Bounds(), [this](const Rect& r) { damage_ = damage_.Union(r); });
    // A negative height asks for the character height without internal leading. Eight points at 96
    // dpi are 8 * 96 / 72 = 10.67, rounded to 11 pixels.
    font_ = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
    old_ = SelectObject(dc_, font_);
    // Leaves the cell around the glyphs untouched, so the damage can be compared with the ink
    // alone.
    SetBkMode(dc_, TRANSPARENT);
  }
  void TearDown() override {
    // The font leaves the DC before it is deleted, and both are gone before the census is taken
    // again.
    SelectObject(dc_, old_);
    DeleteObject(font_);
    plat::DestroySurfaceDC(dc_);
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before_));
  }
  // The bounding box of every pixel that is not paper.
  Rect Ink() const {
    // Starts empty, so the first inked pixel sets the box by itself and a blank surface gives
    // Rect{}.
    Rect r;
    for (int y = 0; y < s_.Height(); ++y)
      for (int x = 0; x < s_.Width(); ++x)
        if (s_.At(x, y) != kPaper) r = r.Union(Rect{x, y, x + 1, y + 1});
    return r;
  }
  void Clear() {
    s_.Fill(s_.Bounds(), kPaper);
    damage_ = {};
  }
  // Asks the DC at each call, so the answer belongs to the font selected at that moment.
  short Height() {
    TEXTMETRIC tm;
    GetTextMetrics(dc_, &tm);
    return tm.tmHeight;
  }
  Surface s_{200, 80, false, kPaper};
  HDC dc_ = 0;
  HFONT font_ = 0;
  HGDIOBJ old_ = 0;
  Rect damage_;
  plat::Census before_;
};

TEST_F(TextTest, TextOutDrawsOnlyInsideTheExtentItReports) {
  DWORD extent = GetTextExtent(dc_, "Zub", 3);
  // The extent packs the width into the low word and the line height into the high word.
  const int w = LOWORD(extent), h = HIWORD(extent);
  EXPECT_GT(w, 0);
  EXPECT_EQ(h, Height());
  ASSERT_TRUE(TextOut(dc_, 10, 20, "Zub", 3));
  Rect ink = Ink();
  ASSERT_FALSE(ink.Empty());
  EXPECT_GE(ink.left, 10);
  EXPECT_GE(ink.top, 20);
  // The right and bottom of the ink are one past its last pixel, so being equal to the edge of the
  // cell is still inside.
  EXPECT_LE(ink.right, 10 + w);
  EXPECT_LE(ink.bottom, 20 + h);
  EXPECT_EQ(damage_, ink); // the surface's owner hears of exactly what changed
  // Longer text is wider; nothing at all is nothing.
  EXPECT_GT(LOWORD(GetTextExtent(dc_, "Zub Zub", 7)), w);
  EXPECT_EQ(LOWORD(GetTextExtent(dc_, "Zub", 0)), 0);
}

TEST_F(TextTest, OpaqueModeFillsTheCellWithTheBackgroundColour) {
  SetBkMode(dc_, OPAQUE);
  SetBkColor(dc_, RGB(0, 0, 128));
  SetTextColor(dc_, RGB(255, 255, 0));
  TextOut(dc_, 5, 5, "Zub", 3);
  DWORD extent = GetTextExtent(dc_, "Zub", 3);
  const Rect cell{5, 5, 5 + LOWORD(extent), 5 + HIWORD(extent)};
  // Background pixels are not paper either, so the ink is now the whole reported cell and not just
  // the glyphs.
  EXPECT_EQ(Ink(), cell);
  int text = 0;
  for (int y = cell.top; y < cell.bottom; ++y)
    for (int x = cell.left; x < cell.right; ++x) {
      std::uint32_t p = s_.At(x, y);
      ASSERT_TRUE(p == 0x000080u || p == 0xFFFF00u) << x << "," << y;
      // A cell of bare background would pass the colour check above, so the text pixels are
      // counted as well.
      text += p == 0xFFFF00u;
    }
  EXPECT_GT(text, 0);
}

TEST_F(TextTest, AnAmpersandUnderlinesTheNextCharacterAndTwoMakeOne) {
  RECT r{0, 0, 200, 40};
  DrawText(dc_, "Old", -1, &r, DT_LEFT);
  const Surface plain = s_;
  Clear();
  DrawText(dc_, "&Old", -1, &r, DT_LEFT);
  // The only difference is a line under the "O" in the descent.
  TEXTMETRIC tm;
  GetTextMetrics(dc_, &tm);
  const int oWidth = LOWORD(GetTextExtent(dc_, "O", 1));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) {
      // The text starts at row 0, so rows 0 to tmAscent - 1 are the ascent and this is the second
      // row of the descent. The line spans the whole cell of the "O", not just its ink.
      bool underline = y == tm.tmAscent + 1 && x < oWidth;
      if (underline) {
        EXPECT_EQ(s_.At(x, y), 0u) << x;
      } else {
        // Equal pixels to the right of the "O" also show that the single ampersand takes up no
        // width.
        ASSERT_EQ(s_.At(x, y), plain.At(x, y)) << x << "," << y;
      }
    }
  // "&&" is a literal ampersand, drawn like the unprefixed text.
  Clear();
  DrawText(dc_, "a&&b", -1, &r, DT_LEFT);
  const Surface doubled = s_;
  Clear();
  DrawText(dc_, "a&b", -1, &r, DT_LEFT | DT_NOPREFIX);
  EXPECT_EQ(s_, doubled);
  RECT m{0, 0, 200, 40};
  DrawText(dc_, "a&&b", -1, &m, DT_CALCRECT);
  // Measuring folds the pair as well: four characters go in and the width of three comes out.
  EXPECT_EQ(m.right, LOWORD(GetTextExtent(dc_, "a&b", 3)));
}

TEST_F(TextTest, DrawTextAlignsEachLine) {
  const int w = LOWORD(GetTextExtent(dc_, "Zub", 3));
  // left is where the cell of the text should start in a rectangle from x 20 to 120. With a width
  // of 18 the three rows would give 20, 20 + 41 = 61 and 120 - 18 = 102.
  struct Case {
    UINT format;
    int left;
  } cases[] = {{DT_LEFT, 20}, {DT_CENTER, 20 + (100 - w) / 2}, {DT_RIGHT, 120 - w}};
  for (const Case& c : cases) {
    Clear();
    RECT r{20, 10, 120, 60};
    EXPECT_EQ(DrawText(dc_, "Zub", -1, &r, c.format | DT_SINGLELINE), Height());
    Rect ink = Ink();
    EXPECT_GE(ink.left, c.left) << c.format;
    EXPECT_LE(ink.right, c.left + w) << c.format;
    EXPECT_LE(ink.left - c.left, 2) << c.format; // the first glyph starts at its cell
  }
  // Vertical centring for a single line.
  Clear();
  RECT r{0, 0, 100, 60};
  // With DT_VCENTER the result counts from the top of the rectangle to the bottom of the text. A
  // height of 13 gives 47 / 2 + 13 = 23 + 13 = 36.
  EXPECT_EQ(DrawText(dc_, "Zub", -1, &r, DT_SINGLELINE | DT_VCENTER), (60 - Height()) / 2 + Height());
  Rect ink = Ink();
  EXPECT_GE(ink.top, (60 - Height()) / 2);
  EXPECT_LE(ink.bottom, (60 - Height()) / 2 + Height());
}

TEST_F(TextTest, LineFeedsAndWordWrapBreakLines) {
  const int h = Height();
  // A line feed, a carriage return and the two together each end one line, unless DT_SINGLELINE is
  // given. The width matters just for DT_WORDBREAK: the same sentence in 40 pixels is five lines
  // with it and one without.
  struct Case {
    const char* text;
    UINT format;
    short width;
    int lines;
  } cases[] = {
      {"one", DT_LEFT, 200, 1},
      {"one\ntwo", DT_LEFT, 200, 2},
      {"one\r\ntwo\rthree", DT_LEFT, 200, 3},
      {"one\ntwo", DT_SINGLELINE, 200, 1},
      {"the quick brown fox jumps", DT_WORDBREAK, 40, 5},
      {"the quick brown fox jumps", DT_LEFT, 40, 1},
      {"unbreakable", DT_WORDBREAK, 10, 1}, // a word wider than the line stands alone
      {"a b", DT_WORDBREAK, 200, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The bottom starts at 0, so the height found there afterwards was written by DT_CALCRECT.
    RECT r{0, 0, c.width, 0};
    EXPECT_EQ(DrawText(dc_, c.text, -1, &r, c.format | DT_CALCRECT), c.lines * h);
    EXPECT_EQ(r.bottom, c.lines * h);
    EXPECT_EQ(Ink(), Rect{}); // measuring draws nothing
  }
  // Wrapped lines each fit the width, and drawing stays inside the rectangle.
  RECT r{0, 0, 60, 80};
  DrawText(dc_, "the quick brown fox jumps over", -1, &r, DT_WORDBREAK);
  Rect ink = Ink();
  EXPECT_LE(ink.right, 60);
  // Ink lower than two line heights means that at least a third line was drawn.
  EXPECT_GT(ink.bottom, 2 * h);
  // The measured rectangle is as wide as the widest line.
  RECT m{0, 0, 200, 0};
  DrawText(dc_, "Zub\nZub Zub", -1, &m, DT_CALCRECT);
  EXPECT_EQ(m.right, LOWORD(GetTextExtent(dc_, "Zub Zub", 7)));
}

TEST_F(TextTest, DrawingIsClippedToTheRectangleUnlessAskedNotTo) {
  // At 10 by 10 the rectangle is both lower than a line and far narrower than eight W's, so the
  // right and the bottom edge each cut the text.
  RECT r{10, 10, 20, 20};
  DrawText(dc_, "WWWWWWWW", -1, &r, DT_LEFT);
  Rect ink = Ink();
  EXPECT_FALSE(ink.Empty());
  EXPECT_LE(ink.right, 20);
  EXPECT_LE(ink.bottom, 20);
  Clear();
  DrawText(dc_, "WWWWWWWW", -1, &r, DT_LEFT | DT_NOCLIP);
  EXPECT_GT(Ink().right, 20);
}

TEST_F(TextTest, WindowsCodePageCharactersHaveTheirOwnGlyphs) {
  // Pairs a Windows-1252 code with a plain letter of similar shape: e acute, A diaeresis, u
  // diaeresis and the euro sign. Equal pictures would mean that the character was drawn as that
  // letter.
  struct Case {
    char ch;
    char plain;
  } cases[] = {{'\xE9', 'e'}, {'\xC4', 'A'}, {'\xFC', 'u'}, {'\x80', 'C'}};
  for (const Case& c : cases) {
    Clear();
    TextOut(dc_, 0, 0, &c.ch, 1);
    const Surface accented = s_;
    Clear();
    TextOut(dc_, 0, 0, &c.plain, 1);
    // Goes through unsigned char because a signed char would print 0xE9 as -23.
    EXPECT_FALSE(accented == s_) << int(static_cast<unsigned char>(c.ch));
    EXPECT_GT(LOWORD(GetTextExtent(dc_, &c.ch, 1)), 0);
  }
}

TEST_F(TextTest, MetricsComeFromTheSelectedFont) {
  TEXTMETRIC helv, bold, system;
  GetTextMetrics(dc_, &helv);
  HFONT b = CreateFont(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Helv");
  SelectObject(dc_, b);
  GetTextMetrics(dc_, &bold);
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  GetTextMetrics(dc_, &system);
  // The regular width further down is measured with this font, so it has to be back in the DC by
  // then.
  SelectObject(dc_, font_);
  DeleteObject(b);
  for (const TEXTMETRIC* tm : {&helv, &bold, &system}) {
    EXPECT_EQ(tm->tmHeight, tm->tmAscent + tm->tmDescent);
    EXPECT_GT(tm->tmAveCharWidth, 2);
    EXPECT_GE(tm->tmMaxCharWidth, tm->tmAveCharWidth);
  }
  EXPECT_GE(helv.tmHeight, 11); // an 8 point face at 96 dpi
  EXPECT_LE(helv.tmHeight, 14);
  EXPECT_GT(system.tmHeight, helv.tmHeight);
  // Bold text is wider.
  HFONT b2 = CreateFont(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Helv");
  const DWORD regular = GetTextExtent(dc_, "Password Protected", 18);
  SelectObject(dc_, b2);
  EXPECT_GT(LOWORD(GetTextExtent(dc_, "Password Protected", 18)), LOWORD(regular));
  SelectObject(dc_, font_);
  DeleteObject(b2);
}

TEST_F(TextTest, TraceCarriesOnlyTheCharactersGiven) {
  plat::test::TraceStart();
  const char text[3] = {'Z', 'u', 'b'}; // no terminating zero
  // Two of three characters are passed and no zero follows them, so the length alone must end both
  // the drawing and the trace.
  TextOut(dc_, 0, 0, text, 2);
  RECT r{0, 0, 100, 20};
  // The length 3 leaves out the ampersand, so it must not turn up in the traced text.
  DrawText(dc_, "Zub&", 3, &r, DT_LEFT);
  plat::test::TraceStop();
  ASSERT_EQ(plat::test::TraceCount("TextOut"), 1);
  EXPECT_EQ(plat::test::TraceOf("TextOut")[0].text, "Zu");
  EXPECT_EQ(plat::test::TraceOf("DrawText")[0].text, "Zub");
}

// Without the bitmap faces the scalable face stands in, at the same size and just as crisp.
TEST(FontFallbackTest, TheScalableFaceStandsInForMissingBitmapFaces) {
  struct stat st {};
  if (::stat("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", &st) != 0) GTEST_SKIP() << "no DejaVu Sans";
  const plat::Census before = plat::TakeCensus();
  // The folder is one setting for the whole process, so it is changed for a single CreateFont and
  // put back at once. The test relies on the face being picked during that call.
  plat::FontFace::SetBitmapFolder("/nonexistent-font-folder");
  HFONT font = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
  plat::FontFace::SetBitmapFolder("/usr/share/fonts/X11/100dpi");
  Surface s(80, 30, false, kPaper);
  HDC dc = plat::CreateSurfaceDC(&s, 0, 0, s.Bounds(), {});
  SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  EXPECT_GE(tm.tmHeight, 11);
  EXPECT_LE(tm.tmHeight, 15);
  EXPECT_GT(tm.tmAveCharWidth, 3);
  TextOut(dc, 2, 2, "Zub", 3);
  const DWORD extent = GetTextExtent(dc, "Zub", 3);
  int ink = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x) {
      std::uint32_t p = s.At(x, y);
      ASSERT_TRUE(p == kPaper || p == 0u) << "rendered in one bit: " << x << "," << y;
      if (p == kPaper) continue;
      ++ink;
      // The text starts at (2, 2), so the ink must stay inside the reported extent counted from
      // there, as with the bitmap faces.
      EXPECT_TRUE(x >= 2 && x < 2 + LOWORD(extent) && y >= 2 && y < 2 + HIWORD(extent)) << x << "," << y;
    }
  EXPECT_GT(ink, 10);
  // The font must leave the DC before it is deleted. The handle it replaced was not kept, so a
  // stock font takes its place.
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  plat::DestroySurfaceDC(dc);
  EXPECT_EQ(plat::TakeCensus(), before);
}

} // namespace
