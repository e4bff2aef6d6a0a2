// BitBlt and PatBlt: raster-op truth tables, clipping at every edge, monochrome/colour conversion,
// overlapping copies, refused operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/core/surface.h"
#include "platform/testing.h"
#include "platform/win16.h"

namespace {

using plat::Rect;
using plat::Surface;

// Surface DCs made through SurfaceDC belong to the fixture: a test uses them and never destroys
// them itself. TearDown destroys them, then compares the object census with the one taken in
// SetUp, so a DC, bitmap or brush that a test leaves behind fails that test.
class BlitTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::test::ClearFaults();
    before_ = plat::TakeCensus();
  }
  void TearDown() override {
    // The surfaces are locals of the test body and are already gone when this runs, so destroying
    // a surface DC has to work without its surface. It must also come before the census below, or
    // these DCs would count as leaks.
    for (HDC dc : surfaceDCs_) plat::DestroySurfaceDC(dc);
    plat::test::ClearFaults();
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before_));
  }
  // The origin (ox, oy) and the clip are both in surface coordinates. The default clip reaches 1
  // << 20, far beyond the surfaces used here, so only the surface's own edges limit drawing. The
  // DC is given a pointer to the surface, so the surface must stay alive while the DC is drawn
  // with.
  HDC SurfaceDC(Surface& s, int ox = 0, int oy = 0, Rect clip = {0, 0, 1 << 20, 1 << 20},
                std::function<void(const Rect&)> damaged = {}) {
    HDC dc = plat::CreateSurfaceDC(&s, ox, oy, clip, std::move(damaged));
    surfaceDCs_.push_back(dc);
    return dc;
  }
  plat::Census before_;
  std::vector<HDC> surfaceDCs_;
};

