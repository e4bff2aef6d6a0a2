// StretchDIBits: every depth, both row orders, clipping at every edge, never reading past the rows
// the header describes, refusals, and palettes that leave the colours alone.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/gdi/color.h"
#include "platform/gdi/dc.h"
#include "platform/core/surface.h"
#include "platform/testing.h"
#include "platform/win16.h"

namespace {

using plat::Rect;
using plat::Surface;

// A DIB made from a picture of 0x00RRGGBB pixels: header, colour table and bits in one buffer.
struct Dib {
  std::vector<std::uint8_t> info; // header + colour table
  // Rows are padded to a multiple of four bytes and stored in the order that the sign of biHeight
  // gives.
  std::vector<std::uint8_t> bits;
  // The pointer leads into `info`, so it holds only while this Dib lives and that vector is not
  // resized.
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

// Encodes the picture pixel by pixel: 24-bit rows hold the colours themselves, smaller depths hold
// the position of each colour in `table`. For those depths the table must contain every colour the
// picture uses, and must be no longer than the depth can index.
Dib MakeDib(const Surface& picture, int bpp, bool topDown, const std::vector<std::uint32_t>& table) {
  const int w = picture.Width(), h = picture.Height();
  Dib d;
  BITMAPINFOHEADER hdr{};
  hdr.biSize = 40;
  hdr.biWidth = w;
  // A negative height is how the header says that the first stored row is the top one.
  hdr.biHeight = topDown ? -h : h;
  hdr.biPlanes = 1;
  hdr.biBitCount = static_cast<WORD>(bpp);
  hdr.biClrUsed = static_cast<DWORD>(table.size());
  d.info.resize(40 + 4 * table.size());
  std::memcpy(d.info.data(), &hdr, 40);
  for (std::size_t i = 0; i < table.size(); ++i) {
    // An RGBQUAD starts with blue, so the low byte of 0x00RRGGBB goes first: 0x800000 is stored as
    // 00 00 80 00.
    RGBQUAD q{static_cast<BYTE>(table[i]), static_cast<BYTE>(table[i] >> 8), static_cast<BYTE>(table[i] >> 16), 0};
    std::memcpy(d.info.data() + 40 + 4 * i, &q, 4);
  }
  // Rounds the row up to whole 32-bit units. Seven pixels at 4 bpp are 28 bits, (28 + 31) / 32 = 1
  // unit or 4 bytes; at 24 bpp they are 168 bits, 6 units or 24 bytes.
  const std::size_t stride = (static_cast<std::size_t>(w) * bpp + 31) / 32 * 4;
  d.bits.assign(stride * static_cast<std::size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    // In a bottom-up DIB the picture's last row comes first in memory, so row 0 of a five-row
    // picture lands at stride * 4.
    std::uint8_t* row = d.bits.data() + stride * static_cast<std::size_t>(topDown ? y : h - 1 - y);
    for (int x = 0; x < w; ++x) {
      std::uint32_t px = picture.At(x, y);
      if (bpp == 24) {
        row[3 * x] = static_cast<std::uint8_t>(px);
        row[3 * x + 1] = static_cast<std::uint8_t>(px >> 8);
        row[3 * x + 2] = static_cast<std::uint8_t>(px >> 16);
        continue;
      }
      // The first match wins, so a colour listed twice in the table is stored under its lower
      // index.
      std::size_t index = 0;
      while (index < table.size() && table[index] != px) ++index;
      if (bpp == 8) row[x] = static_cast<std::uint8_t>(index);
      // The left pixel of each pair takes the high four bits. ORing the halves together relies on
      // the bits having been zeroed above.
      if (bpp == 4) row[x / 2] |= static_cast<std::uint8_t>(index << ((x & 1) ? 0 : 4));
      // The leftmost pixel is the highest bit: x = 1 shifts by 6, x = 8 starts the next byte.
      if (bpp == 1) row[x / 8] |= static_cast<std::uint8_t>(index << (7 - x % 8));
    }
  }
  return d;
}

// The bits copied so that they end right where an inaccessible page starts.
class GuardedBits {
public:
  explicit GuardedBits(const std::vector<std::uint8_t>& bits) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Whole pages for the data plus one for the guard. With 4096-byte pages, 20 bytes of bits give
    // 4096 + 4096 = 8192.
    span_ = (bits.size() + page_ - 1) / page_ * page_ + page_;
    base_ = static_cast<std::uint8_t*>(mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + span_ - page_, page_, PROT_NONE);
    // Counts back from the guard page, so the last byte touches it. In the 20-byte example the
    // data starts at offset 4076, and reading even one byte beyond its end faults.
    data_ = base_ + span_ - page_ - bits.size();
    std::memcpy(data_, bits.data(), bits.size());
  }
  // The span includes the guard page, so one call releases both parts.
  ~GuardedBits() { munmap(base_, span_); }
  const void* Data() const { return data_; }

private:
  std::size_t page_ = 0, span_ = 0;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
};

// Takes a count of the platform's objects before each test and compares it afterwards, so a test
// that leaves a DC, bitmap or palette behind can fail even when its pixels were right. Tests
// therefore have to delete whatever they create themselves.
class DibTest : public ::testing::Test {
protected:
  void SetUp() override { before_ = plat::TakeCensus(); }
  void TearDown() override {
    // The surface DCs have to go before the second census, or they would show up as left behind.
    for (HDC dc : dcs_) plat::DestroySurfaceDC(dc);
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before_));
  }
  // The DC covers the whole surface and belongs to the fixture, which destroys it in TearDown; a
  // test must not destroy it too.
  HDC SurfaceDC(Surface& s) {
    HDC dc = plat::CreateSurfaceDC(&s, 0, 0, s.Bounds(), {});
    dcs_.push_back(dc);
    return dc;
  }
  // A member rather than a free function because it needs SurfaceDC; the test that calls it runs
  // it once for each sprite width.
  void MaskThenPicture(int width);
  plat::Census before_;
  std::vector<HDC> dcs_;
};

