// The X11 backend's pictures without a display: where pictures go in the shared-memory ring, and
// the platform's pixels written as blocks over the desktop's own at a scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#if __has_include(<X11/Xlib.h>)
#include "platform/backend/x11/x11_image.h"

namespace {

using plat::x11::AfterInRing;
using plat::x11::PlaceInRing;
using plat::x11::RingSlot;
using plat::x11::WriteBlocks;
using plat::x11::WriteBlocksOver;

// --- The ring ---------------------------------------------------------------------------------

TEST(StageRing, PicturesGoOneAfterAnotherAndANewQuarterIsEnteredAtItsStart) {
  // A ring of 4096 bytes: quarters of 1024. Each row: the picture's bytes, where it goes, whether
  // it enters its quarter.
  const struct {
    std::size_t need, offset;
    int quarter;
    bool enters;
  } steps[] = {
      {600, 0, 0, true},     // the first picture
      {384, 640, 0, false},  // after the first, rounded up to 64: ends exactly at the quarter's end
      {64, 1024, 1, true},   // the next quarter, reached by going on
      {1000, 2048, 2, true}, // does not fit in the rest of quarter 1
      {1024, 3072, 3, true}, // a whole quarter
      {100, 0, 0, true},     // the ring comes round
      {1000, 1024, 1, true}, // not in the rest of quarter 0
      {20, 2048, 2, true},   // 1000 rounded up to 1024 fills quarter 1
      {1020, 3072, 3, true}, // 64 taken in quarter 2: not in its rest
      {4, 0, 0, true},       // 1020 rounded to 1024 ends the ring
  };
  std::size_t next = 0;
  for (const auto& s : steps) {
    const auto slot = PlaceInRing(4096, next, s.need);
    ASSERT_TRUE(slot) << s.need;
    EXPECT_EQ(slot->offset, s.offset) << s.need;
    EXPECT_EQ(slot->quarter, s.quarter) << s.need;
    EXPECT_EQ(slot->enters, s.enters) << s.need;
    next = AfterInRing(4096, *slot, s.need);
  }
  EXPECT_FALSE(PlaceInRing(4096, 0, 1025)); // larger than a quarter
  EXPECT_FALSE(PlaceInRing(4096, 0, 0));
}

TEST(StageRing, EveryPictureLiesInOneQuarterAndNoQuarterIsReusedUnannounced) {
  // Many pictures of random sizes: each within its quarter and the ring, never over the one before
  // it, and every change of quarter announced (the server may still be reading the quarter it
  // comes to).
  // (The last ring's quarters are not a multiple of the 64 bytes pictures are rounded to.)
  for (std::size_t bytes : {std::size_t{512 * 1024}, std::size_t{128 * 1024}, std::size_t{4096 + 4 * 40}}) {
    const std::size_t quarter = bytes / 4;
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> size(1, quarter);
    std::size_t next = 0, lastEnd = 0;
    int lastQuarter = -1, rounds = 0;
    for (int i = 0; i < 5000; ++i) {
      const std::size_t need = i % 7 == 0 ? quarter : std::min(quarter, size(rng) / (i % 3 + 1) + 1);
      const auto slot = PlaceInRing(bytes, next, need);
      ASSERT_TRUE(slot) << bytes << " " << need;
      const std::size_t start = slot->offset, end = start + need;
      ASSERT_LE(end, bytes);
      ASSERT_EQ(static_cast<std::size_t>(slot->quarter), start / quarter);
      ASSERT_LE(end, (start / quarter + 1) * quarter) << "crosses into the next quarter";
      ASSERT_EQ(slot->enters, start % quarter == 0);
      ASSERT_TRUE(slot->quarter == lastQuarter || slot->enters) << "quarter " << slot->quarter << " reused unannounced";
      ASSERT_TRUE(lastQuarter < 0 || start == 0 || start >= lastEnd) << "over the picture before";
      rounds += start == 0 && i > 0;
      lastQuarter = slot->quarter;
      lastEnd = end;
      next = AfterInRing(bytes, *slot, need);
      ASSERT_LT(next, bytes);
    }
    EXPECT_GT(rounds, 100) << bytes; // the ring came round often
  }
}

// --- Blocks -----------------------------------------------------------------------------------

TEST(Blocks, EachPixelABlockCutAtTheEdgesAndTheDesktopsOwnPixelsKept) {
  // Two pixels at scale 2 into 3 x 3 device pixels over a desktop of 10, 11, ...: the first equals
  // its block's top-left desktop pixel and leaves the block be; the second is cut at the edges.
  const std::uint32_t pixels[] = {0xFF00000A, 0x00ABCDEF, 0x00123456, 0x00654321};
  std::vector<std::uint32_t> out = {10, 11, 12, 13, 14, 15, 16, 17, 18};
  WriteBlocks(pixels, 2, 2, 2, 2, out.data(), 3, 3, 3, true);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{10, 11, 0xABCDEF, 13, 14, 0xABCDEF, 0x123456, 0x123456, 0x654321}));
  // Without the desktop beneath every block is written.
  std::vector<std::uint32_t> plain(9, 7);
  WriteBlocks(pixels, 2, 2, 2, 2, plain.data(), 3, 3, 3, false);
  EXPECT_EQ(plain, (std::vector<std::uint32_t>{10, 10, 0xABCDEF, 10, 10, 0xABCDEF, 0x123456, 0x123456, 0x654321}));
}