// A memory DC holding a bitmap of its own, released at scope end.
struct MemoryDC {
  MemoryDC(HDC like, short w, short h) {
    dc = CreateCompatibleDC(like);
    // The bitmap is made to match `like`, not the new DC: a fresh memory DC holds a 1 x 1
    // monochrome bitmap, and a bitmap compatible with that would be monochrome too.
    bitmap = CreateCompatibleBitmap(like, w, h);
    old = SelectObject(dc, bitmap);
  }
  ~MemoryDC() {
    // A bitmap must not be deleted while a DC has it selected, so the old one goes back in first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bitmap, old;
};

// Gives each position its own value, so a pixel copied from the wrong place shows up: the column
// counts from bit 20, the row from bit 12, and the low byte is fixed. Pattern(3, 2) is 0x400000 +
// 0x3000 + 0x55 = 0x403055.
std::uint32_t Pattern(int x, int y) {
  return 0x100000u * static_cast<std::uint32_t>(x + 1) + 0x1000u * static_cast<std::uint32_t>(y + 1) + 0x55;
}

TEST_F(BlitTest, RasterOpsCombineEveryBitAsTheirTruthTablesSay) {
  // Each destination/source pair holds every bit combination in its channels.
  const std::uint32_t d0 = 0x00F0F0CC, s0 = 0x00CCAAF0, p0 = 0x00A5C3FF;
  // In the top channel the destination is 0xF0 and the source 0xCC, so AND gives 0xC0, OR gives
  // 0xFC and XOR gives 0x3C. DSTINVERT is masked to 24 bits because ~ would also set the unused
  // top byte.
  struct Case {
    DWORD rop;
    std::uint32_t expected;
  } cases[] = {
      {SRCCOPY, s0},  {SRCAND, d0 & s0},     {SRCPAINT, d0 | s0}, {SRCINVERT, d0 ^ s0}, {DSTINVERT, ~d0 & 0xFFFFFF},
      {BLACKNESS, 0}, {WHITENESS, 0xFFFFFF}, {PATCOPY, p0},       {PATINVERT, d0 ^ p0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rop);
    Surface dst(2, 2, false, d0), src(2, 2, false, s0);
    HDC ddc = SurfaceDC(dst), sdc = SurfaceDC(src);
    // This is p0 written as a COLORREF. RGB puts red in the low byte, while a surface pixel keeps
    // red in bits 16 to 23, so the channels are passed one by one instead of as the number p0.
    HBRUSH brush = CreateSolidBrush(RGB(0xA5, 0xC3, 0xFF));
    HGDIOBJ oldBrush = SelectObject(ddc, brush);
    EXPECT_TRUE(BitBlt(ddc, 0, 0, 2, 2, sdc, 0, 0, c.rop));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(dst.At(x, y), c.expected) << x << "," << y;
    SelectObject(ddc, oldBrush);
    DeleteObject(brush);
  }
}

TEST_F(BlitTest, MaskAndPictureLayTheSpriteOverTheBackground) {
  // The sprite move's two steps on a memory DC: mask with SRCAND, then picture with SRCPAINT.
  Surface screen(3, 1, false, 0), mask(3, 1, false, 0), picture(3, 1, false, 0);
  const std::uint32_t bg[3] = {0x123456, 0xABCDEF, 0x777777};
  for (int x = 0; x < 3; ++x) screen.Set(x, 0, bg[x]);
  mask.Set(0, 0, 0xFFFFFF); // background shows
  mask.Set(1, 0, 0x000000); // sprite
  mask.Set(2, 0, 0xFFFFFF);
  // The picture stays black wherever the mask is white, so that the later OR adds nothing to the
  // background there.
  picture.Set(1, 0, 0xFF8000);
  HDC s = SurfaceDC(screen), m = SurfaceDC(mask), p = SurfaceDC(picture);
  MemoryDC work(s, 3, 1);
  // The order matters: copy the background, cut the hole, fill the hole. At x = 1, 0xABCDEF AND 0
  // leaves 0, and OR 0xFF8000 then gives the sprite's exact colour; without the AND, background
  // bits would mix into it. The screen is written once, with the finished picture.
  BitBlt(work.dc, 0, 0, 3, 1, s, 0, 0, SRCCOPY);
  BitBlt(work.dc, 0, 0, 3, 1, m, 0, 0, SRCAND);
  BitBlt(work.dc, 0, 0, 3, 1, p, 0, 0, SRCPAINT);
  BitBlt(s, 0, 0, 3, 1, work.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(screen.At(0, 0), bg[0]);
  EXPECT_EQ(screen.At(1, 0), 0xFF8000u);
  EXPECT_EQ(screen.At(2, 0), bg[2]);
}

// What BitBlt must leave in an 8 x 8 destination: copied pixels where both the destination and the
// source pixel exist, the old pixels everywhere else.
Surface Expected(const Surface& before, const Surface& src, int x, int y, int w, int h, int sx, int sy) {
  // Starting from the old pixels means a skipped pixel is already right. For "destination off the
  // left" (x = -2, sx = 0), target column 0 reads source column 0 + 2 + 0 = 2: clipping the left
  // edge also moves the start of the source.
  Surface out = before;
  for (int ty = 0; ty < out.Height(); ++ty)
    for (int tx = 0; tx < out.Width(); ++tx) {
      if (tx < x || tx >= x + w || ty < y || ty >= y + h) continue;
      int fx = tx - x + sx, fy = ty - y + sy;
      if (fx >= 0 && fy >= 0 && fx < src.Width() && fy < src.Height()) out.Set(tx, ty, src.At(fx, fy));
    }
  return out;
}

// The numbers stand in the order BitBlt takes them: destination corner, size, source corner.
struct ClipCase {
  const char* name;
  short x, y, w, h, sx, sy;
};
// Two cases worked through: "source off the right" has sx = 6, so only source columns 6 and 7
// exist and only target columns 0 and 1 change. "source larger than its surface" has x = 1 and sx
// = -4, so target column tx reads tx - 5 and only columns 5 to 7 change. Cases that draw nothing,
// the zero size included, still have to return TRUE.
const ClipCase kClipCases[] = {
    {"inside", 2, 2, 3, 3, 1, 1},
    {"destination off the left", -2, 1, 5, 3, 0, 0},
    {"destination off the top", 1, -3, 4, 5, 0, 0},
    {"destination off the right", 6, 1, 5, 3, 0, 0},
    {"destination off the bottom", 1, 6, 3, 5, 0, 0},
    {"destination over all edges", -3, -3, 14, 14, 0, 0},
    {"source off the left", 0, 0, 4, 4, -2, 0},
    {"source off the top", 0, 0, 4, 4, 0, -3},
    {"source off the right", 0, 0, 5, 5, 6, 0},
    {"source off the bottom", 0, 0, 5, 5, 0, 5},
    {"source beyond everything", 0, 0, 4, 4, 20, 20},
    {"destination entirely outside", 9, 9, 4, 4, 0, 0},
    {"source larger than its surface", 1, 1, 30, 30, -4, -4},
    {"zero size", 3, 3, 0, 4, 0, 0},
};

TEST_F(BlitTest, CopiesAreClippedAtEveryEdgeOfBothSurfaces) {
  Surface src(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) src.Set(x, y, Pattern(x, y));
  for (const ClipCase& c : kClipCases) {
    SCOPED_TRACE(c.name);
    Surface dst(8, 8, false, 0x00EEEEEE);
    const Surface before = dst;
    HDC d = SurfaceDC(dst), s = SurfaceDC(src);
    EXPECT_TRUE(BitBlt(d, c.x, c.y, c.w, c.h, s, c.sx, c.sy, SRCCOPY));
    EXPECT_EQ(dst, Expected(before, src, c.x, c.y, c.w, c.h, c.sx, c.sy));

    // The same through memory DCs, and with a raster op that reads the destination.
    MemoryDC md(d, 8, 8), ms(d, 8, 8);
    // The memory copy is taken after the first blit, so dst holds the starting pixels for the
    // check below.
    BitBlt(md.dc, 0, 0, 8, 8, d, 0, 0, SRCCOPY);
    BitBlt(ms.dc, 0, 0, 8, 8, s, 0, 0, SRCCOPY);
    EXPECT_TRUE(BitBlt(md.dc, c.x, c.y, c.w, c.h, ms.dc, c.sx, c.sy, SRCINVERT));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // The same rule as in Expected, spelled out again with both surfaces 8 pixels wide and
        // high.
        bool drawn = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h && x - c.x + c.sx >= 0 &&
                     x - c.x + c.sx < 8 && y - c.y + c.sy >= 0 && y - c.y + c.sy < 8;
        // The first blit already put this same source pixel into dst, so XOR with it cancels to 0:
        // drawn pixels must turn black and the others must keep their colour.
        COLORREF want = drawn ? dst.At(x, y) ^ src.At(x - c.x + c.sx, y - c.y + c.sy) : dst.At(x, y);
        ASSERT_EQ(GetPixel(md.dc, static_cast<short>(x), static_cast<short>(y)),
                  RGB(want >> 16, (want >> 8) & 0xFF, want & 0xFF))
            << x << "," << y;
      }
  }
}

TEST_F(BlitTest, SurfaceDCsMapTheirOriginAndKeepToTheirClip) {
  // A window at (10, 5) whose visible part is (12, 6)-(20, 12) of the screen surface.
  Surface screen(32, 16, false, 0x111111), src(4, 4, false, 0xABCDEF);
  std::vector<Rect> damage;
  HDC w = SurfaceDC(screen, 10, 5, Rect{12, 6, 20, 12}, [&](const Rect& r) { damage.push_back(r); });
  HDC s = SurfaceDC(src);
  // The 4 x 4 blit lands on screen (10, 5)-(14, 9). The clip starts at (12, 6), which leaves (12,
  // 6)-(14, 9), and the damage callback must report just that part, once and in surface
  // coordinates.
  EXPECT_TRUE(BitBlt(w, 0, 0, 4, 4, s, 0, 0, SRCCOPY));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      bool inside = x >= 12 && x < 14 && y >= 6 && y < 9;
      EXPECT_EQ(screen.At(x, y), inside ? 0xABCDEFu : 0x111111u) << x << "," << y;
    }
  ASSERT_EQ(damage.size(), 1u);
  EXPECT_EQ(damage[0], (Rect{12, 6, 14, 9}));
  // Reading from the surface DC takes only its visible part.
  MemoryDC m(w, 4, 4);
  // Black marks the pixels that the next blit leaves alone, since the screen holds no black.
  PatBlt(m.dc, 0, 0, 4, 4, BLACKNESS);
  BitBlt(m.dc, 0, 0, 4, 4, w, 1, 0, SRCCOPY);
  // m (i, j) reads screen (11 + i, 5 + j); only (12, 6)-(20, 12) of the screen is the window's.
  EXPECT_EQ(GetPixel(m.dc, 0, 1), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(m.dc, 1, 0), RGB(0, 0, 0));
  // m (1, 1) reads screen (12, 6), the first visible pixel and one the copy above painted. m (3,
  // 3) reads (14, 8), which is visible but right of the painted part, so it still has the screen's
  // own colour.
  EXPECT_EQ(GetPixel(m.dc, 1, 1), RGB(0xAB, 0xCD, 0xEF));
  EXPECT_EQ(GetPixel(m.dc, 2, 3), RGB(0xAB, 0xCD, 0xEF));
  EXPECT_EQ(GetPixel(m.dc, 3, 3), RGB(0x11, 0x11, 0x11));
}