// Both colours also occur in kSixteen, at indices 12 and 11, so a picture made from them can be
// stored with either table.
const std::vector<std::uint32_t> kTwo = {0x0000FF, 0xFFFF00};
const std::vector<std::uint32_t> kSixteen = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                             0x008080, 0x808080, 0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00,
                                             0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// 7 x 5, using only the two colours of kTwo so that every depth can hold it.
Surface TwoColourPicture() {
  Surface p(7, 5);
  // Puts the second colour at x = 0 and 5 in row 0, at x = 3 in rows 1 and 4, and at x = 2 in rows
  // 2 and 3. The pattern is not symmetric top to bottom or left to right, so a flipped draw is
  // noticed.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) p.Set(x, y, kTwo[(x * 3 + y * y) % 5 == 0 ? 1 : 0]);
  return p;
}

TEST_F(DibTest, EveryDepthAndRowOrderGivesTheSamePixels) {
  const Surface picture = TwoColourPicture();
  struct Case {
    int bpp;
    std::vector<std::uint32_t> table;
  } cases[] = {{1, kTwo}, {4, kSixteen}, {8, kSixteen}, {24, {}}};
  for (const Case& c : cases)
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.bpp << " bpp, top-down " << topDown);
      Dib dib = MakeDib(picture, c.bpp, topDown, c.table);
      // One pixel larger than the picture on each side, so a draw that spills over its rectangle
      // changes the 0x555555 border.
      Surface screen(9, 7, false, 0x555555);
      HDC dc = SurfaceDC(screen);
      // The result is the number of rows, here the picture's full height.
      EXPECT_EQ(StretchDIBits(dc, 1, 1, 7, 5, 0, 0, 7, 5, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY), 5);
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
          bool inside = x >= 1 && x < 8 && y >= 1 && y < 6;
          ASSERT_EQ(screen.At(x, y), inside ? picture.At(x - 1, y - 1) : 0x555555u) << x << "," << y;
        }
    }
}

TEST_F(DibTest, RicherPicturesKeepEveryColour) {
  Surface picture(5, 4);
  // Twenty pixels run through all sixteen colours in order, and the last four repeat indices 0 to
  // 3.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) picture.Set(x, y, kSixteen[static_cast<std::size_t>(x + 5 * y) % 16]);
  for (int bpp : {4, 8, 24})
    for (bool topDown : {false, true}) {
      Dib dib = MakeDib(picture, bpp, topDown, bpp == 24 ? std::vector<std::uint32_t>{} : kSixteen);
      // Exactly the picture's size, so the two surfaces can be compared whole.
      Surface screen(5, 4);
      HDC dc = SurfaceDC(screen);
      StretchDIBits(dc, 0, 0, 5, 4, 0, 0, 5, 4, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY);
      EXPECT_EQ(screen, picture) << bpp << " bpp, top-down " << topDown;
    }
}

// The destination rectangle and the source origin. The source has the same width and height as the
// destination, so none of these cases scales.
struct DibClip {
  const char* name;
  short x, y, w, h, sx, sy;
};
const DibClip kDibClips[] = {
    {"whole", 0, 0, 7, 5, 0, 0},
    {"off the left", -3, 0, 7, 5, 0, 0},
    {"off the top", 0, -2, 7, 5, 0, 0},
    {"off the right", 5, 0, 7, 5, 0, 0},
    {"off the bottom", 0, 4, 7, 5, 0, 0},
    {"over every edge of the screen", -2, -2, 7, 5, 0, 0},
    {"part of the picture", 1, 1, 3, 2, 2, 1},
    {"source rectangle past the picture's right and top", 0, 0, 6, 4, 3, 3},
    {"source rectangle before the picture", 0, 0, 6, 4, -2, -2},
    {"source rectangle entirely outside", 0, 0, 3, 3, 10, 10},
};