// What each device pixel must show, one at a time.
std::uint32_t Expected(const std::vector<std::uint32_t>& pixels, int cols, const std::vector<std::uint32_t>& desktop,
                       int outW, int x, int y, int s, bool overDesktop) {
  const std::uint32_t word = pixels[static_cast<std::size_t>(y / s * cols + x / s)];
  if (overDesktop && (word & plat::kFromSource)) return desktop[static_cast<std::size_t>(y * outW + x)];
  return word & 0xFFFFFF;
}

TEST(Blocks, EveryScaleAndCutMatchesThePixelByPixelPicture) {
  const struct {
    int cols, rows, scale, outW, outH;
  } cases[] = {
      {7, 5, 2, 14, 10}, // whole blocks
      {7, 5, 2, 13, 9},  // the last column and row of blocks cut to one pixel
      {7, 5, 3, 20, 14}, // cut to two
      {9, 4, 2, 11, 8},  // more pixels than the device has room for: the rest left out
      {3, 3, 8, 24, 23}, // the largest scale
      {1, 1, 2, 1, 1},   // one pixel of one block
      {23, 3, 2, 46, 6}, // rows long enough to go four pixels at a time, and three left over
      {23, 3, 2, 45, 5}, // the same with the last column and row cut
      {40, 3, 3, 120, 9}, // eight device columns at a time, starting anywhere in a block
      {40, 3, 3, 116, 8}, // the same cut inside a block
      {30, 2, 5, 150, 10}, {20, 2, 8, 160, 16}, {35, 2, 7, 243, 13}, {33, 2, 4, 131, 7},
      {50, 2, 1, 50, 2}, {45, 3, 1, 40, 3}, // one to one: pixels past the device's room left out
      {67, 3, 3, 201, 9}, {67, 2, 6, 402, 12}, {67, 2, 5, 333, 10}, // eight pixels at a time, a few left
      {41, 2, 7, 287, 14}, {16, 9, 8, 128, 72}, {17, 2, 4, 61, 8},   // ... and the row's end in one load
  };
  // Without the desktop, over it where the blocks go, and over a copy of it held apart.
  enum class Under { Nothing, InPlace, Apart };
  std::mt19937 rng(11);
  for (const auto& c : cases)
    for (Under under : {Under::Nothing, Under::InPlace, Under::Apart}) {
      const bool overDesktop = under != Under::Nothing;
      std::vector<std::uint32_t> desktop(static_cast<std::size_t>(c.outW * c.outH));
      for (auto& d : desktop) d = rng() & 0xFFFFFF;
      std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.cols * c.rows));
      for (int y = 0; y < c.rows; ++y)
        for (int x = 0; x < c.cols; ++x) {
          auto& p = pixels[static_cast<std::size_t>(y * c.cols + x)];
          const int dx = x * c.scale, dy = y * c.scale;
          // About half show the desktop still (its block's top-left pixel, as a read gives it,
          // marked); some of the rest are drawn in that very colour, which is still a drawn pixel.
          const bool still = (x + y) % 2 == 0 && dx < c.outW && dy < c.outH;
          const bool sameColour = !still && x % 3 == 0 && dx < c.outW && dy < c.outH;
          const std::uint32_t corner = dx < c.outW && dy < c.outH ? desktop[static_cast<std::size_t>(dy * c.outW + dx)] : 0;
          p = still ? corner | plat::kFromSource
                    : ((sameColour ? corner : rng() & 0xFFFFFF) | (rng() & 0xFE000000)); // anything else above
        }
      // Rows of the output a few pixels wider than the picture: the pixels beyond stay. Where the
      // desktop is held apart, the output starts as anything.
      const int outStride = c.outW + 3;
      std::vector<std::uint32_t> wide(static_cast<std::size_t>(outStride * c.outH), 0xDEAD);
      for (int y = 0; y < c.outH; ++y)
        for (int x = 0; x < c.outW; ++x)
          wide[static_cast<std::size_t>(y * outStride + x)] = under == Under::Apart
                                                                  ? 0xBAD
                                                                  : desktop[static_cast<std::size_t>(y * c.outW + x)];
      if (under == Under::Apart)
        WriteBlocksOver(pixels.data(), static_cast<std::size_t>(c.cols), c.cols, c.rows, c.scale, desktop.data(),
                        static_cast<std::size_t>(c.outW), wide.data(), static_cast<std::size_t>(outStride), c.outW,
                        c.outH);
      else
        WriteBlocks(pixels.data(), static_cast<std::size_t>(c.cols), c.cols, c.rows, c.scale, wide.data(),
                    static_cast<std::size_t>(outStride), c.outW, c.outH, overDesktop);
      for (int y = 0; y < c.outH; ++y)
        for (int x = 0; x < outStride; ++x) {
          const std::uint32_t got = wide[static_cast<std::size_t>(y * outStride + x)];
          const std::uint32_t want = x < c.outW ? Expected(pixels, c.cols, desktop, c.outW, x, y, c.scale, overDesktop)
                                                : 0xDEAD;
          ASSERT_EQ(got, want) << c.cols << "x" << c.rows << " at " << c.scale << " into " << c.outW << "x" << c.outH
                               << " desktop " << static_cast<int>(under) << ": pixel " << x << "," << y;
        }
    }
}

} // namespace
#endif