TEST_F(BlitTest, ReadingOutsideASurfaceDCKeepsTheDestination) {
  Surface screen(8, 8, false, 0x222222);
  HDC s = SurfaceDC(screen, 0, 0, Rect{2, 2, 6, 6});
  MemoryDC m(s, 8, 8);
  // The white shows where nothing was read. Source pixels that exist on the surface but lie
  // outside the DC's clip count as missing, so the bitmap keeps white there.
  PatBlt(m.dc, 0, 0, 8, 8, WHITENESS);
  BitBlt(m.dc, 0, 0, 8, 8, s, 0, 0, SRCCOPY);
  for (short y = 0; y < 8; ++y)
    for (short x = 0; x < 8; ++x)
      EXPECT_EQ(GetPixel(m.dc, x, y), (x >= 2 && x < 6 && y >= 2 && y < 6) ? RGB(0x22, 0x22, 0x22) : RGB(255, 255, 255));
}

TEST_F(BlitTest, OverlappingCopiesOnOneSurfaceMoveTheOriginalPixels) {
  // The shifts go in different directions because no single copying order suits them all: moving
  // by (1, 1) from the top left would overwrite source pixels before they are read, and moving by
  // (-1, -1) from the bottom right would do the same.
  struct Shift {
    short dx, dy;
  } shifts[] = {{1, 1}, {-1, -1}, {2, -1}, {-2, 1}, {0, 3}, {3, 0}};
  for (DWORD rop : {DWORD{SRCCOPY}, DWORD{SRCPAINT}}) {
    for (const Shift& sh : shifts) {
      SCOPED_TRACE(::testing::Message() << sh.dx << "," << sh.dy << " rop " << rop);
      Surface s(8, 8);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) s.Set(x, y, Pattern(x, y));
      const Surface before = s;
      HDC dc = SurfaceDC(s);
      BitBlt(dc, static_cast<short>(2 + sh.dx), static_cast<short>(2 + sh.dy), 4, 4, dc, 2, 2, rop);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          int fx = x - sh.dx, fy = y - sh.dy;
          bool drawn = fx >= 2 && fx < 6 && fy >= 2 && fy < 6;
          // Expected values come from the snapshot on both sides. With SRCPAINT a pixel is the
          // original source OR the original destination, even where the two squares overlap.
          std::uint32_t want = !drawn           ? before.At(x, y)
                               : rop == SRCCOPY ? before.At(fx, fy)
                                                : (before.At(fx, fy) | before.At(x, y));
          ASSERT_EQ(s.At(x, y), want) << x << "," << y;
        }
    }
  }
}