TEST_F(DibTest, ClippedAtEveryEdgeAndReadingOnlyTheDescribedRows) {
  const Surface picture = TwoColourPicture();
  for (const DibClip& c : kDibClips)
    for (int bpp : {1, 4, 8, 24})
      for (bool topDown : {false, true}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << bpp << " bpp, top-down " << topDown);
        Dib dib = MakeDib(picture, bpp, topDown, bpp == 1 ? kTwo : bpp == 24 ? std::vector<std::uint32_t>{} : kSixteen);
        // The copy ends at the guard page, so reading a row or a padding byte too many stops the
        // test with a fault instead of passing unnoticed.
        GuardedBits bits(dib.bits);
        Surface screen(6, 4, false, 0x555555);
        HDC dc = SurfaceDC(screen);
        short lines = StretchDIBits(dc, c.x, c.y, c.w, c.h, c.sx, c.sy, c.w, c.h, bits.Data(), dib.Info(),
                                    DIB_RGB_COLORS, SRCCOPY);
        // Source rectangles count from the picture's bottom row in a bottom-up DIB and from its top
        // row in a top-down one; (i, j) of the destination rectangle shows picture row `row(j)`.
        auto pictureRow = [&](int j) { return topDown ? c.sy + j : 5 - (c.sy + c.h) + j; };
        // Rows are counted by what the source rectangle shares with the picture, not by what
        // reaches the screen. "Off the top" still expects 5 although only three rows are visible,
        // and the source reaching past the top with sy = 3 and h = 4 expects 2.
        int expectedLines = 0;
        for (int j = 0; j < c.h; ++j) expectedLines += pictureRow(j) >= 0 && pictureRow(j) < 5;
        EXPECT_EQ(lines, expectedLines);
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 6; ++x) {
            // Works back from the screen pixel to the picture pixel. For "part of the picture" the
            // destination's first row shows picture row 5 - (1 + 2) = 2 when bottom-up, but row 1
            // when top-down.
            int i = x - c.x, j = y - c.y, px = c.sx + i, py = pictureRow(j);
            // A pixel is drawn only if it lies in the destination rectangle and its source lies in
            // the picture; all others must keep the background, even inside the destination
            // rectangle.
            bool drawn = i >= 0 && i < c.w && j >= 0 && j < c.h && px >= 0 && px < 7 && py >= 0 && py < 5;
            ASSERT_EQ(screen.At(x, y), drawn ? picture.At(px, py) : 0x555555u) << x << "," << y;
          }
      }
}

TEST_F(DibTest, MaskThenPictureDrawTheSpriteAndLeaveTheRest) {
  // A 4 x 2 sprite: mask black where opaque, picture black where transparent.
  Surface mask(4, 2, false, 0xFFFFFF), picture(4, 2, false, 0);
  // The same two pixels are black in the mask and coloured in the picture. The two surfaces have
  // to agree on this, since the OR adds to whatever the AND has left.
  mask.Set(1, 0, 0);
  mask.Set(2, 1, 0);
  picture.Set(1, 0, 0xFFFF00);
  picture.Set(2, 1, 0x800000);
  Dib m = MakeDib(mask, 1, false, {0x000000, 0xFFFFFF});
  Dib p = MakeDib(picture, 4, false, kSixteen);
  Surface screen(4, 2, false, 0x336699);
  HDC dc = SurfaceDC(screen);
  // AND with black clears a pixel and AND with white keeps it. The OR that follows fills the
  // cleared pixels and adds black, which changes nothing, to the others.
  StretchDIBits(dc, 0, 0, 4, 2, 0, 0, 4, 2, m.bits.data(), m.Info(), DIB_RGB_COLORS, SRCAND);
  StretchDIBits(dc, 0, 0, 4, 2, 0, 0, 4, 2, p.bits.data(), p.Info(), DIB_RGB_COLORS, SRCPAINT);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      std::uint32_t want = mask.At(x, y) ? 0x336699u : picture.At(x, y);
      EXPECT_EQ(screen.At(x, y), want) << x << "," << y;
    }
}