// Copies run in whole words of 8 pixels and a tail: every width from 1 to 40, between two surfaces
// and overlapping within the same rows of one surface, moves exactly the original pixels.
TEST_F(BlitTest, CopiesOfEveryWidthMoveExactlyTheOriginalPixels) {
  constexpr int kSize = 64;
  auto fill = [](Surface& s) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) s.Set(x, y, Pattern(x, y));
  };
  for (short width = 1; width <= 40; ++width) {
    // Shifts 0 and -8 keep source and destination equally placed within a group of 8 pixels; the
    // others do not. The widest, furthest copy ends at 12 + 9 + 40 = 61, inside the 64 columns, so
    // clipping never plays a part here.
    for (short dx : {0, 1, -1, 3, -8, 9}) {
      SCOPED_TRACE(::testing::Message() << "width " << width << " shift " << dx);
      Surface from(kSize, kSize), to(kSize, kSize, false, 0x123456), one(kSize, kSize);
      fill(from);
      fill(one);
      const Surface before = one;
      HDC src = SurfaceDC(from), dst = SurfaceDC(to), same = SurfaceDC(one);
      BitBlt(dst, static_cast<short>(12 + dx), 3, width, 2, src, 12, 5, SRCCOPY);
      // Same rows and same surface, so source and destination overlap whenever the width exceeds
      // the shift. The copy to the other surface above moves rows 5 and 6 to rows 3 and 4, hence
      // the y + 2 in its check.
      BitBlt(same, static_cast<short>(12 + dx), 5, width, 2, same, 12, 5, SRCCOPY);
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          const bool drawn = x >= 12 + dx && x < 12 + dx + width;
          ASSERT_EQ(to.At(x, y), drawn && (y == 3 || y == 4) ? Pattern(x - dx, y + 2) : 0x123456u) << x << "," << y;
          ASSERT_EQ(one.At(x, y), drawn && (y == 5 || y == 6) ? before.At(x - dx, y) : before.At(x, y))
              << x << "," << y;
        }
    }
  }
}

// A copy from a window into a bitmap may wait until the bitmap is used; whatever happens to the
// window first, the bitmap must show the window as it was at the copy: read whole, drawn over in
// part (a little, or most of it) and read or copied back to where it came from, and a bitmap
// deleted first must leave the window be.
TEST_F(BlitTest, ACopyFromAWindowShowsTheWindowAsItWasAtTheCopy) {
  constexpr int kSize = 40, kX = 5, kY = 3, kGrab = 20;
  struct Case {
    const char* name;
    // The window and its DC are passed by reference so that a case can replace or destroy them;
    // afterwards either may be null.
    std::function<void(std::unique_ptr<Surface>&, HDC&)> change;
    bool stays = true; // the window keeps its size and place
  };
  // The grab covers window columns 5 to 24 and rows 3 to 22. "a pixel set" changes (12, 12),
  // inside it, while "a pixel set beside" changes column 25, the first one to its right.
  const Case cases[] = {
      {"nothing", [](std::unique_ptr<Surface>&, HDC&) {}},
      {"drawn through its DC", [](std::unique_ptr<Surface>&, HDC& dc) { PatBlt(dc, 0, 0, kSize, kSize, BLACKNESS); }},
      {"a pixel set", [](std::unique_ptr<Surface>& s, HDC&) { s->Set(kX + 7, kY + 9, 0x010203); }},
      {"a pixel set beside", [](std::unique_ptr<Surface>& s, HDC&) { s->Set(kX + kGrab, kY + 2, 0x010203); }},
      {"filled",
       [](std::unique_ptr<Surface>& s, HDC&) {
         s->Fill(Rect{0, 0, kSize, kSize}, 0x0000FF);
       }},
      {"filled in part",
       [](std::unique_ptr<Surface>& s, HDC&) {
         // The fill starts at column 20, so it reaches only the last five columns of the grab.
         s->Fill(Rect{kX + 15, 0, kSize, kSize}, 0xFF);
       }},
      {"copied over",
       [](std::unique_ptr<Surface>& s, HDC&) {
         s->CopyFrom(Surface(8, 8, false, 7), {0, 0, 8, 8}, 9, 9);
       }},
      {"given its pixels back", [](std::unique_ptr<Surface>& s, HDC&) { s->ReleaseClean(); }},
      {"resized", [](std::unique_ptr<Surface>& s, HDC&) { *s = Surface(4, 4, false, 0xFFFFFF); }, false},
      {"moved away", [](std::unique_ptr<Surface>& s, HDC&) { Surface gone = std::move(*s); }, false},
      {"destroyed",
       [](std::unique_ptr<Surface>& s, HDC& dc) {
         // The DC goes before the surface it draws on. Zeroing it tells the end of the loop not to
         // destroy it a second time.
         plat::DestroySurfaceDC(dc);
         dc = 0;
         s.reset();
       },
       false},
      {"copied from again",
       [](std::unique_ptr<Surface>&, HDC& dc) {
         MemoryDC other(dc, 8, 8);
         BitBlt(other.dc, 0, 0, 8, 8, dc, 0, 0, SRCCOPY);
         // The window is painted over before `other` is read, so this second grab has to keep the
         // old pixels just as the first one does.
         PatBlt(dc, 0, 0, kSize, kSize, WHITENESS);
         EXPECT_EQ(GetPixel(other.dc, 3, 2), RGB(0x40, 0x30, 0x55)); // Pattern(3, 2)
       }},
  };
  // RGB keeps the low byte of each argument, so pattern bits above 23 drop out: Pattern(20, 15) is
  // 0x1510055 and compares as RGB(0x51, 0x00, 0x55).
  auto rgb = [](std::uint32_t p) { return RGB(p >> 16, (p >> 8) & 0xFF, p & 0xFF); };
  BITMAPINFOHEADER mask{};
  mask.biSize = sizeof mask;
  mask.biWidth = 6;
  // A negative height means the rows are stored from the top down.
  mask.biHeight = -6;
  mask.biPlanes = 1;
  mask.biBitCount = 24;
  const std::vector<BYTE> black(6 * 20, 0); // rows of 18 bytes padded to 20
  enum Reading {
    kWhole,
    kDrawnOver,
    kMostlyDrawnOver,
    kCopiedBack,
    kMostlyCopiedBack,
    kCopiedBeside,
    kMaskedCopiedBack, // a black mask drawn with AND over part of it, then copied back
    kReadInPart,
    kDeleted
  };
  for (const Case& c : cases)
    for (int reading = kWhole; reading <= kDeleted; ++reading) {
      const bool back = reading == kCopiedBack || reading == kMostlyCopiedBack || reading == kCopiedBeside ||
                        reading == kMaskedCopiedBack;
      // For kCopiedBeside the bitmap goes back 2 to the right and 1 down, so its pixels do not
      // match the place they came from.
      const int bx0 = kX + (reading == kCopiedBeside ? 2 : 0), by0 = kY + (reading == kCopiedBeside ? 1 : 0);
      // Copying back needs a window that still has its full size, so cases that resize, move or
      // destroy it are skipped.
      if (back && !c.stays) continue;
      SCOPED_TRACE(::testing::Message() << c.name << ", reading " << reading);
      auto window = std::make_unique<Surface>(kSize, kSize);
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) window->Set(x, y, Pattern(x, y));
      std::vector<Rect> damage; // what the window's owner is told changed
      HDC dc = plat::CreateSurfaceDC(window.get(), 0, 0, window->Bounds(), [&](const Rect& r) { damage.push_back(r); });
      // Of the bitmap's 400 pixels, a 16 x 16 piece covers 256, more than half, and a 6 x 6 piece
      // covers 36. The masked reading must use 6, the size of the black mask.
      const short piece = reading == kMostlyDrawnOver || reading == kMostlyCopiedBack ? 16 : 6;
      const std::uint32_t over = reading == kMaskedCopiedBack ? 0x000000 : 0xFFFFFF;
      auto covered = [&](int x, int y) { // bitmap pixels drawn over
        return reading != kWhole && reading != kReadInPart && x >= 3 && x < 3 + piece && y >= 2 && y < 2 + piece;
      };
      {
        // Both memory DCs live in an inner scope, so their bitmaps are deleted before the window
        // is filled for the last time. For kDeleted, the bitmap goes without having been read
        // after the copy.
        MemoryDC work(dc, kGrab, kGrab), white(dc, piece, piece);
        PatBlt(white.dc, 0, 0, piece, piece, WHITENESS);
        ASSERT_TRUE(BitBlt(work.dc, 0, 0, kGrab, kGrab, dc, kX, kY, SRCCOPY));
        c.change(window, dc);
        if (reading != kDeleted) {
          if (reading == kMaskedCopiedBack) {
            // The header alone can serve as a BITMAPINFO because a 24-bit image needs no colour
            // table. AND with black gives 0, which is the value of `over` for this reading.
            ASSERT_EQ(StretchDIBits(work.dc, 3, 2, piece, piece, 0, 0, piece, piece, black.data(),
                                    reinterpret_cast<const BITMAPINFO*>(&mask), DIB_RGB_COLORS, SRCAND),
                      piece);
          } else if (reading != kWhole && reading != kReadInPart) {
            BitBlt(work.dc, 3, 2, piece, piece, white.dc, 0, 0, SRCCOPY);
          }
          if (reading == kReadInPart) { // a little of it, and the window changes again after
            BitBlt(white.dc, 0, 0, 4, 4, work.dc, 12, 11, SRCCOPY);
            // Pixel (3, 1) came from bitmap (15, 12), which is window (20, 15). The window is then
            // filled, and the full check further down must still find the original pattern in the
            // rest of the bitmap.
            EXPECT_EQ(GetPixel(white.dc, 3, 1), rgb(Pattern(kX + 15, kY + 12)));
            if (window && window->Width() == kSize) window->Fill(window->Bounds(), 0x00FFFF);
          }
          if (back) {
            // Taken after the case's change, since pixels outside the copied-back square must keep
            // that change. Clearing the damage list leaves only what the copy back reports.
            const Surface changed = *window;
            damage.clear();
            ASSERT_TRUE(
                BitBlt(dc, static_cast<short>(bx0), static_cast<short>(by0), kGrab, kGrab, work.dc, 0, 0, SRCCOPY));
            for (int y = 0; y < kSize; ++y) // every pixel the copy changed is reported
              for (int x = 0; x < kSize; ++x)
                if (window->At(x, y) != changed.At(x, y)) {
                  ASSERT_TRUE(std::any_of(damage.begin(), damage.end(), [&](const Rect& r) { return r.Contains(x, y); }))
                      << x << "," << y;
                }
            for (int y = 0; y < kSize; ++y)
              for (int x = 0; x < kSize; ++x) {
                const int bx = x - bx0, by = y - by0;
                const bool grabbed = bx >= 0 && bx < kGrab && by >= 0 && by < kGrab;
                // For kCopiedBeside the square starts at (7, 4), so window (10, 6) is bitmap (3,
                // 2), the first pixel drawn over.
                const std::uint32_t want = !grabbed          ? changed.At(x, y)
                                           : covered(bx, by) ? over
                                                             : Pattern(kX + bx, kY + by);
                ASSERT_EQ(window->At(x, y), want) << x << "," << y;
              }
          }
          // The bitmap is read in full last, so copying it back to the window must not have
          // altered it either.
          for (short y = 0; y < kGrab; ++y)
            for (short x = 0; x < kGrab; ++x)
              ASSERT_EQ(GetPixel(work.dc, x, y), covered(x, y) ? rgb(over) : rgb(Pattern(kX + x, kY + y)))
                  << x << "," << y;
        }
      }
      // Writing to the window now must not reach for the deleted bitmap, even if its copy was
      // still waiting when it went.
      if (window) window->Fill(window->Bounds(), 0x00FF00); // after the bitmap has gone
      // This DC was created directly and is not in the fixture's list, so it has to be destroyed
      // here or the census check fails.
      if (dc) plat::DestroySurfaceDC(dc);
    }
}