TEST_F(DibTest, APaletteInTheDCDoesNotChangeTheColours) {
  const Surface picture = TwoColourPicture();
  Dib dib = MakeDib(picture, 4, false, kSixteen);
  Surface plain(7, 5), paletted(7, 5);
  HDC a = SurfaceDC(plain), b = SurfaceDC(paletted);
  // Four bytes for the version and count, then four for each of two entries. The second entry
  // stays zero.
  std::vector<std::uint8_t> block(4 + 4 * 2);
  LOGPALETTE* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 2;
  // Neither palette entry matches a colour of the picture, so mapping the draw through the palette
  // would change its pixels.
  lp->palPalEntry[0] = PALETTEENTRY{1, 2, 3, 0};
  HPALETTE pal = CreatePalette(lp);
  HPALETTE old = SelectPalette(b, pal, FALSE);
  RealizePalette(b);
  StretchDIBits(a, 0, 0, 7, 5, 0, 0, 7, 5, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY);
  StretchDIBits(b, 0, 0, 7, 5, 0, 0, 7, 5, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(plain, paletted);
  EXPECT_EQ(plain, picture);
  // The old palette goes back first, so that `pal` is no longer selected in a DC when it is
  // deleted.
  SelectPalette(b, old, FALSE);
  EXPECT_TRUE(DeleteObject(pal));
}

TEST_F(DibTest, WhatCannotBeDrawnExactlyIsRefused) {
  const Surface picture = TwoColourPicture();
  Dib dib = MakeDib(picture, 4, false, kSixteen);
  Surface screen(8, 8, false, 0x555555);
  // Compared with the screen at the very end, which shows that none of the refused calls drew even
  // part of the picture.
  const Surface before = screen;
  HDC dc = SurfaceDC(screen);
  // Returns a copy of the valid DIB with only its header altered, so each refusal comes from that
  // one field and the shared original stays as it was.
  auto header = [&](auto change) {
    Dib d = dib;
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(d.info.data());
    change(*h);
    return d;
  };
  ::testing::internal::CaptureStderr();
  // The destination is twice the source in both directions, so this call would have to scale.
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 14, 10, 0, 0, 7, 5, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 7, 5, 0, 0, 7, 5, dib.bits.data(), dib.Info(), DIB_PAL_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 7, 5, 0, 0, 7, 5, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, 0x00330008), 0);
  Dib sixteen = header([](BITMAPINFOHEADER& h) { h.biBitCount = 16; });
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 7, 5, 0, 0, 7, 5, sixteen.bits.data(), sixteen.Info(), DIB_RGB_COLORS, SRCCOPY), 0);
  Dib rle = header([](BITMAPINFOHEADER& h) { h.biCompression = 2; });
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 7, 5, 0, 0, 7, 5, rle.bits.data(), rle.Info(), DIB_RGB_COLORS, SRCCOPY), 0);
  // Capturing stops here, so the calls further down do not add to the count of lines.
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("StretchDIBits"), std::string::npos);
  // Each of the five refusals above must write exactly one line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << err;
  // Nonsense sizes fail quietly, as a malformed bitmap does.
  Dib empty = header([](BITMAPINFOHEADER& h) { h.biHeight = 0; });
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 7, 5, 0, 0, 7, 5, empty.bits.data(), empty.Info(), DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 7, 5, 0, 0, 7, 5, nullptr, dib.Info(), DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(0, 0, 0, 7, 5, 0, 0, 7, 5, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(screen, before);
}