TEST_F(BlitTest, MonochromeToColourTakesTheDestinationsTextAndBackgroundColours) {
  // Rows padded to 16 bits: 1010 0000 (white, black, white, black).
  const BYTE bits[2] = {0xA0, 0x00};
  HBITMAP mono = CreateBitmap(4, 1, 1, 1, bits);
  HDC m = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(m, mono);
  Surface dst(4, 1, false, 0);
  HDC d = SurfaceDC(dst);
  SetTextColor(d, RGB(200, 0, 0));
  SetBkColor(d, RGB(0, 0, 150));
  SetTextColor(m, RGB(0, 255, 0)); // the source's colours play no part
  ASSERT_TRUE(BitBlt(d, 0, 0, 4, 1, m, 0, 0, SRCCOPY));
  // Background blue 150 is 0x96 in a pixel's low byte; text red 200 is 0xC8 in its high byte.
  EXPECT_EQ(dst.At(0, 0), 0x000096u); // 1 bit: background
  EXPECT_EQ(dst.At(1, 0), 0xC80000u); // 0 bit: text
  EXPECT_EQ(dst.At(2, 0), 0x000096u);
  EXPECT_EQ(dst.At(3, 0), 0xC80000u);
  SelectObject(m, old);
  DeleteObject(mono);
  DeleteDC(m);
}

TEST_F(BlitTest, ColourToMonochromeMakesTheSourcesBackgroundWhite) {
  Surface src(3, 1, false, 0);
  src.Set(0, 0, 0x00FF00);
  src.Set(1, 0, 0xFFFFFF); // white, but not the background colour: black
  src.Set(2, 0, 0x00FF00);
  HDC s = SurfaceDC(src);
  SetBkColor(s, RGB(0, 255, 0));
  HDC m = CreateCompatibleDC(s); // holds its own 1 x 1 monochrome bitmap
  // Here a monochrome bitmap is wanted, so it is made to match m while m still holds its
  // monochrome one.
  HBITMAP mono = CreateCompatibleBitmap(m, 3, 1);
  HGDIOBJ old = SelectObject(m, mono);
  // Only an exact match with the source DC's background colour becomes white; brightness does not
  // count, so the white pixel turns black.
  ASSERT_TRUE(BitBlt(m, 0, 0, 3, 1, s, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(m, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(m, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(m, 2, 0), RGB(255, 255, 255));
  SelectObject(m, old);
  DeleteObject(mono);
  DeleteDC(m);
}

TEST_F(BlitTest, UnsupportedRasterOpsAreRefusedLoudlyAndDrawNothing) {
  const DWORD notsrccopy = 0x00330008, mergepaint = 0x00BB0226, patpaint = 0x00FB0A09;
  // SRCCOPY + 1 differs from a supported code by one bit, so the whole value has to match for an
  // operation to be accepted.
  for (DWORD rop : {notsrccopy, mergepaint, patpaint, DWORD{0}, DWORD{SRCCOPY + 1}}) {
    SCOPED_TRACE(rop);
    Surface dst(4, 4, false, 0x123456), src(4, 4, false, 0x654321);
    HDC d = SurfaceDC(dst), s = SurfaceDC(src);
    const Surface before = dst;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(BitBlt(d, 0, 0, 4, 4, s, 0, 0, rop));
    EXPECT_FALSE(PatBlt(d, 0, 0, 4, 4, rop));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("BitBlt"), std::string::npos) << err;
    EXPECT_NE(err.find("PatBlt"), std::string::npos) << err;
    EXPECT_EQ(dst, before);
  }
  // PatBlt has no source: a source operation is refused too.
  Surface dst(2, 2, false, 0x123456);
  HDC d = SurfaceDC(dst);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(PatBlt(d, 0, 0, 2, 2, SRCCOPY));
  // A negative width is refused, not drawn as a mirrored copy.
  EXPECT_FALSE(BitBlt(d, 0, 0, -2, 2, d, 0, 0, SRCCOPY)); // mirrored extents
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(dst.At(0, 0), 0x123456u);
}

TEST_F(BlitTest, BadHandlesAreRefused) {
  Surface dst(2, 2, false, 0x123456);
  HDC d = SurfaceDC(dst);
  HDC gone = CreateCompatibleDC(d);
  DeleteDC(gone);
  // Created after the DC was deleted: even if the brush were given the freed handle number, `gone`
  // would still not name a DC.
  HBRUSH brush = CreateSolidBrush(0);
  EXPECT_FALSE(BitBlt(d, 0, 0, 2, 2, gone, 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(gone, 0, 0, 2, 2, d, 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(d, 0, 0, 2, 2, brush, 0, 0, SRCCOPY)); // not a DC
  EXPECT_FALSE(BitBlt(d, 0, 0, 2, 2, 0, 0, 0, SRCCOPY));
  EXPECT_FALSE(PatBlt(gone, 0, 0, 2, 2, BLACKNESS));
  // BLACKNESS reads no source, so the same null handle that made SRCCOPY fail just above is
  // accepted here.
  EXPECT_TRUE(BitBlt(d, 0, 0, 2, 2, 0, 0, 0, BLACKNESS)); // no source needed
  EXPECT_EQ(dst.At(1, 1), 0u);
  DeleteObject(brush);
}

TEST_F(BlitTest, PatternOperationsUseTheSelectedBrushAndTheHollowBrushPaintsNothing) {
  Surface dst(4, 4, false, 0x0000FF);
  HDC d = SurfaceDC(dst);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(d, red);
  EXPECT_TRUE(PatBlt(d, 1, 1, 2, 2, PATCOPY));
  EXPECT_EQ(dst.At(1, 1), 0xFF0000u);
  EXPECT_EQ(dst.At(0, 0), 0x0000FFu);
  // Row 0 was outside the first PatBlt and is still blue, so 0x0000FF XOR the red 0xFF0000 gives
  // 0xFF00FF.
  EXPECT_TRUE(PatBlt(d, 0, 0, 4, 1, PATINVERT));
  EXPECT_EQ(dst.At(0, 0), 0xFF00FFu);
  SelectObject(d, GetStockObject(NULL_BRUSH));
  const Surface before = dst;
  // With the hollow brush the call succeeds and changes no pixel, unlike a refused operation,
  // which returns FALSE.
  EXPECT_TRUE(PatBlt(d, 0, 0, 4, 4, PATCOPY));
  EXPECT_EQ(dst, before);
  // Restores the DC's first brush, saved before red was selected. The stock brush it replaces is
  // not ours to delete.
  SelectObject(d, old);
  DeleteObject(red);
}

} // namespace