// What a DIB in memory shows, read pixel by pixel: the oracle for draws of changed pictures.
Surface Reference(const BYTE* info, const BYTE* bits) {
  BITMAPINFOHEADER h;
  // Copied out because the bytes need not be aligned for the header's fields.
  std::memcpy(&h, info, sizeof h);
  const int w = h.biWidth, height = std::abs(h.biHeight), bpp = h.biBitCount;
  const std::size_t stride = (static_cast<std::size_t>(w) * static_cast<std::size_t>(bpp) + 31) / 32 * 4;
  const std::uint32_t indices = bpp <= 8 ? 1u << bpp : 0;
  // A biClrUsed of zero means a full table, and a larger value than the depth can index is cut
  // down. At 8 bpp with biClrUsed = 3 only indices 0 to 2 count.
  const std::uint32_t colours = h.biClrUsed ? std::min<std::uint32_t>(indices, h.biClrUsed) : indices;
  const BYTE* table = info + h.biSize;
  Surface out(w, height);
  for (int y = 0; y < height; ++y) {
    // Follows the sign of the height just as MakeDib does when writing, so changing the sign alone
    // turns the picture upside down.
    const BYTE* row = bits + stride * static_cast<std::size_t>(h.biHeight < 0 ? y : height - 1 - y);
    for (int x = 0; x < w; ++x) {
      if (bpp == 24) {
        out.Set(x, y, plat::PixelFromRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
        continue;
      }
      unsigned index = bpp == 8   ? row[x]
                       : bpp == 4 ? (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15
                                  : (row[x / 8] >> (7 - x % 8)) & 1;
      const BYTE* q = table + 4 * index;
      // An index beyond the colours in use shows black, and the table is not read for it.
      out.Set(x, y, index < colours ? plat::PixelFromRgb(q[2], q[1], q[0]) : 0);
    }
  }
  return out;
}

// Repeated draws of a picture may come from what the platform decoded before; whatever changed
// since, in place or by another picture put at the same address, must show. Each case draws a
// picture from one fixed buffer, changes the buffer, draws again, changes it back and draws again.
TEST_F(DibTest, ARepeatedDrawShowsEveryChangeMadeSince) {
  const Surface picture = TwoColourPicture();
  Surface other(7, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) other.Set(x, y, kSixteen[static_cast<std::size_t>(x * y) % 16]);
  using Change = std::function<void(BYTE * info, BYTE * bits)>;
  auto header = [](BYTE* info) { return reinterpret_cast<BITMAPINFOHEADER*>(info); };
  struct Case {
    const char* name;
    Dib dib;
    Change change;
  } cases[] = {
      {"one pixel of the bits", MakeDib(picture, 4, false, kSixteen), [](BYTE*, BYTE* bits) { bits[1] ^= 0x30; }},
      {"a colour table entry", MakeDib(picture, 4, false, kSixteen),
       [](BYTE* info, BYTE*) { info[40 + 4 * 12 + 1] = 0x77; }},
      {"the row order alone", MakeDib(picture, 4, false, kSixteen),
       [&](BYTE* info, BYTE*) { header(info)->biHeight = -header(info)->biHeight; }},
      {"the depth", MakeDib(other, 8, false, kSixteen), [&](BYTE* info, BYTE*) { header(info)->biBitCount = 4; }},
      {"the width and height", MakeDib(other, 24, false, {}),
       [&](BYTE* info, BYTE*) {
         // The new shape needs 7 rows of 16 bytes, 112 in all, which fits in the 5 rows of 24
         // bytes already there.
         header(info)->biWidth = 5;
         header(info)->biHeight = 7;
       }},
      {"fewer colours in the table", MakeDib(other, 8, true, kSixteen),
       [&](BYTE* info, BYTE*) { header(info)->biClrUsed = 3; }},
      {"a 1-bit picture's colours", MakeDib(picture, 1, true, kTwo),
       [](BYTE* info, BYTE*) { std::swap(info[40], info[44]); }},
      {"another picture in its place", MakeDib(picture, 8, false, kSixteen),
       [&](BYTE* info, BYTE* bits) {
         Dib next = MakeDib(other, 8, false, kSixteen);
         std::memcpy(info, next.info.data(), next.info.size());
         std::memcpy(bits, next.bits.data(), next.bits.size());
       }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The header and table take at most 104 bytes and the bits at most 120, so both fit. Using
    // fixed places keeps the addresses the same while the content changes.
    std::vector<std::uint8_t> store(4096, 0);
    BYTE* info = store.data();
    BYTE* bits = store.data() + 1024;
    std::memcpy(info, c.dib.info.data(), c.dib.info.size());
    std::memcpy(bits, c.dib.bits.data(), c.dib.bits.size());
    const std::vector<std::uint8_t> original = store;
    Surface screen(9, 9);
    HDC dc = SurfaceDC(screen);
    auto drawAndCheck = [&] {
      // Worked out again from the current bytes on each call, so it follows every change made to
      // the buffer.
      const Surface want = Reference(info, bits);
      const short w = static_cast<short>(want.Width()), h = static_cast<short>(want.Height());
      // The second round draws unchanged bytes, where a kept decoding may be used. The fill before
      // each draw makes sure the pixels come from that draw and not from the last one.
      for (int round = 0; round < 2; ++round) {
        screen.Fill(screen.Bounds(), 0x555555);
        StretchDIBits(dc, 1, 1, w, h, 0, 0, w, h, bits, reinterpret_cast<const BITMAPINFO*>(info), DIB_RGB_COLORS,
                      SRCCOPY);
        int wrong = 0;
        for (int y = 0; y < 9; ++y)
          for (int x = 0; x < 9; ++x) {
            bool inside = x >= 1 && x < 1 + w && y >= 1 && y < 1 + h;
            wrong += screen.At(x, y) != (inside ? want.At(x - 1, y - 1) : 0x555555u);
          }
        EXPECT_EQ(wrong, 0) << "draw " << round + 1 << " of the same bytes";
      }
      return want;
    };
    const Surface before = drawAndCheck();
    c.change(info, bits);
    const Surface after = drawAndCheck();
    // Without a visible difference, a stale picture would pass the checks above.
    EXPECT_NE(before, after) << "the change shows in the picture";
    // The sizes are equal, so the vector copies into the memory it has, and `info` and `bits` stay
    // valid.
    store = original;
    drawAndCheck();
  }
}

TEST_F(DibTest, ARepeatedDrawFollowsTheTargetsFormat) {
  Surface picture(2, 1);
  picture.Set(0, 0, 0x808080);
  picture.Set(1, 0, 0x000080);
  Dib dib = MakeDib(picture, 4, false, {0x808080, 0x000080});
  Surface colour(2, 1);
  HDC screen = SurfaceDC(colour);
  HDC mem = CreateCompatibleDC(0);
  // A new memory DC holds a one-bit bitmap, so a bitmap compatible with it is monochrome.
  HBITMAP mono = CreateCompatibleBitmap(mem, 2, 1);
  HGDIOBJ old = SelectObject(mem, mono);
  // The same bytes go to a colour and a monochrome target in turn. In the second round each draw
  // follows one of the other format, so pixels kept for one must not be reused for the other.
  for (int round = 0; round < 2; ++round) {
    StretchDIBits(screen, 0, 0, 2, 1, 0, 0, 2, 1, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(colour, picture);
    StretchDIBits(mem, 0, 0, 2, 1, 0, 0, 2, 1, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 255, 255)) << "grey is nearer white";
    EXPECT_EQ(GetPixel(mem, 1, 0), RGB(0, 0, 0)) << "dark blue is nearer black";
  }
  SelectObject(mem, old);
  DeleteObject(mono);
  DeleteDC(mem);
}

// What is kept of decoded pictures stays within its limits however many different ones are drawn,
// and the first of them still draws right afterwards.
TEST_F(DibTest, DecodedPicturesKeptStayWithinTheirLimits) {
  Surface screen(128, 128);
  HDC dc = SurfaceDC(screen);
  std::vector<Dib> dibs;
  // Each picture keeps its own buffer alive in `dibs`, so they all have different addresses. The
  // bits alone come to 100 * 16384 = 1638400 bytes, more than the limit checked below.
  for (int i = 0; i < 100; ++i) {
    Surface picture(128, 128);
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x) picture.Set(x, y, kSixteen[static_cast<std::size_t>((x + y + i) % 16)]);
    dibs.push_back(MakeDib(picture, 8, false, kSixteen));
    StretchDIBits(dc, 0, 0, 128, 128, 0, 0, 128, 128, dibs.back().bits.data(), dibs.back().Info(), DIB_RGB_COLORS,
                  SRCCOPY);
    EXPECT_EQ(screen, picture);
    plat::test::CacheUse use = plat::test::DecodedDibUse();
    ASSERT_LE(use.entries, 32u);
    ASSERT_LE(use.bytes, 1u << 20);
  }
  EXPECT_GT(plat::test::DecodedDibUse().entries, 0u) << "small whole pictures are kept";
  // A small picture, then a large one in the same place, still within the limits.
  std::vector<std::uint8_t> store(64 * 1024);
  for (const Dib& dib : {MakeDib(TwoColourPicture(), 8, false, kSixteen), dibs[1]}) {
    std::memcpy(store.data(), dib.info.data(), dib.info.size());
    std::memcpy(store.data() + 1024, dib.bits.data(), dib.bits.size());
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(store.data());
    // Both pictures are bottom-up, so the height is positive and can be passed as it is.
    const short w = static_cast<short>(h->biWidth), ht = static_cast<short>(h->biHeight);
    StretchDIBits(dc, 0, 0, w, ht, 0, 0, w, ht, store.data() + 1024, reinterpret_cast<const BITMAPINFO*>(store.data()),
                  DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(screen.At(0, 0), Reference(store.data(), store.data() + 1024).At(0, 0));
    plat::test::CacheUse use = plat::test::DecodedDibUse();
    EXPECT_LE(use.entries, 32u);
    EXPECT_LE(use.bytes, 1u << 20);
  }
  // The loop's picture for i = 0, built anew, since only its DIB was kept.
  Surface first(128, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) first.Set(x, y, kSixteen[static_cast<std::size_t>((x + y) % 16)]);
  StretchDIBits(dc, 0, 0, 128, 128, 0, 0, 128, 128, dibs[0].bits.data(), dibs[0].Info(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(screen, first);
}

// The calls of the test below for a sprite kW pixels wide.
void DibTest::MaskThenPicture(int kW) {
  constexpr int kH = 7, kScreenW = 29, kScreenH = 13;
  // Rows where the mask covers whole groups of pixels and rows where it covers part of them.
  Surface mask(kW, kH, false, 0xFFFFFF), picture(kW, kH, false, 0), other(kW, kH, false, 0);
  // Rows 2 to 4 are opaque up to x = 17 and rows 1 and 5 from x = 2 to 15. At width 16 the middle
  // rows are black right across; at width 19 the last column stays transparent. Opaque pixels use
  // indices 1 to 15, so none of them is black.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if ((y >= 2 && y <= 4 && x <= 17) || (y >= 1 && y <= 5 && x >= 2 && x <= 15)) {
        mask.Set(x, y, 0);
        picture.Set(x, y, kSixteen[static_cast<std::size_t>(1 + (x + y) % 15)]);
        other.Set(x, y, kSixteen[static_cast<std::size_t>(1 + (x * y) % 15)]);
      }
  // One buffer for each picture, so that a case can change a picture in place.
  struct Stored {
    std::vector<std::uint8_t> store;
    explicit Stored(const Dib& d) : store(d.info.size() + d.bits.size()) {
      std::memcpy(store.data(), d.info.data(), d.info.size());
      std::memcpy(store.data() + d.info.size(), d.bits.data(), d.bits.size());
      infoBytes = d.info.size();
    }
    std::size_t infoBytes;
    // Worked out from `store` on each call, so a copied Stored points to its own bytes.
    BYTE* Bits() { return store.data() + infoBytes; }
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(store.data()); }
  };
  Stored m(MakeDib(mask, 1, false, {0x000000, 0xFFFFFF})), p(MakeDib(picture, 4, false, kSixteen));
  const Dib otherDib = MakeDib(other, 4, false, kSixteen);
  auto draw = [&](HDC dc, Stored& dib, int x, int y, DWORD rop) {
    StretchDIBits(dc, static_cast<short>(x), static_cast<short>(y), kW, kH, 0, 0, kW, kH, dib.Bits(), dib.Info(),
                  DIB_RGB_COLORS, rop);
  };
  HDC scratch = CreateCompatibleDC(0);
  HBITMAP scratchBitmap = CreateBitmap(kScreenW, kScreenH, 1, 32, nullptr);
  HGDIOBJ scratchOld = SelectObject(scratch, scratchBitmap);
  std::vector<COLORREF> reads; // what a case reads between, after the final pixels
  struct Case {
    const char* name;
    std::function<void(HDC)> between; // after the mask, before the picture
    // Positions are given for a mask at (4, 3); a run with the mask elsewhere moves the picture by
    // the same distance.
    int pictureX = 4, pictureY = 3;
  } cases[] = {
      {"nothing", [](HDC) {}},
      {"nothing, the picture elsewhere", [](HDC) {}, 5, 3},
      {"nothing, the picture a row lower", [](HDC) {}, 4, 4},
      {"pixels read",
       [&](HDC dc) {
         // With the mask at (4, 3), row 6 is sprite row 3, one of the fully covered ones, so the
         // reads must already see the mask's effect.
         for (short x = 0; x < kScreenW; ++x) reads.push_back(GetPixel(dc, x, 6));
       }},
      {"a copy out of it",
       [&](HDC dc) {
         BitBlt(scratch, 0, 0, kScreenW, kScreenH, dc, 0, 0, SRCCOPY);
         for (short x = 0; x < kScreenW; ++x) reads.push_back(GetPixel(scratch, x, 6));
       }},
      {"a copy into it", [&](HDC dc) { BitBlt(dc, 6, 2, 3, 3, scratch, 0, 0, SRCCOPY); }},
      {"a fill over it", [](HDC dc) { PatBlt(dc, 7, 4, 2, 2, WHITENESS); }},
      {"another mask", [&](HDC dc) { draw(dc, m, 8, 5, SRCAND); }},
      {"the mask again at the same place", [&](HDC dc) { draw(dc, m, 4, 3, SRCAND); }},
      {"the mask changed in memory", [&](HDC) { m.Bits()[4] ^= 0xFF; }},
      {"the picture changed in memory", [&](HDC) { p.Bits()[5] ^= 0x5A; }},
      {"another picture in the picture's place",
       [&](HDC) { std::memcpy(p.Bits(), otherDib.bits.data(), otherDib.bits.size()); }},
      {"a clip", [](HDC dc) { IntersectClipRect(dc, 0, 0, 9, 20); }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const POINT at : {POINT{4, 3}, POINT{-3, -2}, POINT{15, 9}}) { // inside, and cut by each edge
      SCOPED_TRACE(testing::Message() << "mask at " << at.x << "," << at.y);
      // For the mask at (-3, -2) this is (-7, -5), so a picture meant for (5, 3) goes to (-2, -2).
      const int dx = at.x - 4, dy = at.y - 3;
      auto run = [&](HDC dc) {
        // Some cases change the mask or picture in place; restoring both at the end gives the
        // second run the same input as the first.
        Stored savedM = m, savedP = p;
        // Neighbouring pixels differ, 0x102030 at (0, 0) and 0x204060 at (1, 0), so a pixel taken
        // from the wrong place is likely to show.
        for (int y = 0; y < kScreenH; ++y)
          for (int x = 0; x < kScreenW; ++x)
            SetPixel(dc, static_cast<short>(x), static_cast<short>(y),
                     plat::ColorRefFromPixel(0x102030u * static_cast<std::uint32_t>(x + 2 * y + 1) & 0xFFFFFF));
        // One case copies out of the scratch bitmap and another draws into it, so it must start
        // the same in every run.
        PatBlt(scratch, 0, 0, kScreenW, kScreenH, WHITENESS);
        draw(dc, m, at.x, at.y, SRCAND);
        c.between(dc);
        draw(dc, p, c.pictureX + dx, c.pictureY + dy, SRCPAINT);
        std::vector<COLORREF> out;
        for (int y = 0; y < kScreenH; ++y)
          for (int x = 0; x < kScreenW; ++x) out.push_back(GetPixel(dc, static_cast<short>(x), static_cast<short>(y)));
        // What the case read in between is compared along with the final pixels; clearing it keeps
        // one run's reads out of the next.
        out.insert(out.end(), reads.begin(), reads.end());
        reads.clear();
        m = savedM;
        p = savedP;
        return out;
      };
      Surface screen(kScreenW, kScreenH);
      const std::vector<COLORREF> want = run(SurfaceDC(screen));
      // Each run gets a new DC, so a clip set by one case does not reach another.
      HDC mem = CreateCompatibleDC(0);
      HBITMAP bitmap = CreateBitmap(kScreenW, kScreenH, 1, 32, nullptr);
      HGDIOBJ old = SelectObject(mem, bitmap);
      EXPECT_EQ(run(mem), want);
      SelectObject(mem, old);
      DeleteObject(bitmap);
      DeleteDC(mem);
    }
  }
  // The plain case against the sprite's own rule: the mask's black takes the picture, the rest keeps
  // what was there.
  Surface screen(kScreenW, kScreenH, false, 0x336699);
  HDC mem = CreateCompatibleDC(0);
  HBITMAP bitmap = CreateBitmap(kScreenW, kScreenH, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(mem, bitmap);
  PatBlt(mem, 0, 0, kScreenW, kScreenH, BLACKNESS);
  BitBlt(mem, 0, 0, kScreenW, kScreenH, SurfaceDC(screen), 0, 0, SRCCOPY);
  draw(mem, m, 2, 1, SRCAND);
  draw(mem, p, 2, 1, SRCPAINT);
  int wrong = 0;
  for (int y = 0; y < kScreenH; ++y)
    for (int x = 0; x < kScreenW; ++x) {
      const bool inside = x >= 2 && x < 2 + kW && y >= 1 && y < 1 + kH;
      // Only pixels within the sprite where the mask is black take the picture's colour.
      const std::uint32_t want = inside && !mask.At(x - 2, y - 1) ? picture.At(x - 2, y - 1) : 0x336699u;
      wrong += GetPixel(mem, static_cast<short>(x), static_cast<short>(y)) != plat::ColorRefFromPixel(want);
    }
  EXPECT_EQ(wrong, 0);
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
  SelectObject(scratch, scratchOld);
  DeleteObject(scratchBitmap);
  DeleteDC(scratch);
}

// A mask drawn with AND into a bitmap and the picture drawn with OR right after may be done in one
// pass. Whatever comes between or instead, the bitmap must end as if each draw were done at once: each
// case runs the same calls on a bitmap and on a surface DC, where every draw is done at once, and
// compares every pixel.
TEST_F(DibTest, AMaskAndItsPictureShowWhateverComesBetween) {
  for (const int kW : {19, 16}) { // the last group cut by the picture's width, and none
    SCOPED_TRACE(testing::Message() << "width " << kW);
    MaskThenPicture(kW);
  }
}

TEST_F(DibTest, MonochromeTargetsTakeTheNearerOfBlackAndWhite) {
  Surface picture(2, 1);
  picture.Set(0, 0, 0xFFFFFF);
  picture.Set(1, 0, 0x000000);
  Dib dib = MakeDib(picture, 1, false, {0x000000, 0xFFFFFF});
  HDC mem = CreateCompatibleDC(0);
  HBITMAP mono = CreateCompatibleBitmap(mem, 2, 1);
  HGDIOBJ old = SelectObject(mem, mono);
  // Starting from black means the white pixel checked below must come from the draw.
  PatBlt(mem, 0, 0, 2, 1, BLACKNESS);
  EXPECT_EQ(StretchDIBits(mem, 0, 0, 2, 1, 0, 0, 2, 1, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(mem, 1, 0), RGB(0, 0, 0));
  SelectObject(mem, old);
  DeleteObject(mono);
  DeleteDC(mem);
}

} // namespace
