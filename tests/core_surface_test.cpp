// Surfaces hold memory only where something was drawn or read, and give it back where the picture
// is the source's again.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <initializer_list>
#include <random>
#include <vector>

#include "platform/core/surface.h"

namespace {

using plat::Rect;
using plat::Surface;

// A picture that differs at every pixel, counting what is read of it.
struct Pattern final : plat::PixelSource {
  mutable long reads = 0;
  static std::uint32_t At(int x, int y) { return static_cast<std::uint32_t>((x * 7919 + y * 104729) & 0xFFFFFF); }
  void Read(const Rect& r, std::uint32_t* out, std::size_t stride) const override {
    reads += static_cast<long>(r.Width()) * r.Height();
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        out[static_cast<std::size_t>(y - r.top) * stride + (x - r.left)] = At(x, y);
  }
};

TEST(SurfaceBands, AScreenSizedSurfaceHoldsOnlyWhatIsDrawn) {
  auto source = std::make_shared<Pattern>();
  Surface screen = Surface::FromSource(3840, 2160, source);
  EXPECT_EQ(screen.StoredBytes(), 0u);
  EXPECT_EQ(screen.At(3000, 2000), Pattern::At(3000, 2000));
  screen.Fill(Rect{100, 100, 164, 164}, 0xFF0000);
  EXPECT_LE(screen.StoredBytes(), 2u * 16 * 128 * 4 * 5) << "a few bands, a few steps of columns wide";
  EXPECT_EQ(screen.At(100, 100), 0xFF0000u);
  EXPECT_EQ(screen.At(99, 100), Pattern::At(99, 100));
  EXPECT_EQ(screen.At(164, 163), Pattern::At(164, 163));
  // A copy of one colour over whole bands holds nothing.
  Surface black(3840, 2160, false, 0);
  black.Fill(black.Bounds(), 0);
  EXPECT_EQ(black.StoredBytes(), 0u);
}

TEST(SurfaceBands, CopiesOfTheSourcePictureStayUnheld) {
  auto source = std::make_shared<Pattern>();
  Surface desktop = Surface::FromSource(1920, 1080, source);
  Surface window(1920, 1080, false, Surface::Uninitialized{});
  window.CopyFrom(desktop, desktop.Bounds(), 0, 0);
  EXPECT_EQ(window.StoredBytes(), 0u);
  EXPECT_EQ(source->reads, 0);
  Surface screen = desktop;
  screen.CopyFrom(window, Rect{10, 10, 200, 200}, 10, 10);
  EXPECT_EQ(screen.StoredBytes(), 0u) << "the same picture at the same place";
  // A part of it copied whole into another picture takes the source's place, reading nothing yet.
  Surface dialog(100, 50, false, 0);
  dialog.CopyFrom(screen, Rect{500, 300, 600, 350}, 0, 0);
  EXPECT_EQ(source->reads, 0);
  EXPECT_EQ(dialog.At(99, 49), Pattern::At(599, 349));
  EXPECT_EQ(screen.StoredBytes(), 0u);
  // Copied into part of a picture, it reads just that part of the source.
  Surface box(200, 100, false, 0x00FF00);
  source->reads = 0;
  box.CopyFrom(screen, Rect{500, 300, 600, 350}, 10, 10);
  EXPECT_EQ(source->reads, 100 * 50);
  EXPECT_EQ(box.At(10, 10), Pattern::At(500, 300));
  EXPECT_EQ(box.At(9, 10), 0x00FF00u);
  EXPECT_EQ(screen.StoredBytes(), 0u);
}

TEST(SurfaceBands, PartsThatAreTheSourceAgainAreGivenBack) {
  auto source = std::make_shared<Pattern>();
  Surface screen = Surface::FromSource(3840, 2160, source);
  std::uint32_t saved[64];
  for (int i = 0; i < 64; ++i) saved[i] = screen.At(1000 + i, 500);
  screen.Fill(Rect{1000, 500, 1064, 501}, 0x123456);
  const std::size_t drawn = screen.StoredBytes();
  EXPECT_GT(drawn, 0u);
  screen.ReleaseClean(); // just drawn: left alone
  EXPECT_EQ(screen.StoredBytes(), drawn);
  for (int i = 0; i < 64; ++i) screen.Set(1000 + i, 500, saved[i]); // put back, as a sprite's save-under does
  screen.ReleaseClean();
  EXPECT_EQ(screen.StoredBytes(), drawn) << "still being drawn on at the last call";
  screen.ReleaseClean();
  EXPECT_EQ(screen.StoredBytes(), 0u);
  EXPECT_EQ(screen.At(1010, 500), Pattern::At(1010, 500));
  EXPECT_GT(screen.StoredBytes(), 0u);
  screen.ReleaseClean();
  EXPECT_EQ(screen.StoredBytes(), 0u) << "stored only for a read";
  // One that differs stays, trimmed to the columns that differ.
  screen.Fill(Rect{0, 0, 1000, 1}, 0);
  screen.Set(900, 0, 0xFFFFFF);
  for (int x = 0; x < 1000; ++x)
    if (x != 900) screen.Set(x, 0, Pattern::At(x, 0));
  screen.ReleaseClean();
  screen.ReleaseClean();
  EXPECT_EQ(screen.StoredBytes(), 16u * 64 * 4);
  EXPECT_EQ(screen.At(900, 0), 0xFFFFFFu);
  EXPECT_EQ(screen.At(899, 0), Pattern::At(899, 0));
}

// A sprite wrapping at the screen's edge draws one frame across the whole width, then goes on at
// one edge, drawn on every tick: the far edge, the source's picture again, goes back; an edge that
// still differs stays.
TEST(SurfaceBands, EdgesFarFromWhereABandIsDrawnAreGivenBack) {
  auto source = std::make_shared<Pattern>();
  Surface screen = Surface::FromSource(3840, 2160, source);
  auto restore = [&](int left, int right) { // draws and puts the picture back, as a save-under does
    for (int y = 0; y < 16; ++y) {
      std::uint32_t* row = screen.RowSpan(y, left, right);
      for (int x = left; x < right; ++x) row[x - left] = Pattern::At(x, y);
    }
  };
  restore(0, 3840);                           // the wrap's frame
  screen.Fill(Rect{10, 0, 40, 16}, 0xFF0000); // the sprite, now at the left edge
  screen.ReleaseClean();
  EXPECT_EQ(screen.StoredBytes(), 16u * 3840 * 4) << "drawn across at the last call";
  for (int tick = 0; tick < 2; ++tick) {
    restore(0, 50);
    screen.Fill(Rect{12, 0, 42, 16}, 0xFF0000);
    screen.ReleaseClean();
  }
  EXPECT_EQ(screen.StoredBytes(), 16u * 64 * 4) << "the columns near the sprite only";
  EXPECT_EQ(screen.At(12, 5), 0xFF0000u);
  EXPECT_EQ(screen.At(3000, 5), Pattern::At(3000, 5));
  // A mark left far away keeps its edge: nothing drawn is lost.
  screen.Set(3500, 3, 0x00FF00);
  for (int tick = 0; tick < 3; ++tick) {
    restore(0, 50);
    screen.ReleaseClean();
  }
  EXPECT_EQ(screen.At(3500, 3), 0x00FF00u);
  EXPECT_EQ(screen.At(3499, 3), Pattern::At(3499, 3));
}

TEST(SurfaceBands, OverlappingCopiesOnOneSurfaceStayExact) {
  Surface s(300, 100, false, 0);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x) s.Set(x, y, static_cast<std::uint32_t>(x + 1000 * y));
  Surface want = s;
  s.CopyFrom(s, Rect{0, 0, 200, 90}, 70, 10); // down and right, across band and column steps
  for (int y = 10; y < 100; ++y)
    for (int x = 70; x < 270; ++x) ASSERT_EQ(s.At(x, y), want.At(x - 70, y - 10)) << x << "," << y;
  EXPECT_EQ(s.At(5, 5), want.At(5, 5));
}

// The runs of the band whose first row is `top`, from pairs of columns.
std::vector<Rect> Runs(int top, std::initializer_list<int> columns) {
  std::vector<Rect> runs;
  for (auto it = columns.begin(); it != columns.end(); it += 2) runs.push_back(Rect{*it, top, *(it + 1), top + 16});
  return runs;
}

// A band drawn at both edges holds two runs, not the width between; a span across joins them, and
// more spans than a band keeps runs for join the nearest, every pixel still right.
TEST(SurfaceRuns, SpansFarApartAreRunsOfTheirOwnAndJoinWhenBridged) {
  auto source = std::make_shared<Pattern>();
  Surface screen = Surface::FromSource(3840, 2160, source);
  screen.Fill(Rect{10, 0, 40, 16}, 0xFF0000);
  screen.Fill(Rect{3800, 0, 3840, 16}, 0x00FF00);
  EXPECT_EQ(screen.StoredRuns(0), Runs(0, {0, 64, 3776, 3840}));
  EXPECT_EQ(screen.StoredBytes(), 16u * 128 * 4);
  EXPECT_EQ(screen.At(2000, 7), Pattern::At(2000, 7));
  screen.Fill(Rect{40, 3, 3800, 4}, 0x0000FF);
  EXPECT_EQ(screen.StoredRuns(0), Runs(0, {0, 3840}));
  EXPECT_EQ(screen.At(39, 3), 0xFF0000u);
  EXPECT_EQ(screen.At(2000, 3), 0x0000FFu);
  EXPECT_EQ(screen.At(2000, 4), Pattern::At(2000, 4));
  EXPECT_EQ(screen.At(3800, 3), 0x00FF00u);
  // Six spans in one band: four runs at most, the nearest joined.
  const int at[] = {100, 600, 700, 2000, 3000, 3700};
  for (int i = 0; i < 6; ++i) screen.Set(at[i], 40, static_cast<std::uint32_t>(i + 1));
  EXPECT_EQ(screen.StoredRuns(40), Runs(32, {64, 704, 1984, 2048, 2944, 3008, 3648, 3712}));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(screen.At(at[i], 40), static_cast<std::uint32_t>(i + 1));
  for (int x = 0; x < 3840; x += 7) ASSERT_EQ(screen.At(x, 41), Pattern::At(x, 41)) << x;
}

// A run that is the source's picture again goes back while the band's other run, still drawn on,
// stays.
TEST(SurfaceRuns, ACleanRunIsGivenBackAndTheOtherKept) {
  auto source = std::make_shared<Pattern>();
  Surface screen = Surface::FromSource(3840, 2160, source);
  auto restore = [&](int left, int right) {
    for (int y = 32; y < 48; ++y) {
      std::uint32_t* row = screen.RowSpan(y, left, right);
      for (int x = left; x < right; ++x) row[x - left] = Pattern::At(x, y);
    }
  };
  screen.Fill(Rect{3800, 32, 3840, 48}, 0xFF0000); // the sprite at the right edge, then wrapped
  screen.Fill(Rect{0, 32, 30, 48}, 0xFF0000);
  restore(3800, 3840);
  for (int tick = 0; tick < 3; ++tick) {
    restore(0, 40);
    screen.Fill(Rect{3 * tick, 32, 3 * tick + 30, 48}, 0xFF0000);
    screen.ReleaseClean();
  }
  EXPECT_EQ(screen.StoredRuns(32), Runs(32, {0, 64}));
  EXPECT_EQ(screen.At(3 * 2, 40), 0xFF0000u);
  EXPECT_EQ(screen.At(3839, 40), Pattern::At(3839, 40));
  // Drawn at the far edge and left so: that run differs, and stays.
  screen.Set(3830, 33, 0x123456);
  for (int tick = 0; tick < 3; ++tick) {
    restore(0, 40);
    screen.ReleaseClean();
  }
  EXPECT_EQ(screen.StoredRuns(32), Runs(32, {0, 64, 3776, 3840}));
  EXPECT_EQ(screen.At(3830, 33), 0x123456u);
}

// The bird's wrap: the work buffer takes the window's picture across the screen, the sprite is
// drawn at the left, the buffer goes back to the window and the window to the screen. Only the
// columns at the edges are stored anywhere; the pixels are those of the copies.
TEST(SurfaceRuns, CopiesAcrossTwoRunsKeepTheMiddleUnheld) {
  auto source = std::make_shared<Pattern>();
  const Surface desktop = Surface::FromSource(3840, 2160, source);
  Surface window(3840, 2160, false, Surface::Uninitialized{});
  window.CopyFrom(desktop, desktop.Bounds(), 0, 0);
  Surface screen = desktop;
  window.Fill(Rect{3790, 1000, 3840, 1064}, 0xFF0000); // the bird at the right edge
  screen.CopyFrom(window, Rect{3790, 1000, 3840, 1064}, 3790, 1000);
  const int ox = -21, oy = 999, w = 3840 + 41, h = 66;
  Surface work(w, h, false, Surface::Uninitialized{});
  work.CopyFrom(window, Rect{ox, oy, ox + w, oy + h}.Intersect(window.Bounds()), -ox, 0);
  EXPECT_LE(work.StoredBytes(), std::size_t{6} * 16 * 3 * 64 * 4) << "the edges only";
  work.Fill(Rect{3790 + 21, 1, 3840 + 21, 65}, 0x000000); // the old place put back (here: black)
  work.Fill(Rect{0, 2, 64, 66}, 0x00FF00);                // the bird at its new place
  window.CopyFrom(work, Rect{21, 0, 21 + 3840, h}, 0, oy);
  screen.CopyFrom(window, Rect{0, oy, 3840, oy + h}, 0, oy);
  EXPECT_EQ(work.At(21 + 2000, 30), Pattern::At(2000, oy + 30)); // read last: a read holds what it reads
  EXPECT_EQ(work.At(21 + 3800, 0), Pattern::At(3800, oy));
  for (const Surface* s : {&window, &screen}) {
    EXPECT_LE(s->StoredBytes(), std::size_t{6} * 16 * 2 * 128 * 4);
    EXPECT_EQ(s->StoredRuns(1008), Runs(1008, {0, 64, 3776, 3840}));
    EXPECT_EQ(s->At(2000, 1010), Pattern::At(2000, 1010));
    EXPECT_EQ(s->At(10, 1010), 0x00FF00u);
    EXPECT_EQ(s->At(3800, 1010), 0u);
    EXPECT_EQ(s->At(3800, oy), Pattern::At(3800, oy)) << "a row the copy stored but nothing drew";
  }
}

// A copy that leaves more pieces stored than a band keeps runs for: the pieces joined hold the
// copied picture between them, not what the band showed before.
TEST(SurfaceRuns, ACopyInMorePiecesThanABandHasRunsIsExact) {
  auto source = std::make_shared<Pattern>();
  const Surface desktop = Surface::FromSource(3840, 2160, source);
  Surface window = desktop;
  for (int x : {2100, 2400, 2700}) window.Set(x, 1003, 0xFFFFFF); // drawn spots: stored there
  Surface work(1000, 16, false, Surface::Uninitialized{});
  work.CopyFrom(window, Rect{2000, 1000, 2980, 1016}, 10, 0);
  EXPECT_LT(work.StoredBytes(), 16u * 1000 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 1000; ++x)
      ASSERT_EQ(work.At(x, y), x >= 10 && x < 990 ? window.At(x - 10 + 2000, y + 1000) : 0u) << x << "," << y;
}

// Every operation, at random, next to a plain picture of what it must give.
TEST(SurfaceRuns, ACopyBetweenHeldPicturesTellsTheBoxOfWhatItChanged) {
  // A sprite's box put back: most of it as it was. Rows from 20 on cross two of the source's bands.
  struct Case {
    const char* name;
    int fromY;
    std::vector<std::pair<int, int>> differ; // pixels of the copied box that differ
    Rect want;                               // in the destination, the box at (30, 10)
  };
  const Case cases[] = {
      {"the same", 0, {}, Rect{}},
      {"one pixel", 0, {{7, 4}}, Rect{37, 14, 38, 15}},
      {"two far apart", 0, {{0, 0}, {69, 39}}, Rect{30, 10, 100, 50}},
      {"across the source's bands", 20, {{3, 1}, {50, 30}}, Rect{33, 11, 81, 41}},
      {"the last column only", 20, {{69, 5}, {69, 6}}, Rect{99, 15, 100, 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface to(200, 80), from(100, 80);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 200; ++x) to.Set(x, y, Pattern::At(x, y));
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 100; ++x) from.Set(x, y, Pattern::At(x + 30, y - c.fromY + 10));
    for (auto [x, y] : c.differ) from.Set(x, y + c.fromY, 0xFFFFFF);
    Rect changed{1, 1, 2, 2};
    to.CopyFrom(from, Rect{0, c.fromY, 70, c.fromY + 40}, 30, 10, &changed);
    EXPECT_EQ(changed, c.want);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 200; ++x) {
        const bool white = std::any_of(c.differ.begin(), c.differ.end(),
                                       [&](auto p) { return p.first + 30 == x && p.second + 10 == y; });
        ASSERT_EQ(to.At(x, y), white ? 0xFFFFFFu : Pattern::At(x, y)) << x << "," << y;
      }
  }
}

TEST(SurfaceRuns, RandomDrawingCopyingAndReleasingStaysExact) {
  auto source = std::make_shared<Pattern>();
  const int W = 900, H = 70;
  const Surface desktop = Surface::FromSource(W, H, source);
  Surface s = desktop, other(300, 40, false, 0x0A0B0C);
  std::vector<std::uint32_t> want(static_cast<std::size_t>(W) * H), otherWant(300 * 40, 0x0A0B0C);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) want[static_cast<std::size_t>(y) * W + x] = Pattern::At(x, y);
  std::mt19937 random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // A copy reports a box round every pixel it changed.
  std::vector<std::uint32_t> was;
  auto reported = [&](const Rect& changed, int op) {
    for (int j = 0; j < H; ++j)
      for (int i = 0; i < W; ++i) {
        const std::size_t k = static_cast<std::size_t>(j) * W + i;
        if (was[k] != want[k]) {
          ASSERT_TRUE(changed.Contains(i, j)) << "op " << op << " at " << i << "," << j;
        }
      }
  };
  for (int op = 0; op < 600; ++op) {
    const int x = pick(W), y = pick(H), w = 1 + pick(op % 5 == 0 ? W : 80), h = 1 + pick(20);
    const Rect r = Rect{x, y, x + w, y + h}.Intersect(s.Bounds());
    switch (pick(6)) {
    case 0: {
      const auto c = static_cast<std::uint32_t>(random() & 0xFFFFFF);
      s.Fill(r, c);
      for (int j = r.top; j < r.bottom; ++j)
        for (int i = r.left; i < r.right; ++i) want[static_cast<std::size_t>(j) * W + i] = c;
      break;
    }
    case 1: { // the desktop put back, as a sprite's save-under does
      Rect changed;
      was = want;
      s.CopyFrom(desktop, r, r.left, r.top, &changed);
      for (int j = r.top; j < r.bottom; ++j)
        for (int i = r.left; i < r.right; ++i) want[static_cast<std::size_t>(j) * W + i] = Pattern::At(i, j);
      reported(changed, op);
      break;
    }
    case 2: { // another picture copied in, and a part of this one copied out to it
      const int ox = pick(300), oy = pick(40);
      const Rect from = Rect{ox, oy, ox + w, oy + h}.Intersect(other.Bounds());
      other.Fill(Rect{pick(300), pick(40), pick(300), pick(40)}, 0x010203);
      otherWant.assign(otherWant.size(), 0);
      for (int j = 0; j < 40; ++j)
        for (int i = 0; i < 300; ++i) otherWant[static_cast<std::size_t>(j) * 300 + i] = other.At(i, j);
      Rect changed;
      was = want;
      s.CopyFrom(other, from, x, y, &changed);
      for (int j = 0; j < from.Height() && y + j < H; ++j)
        for (int i = 0; i < from.Width() && x + i < W; ++i)
          want[static_cast<std::size_t>(y + j) * W + x + i] =
              otherWant[static_cast<std::size_t>(from.top + j) * 300 + from.left + i];
      reported(changed, op);
      other.CopyFrom(s, r, 0, 0);
      for (int j = 0; j < r.Height() && j < 40; ++j)
        for (int i = 0; i < r.Width() && i < 300; ++i)
          ASSERT_EQ(other.At(i, j), want[static_cast<std::size_t>(r.top + j) * W + r.left + i]) << op;
      break;
    }
    case 3:
      s.Set(x, y, 0xFFFFFF);
      want[static_cast<std::size_t>(y) * W + x] = 0xFFFFFF;
      break;
    default: s.ReleaseClean(); break;
    }
    if (op % 50 != 0 && op != 599) continue;
    for (int j = 0; j < H; ++j)
      for (int i = 0; i < W; ++i)
        ASSERT_EQ(s.At(i, j), want[static_cast<std::size_t>(j) * W + i]) << "op " << op << " at " << i << "," << j;
  }
  // The desktop put back over all of it: nothing is stored, and it shows the desktop.
  s.CopyFrom(desktop, Rect{0, 0, W, H}, 0, 0);
  EXPECT_EQ(s.StoredBytes(), 0u);
  EXPECT_EQ(s.At(W - 1, H - 1), Pattern::At(W - 1, H - 1));
}

// A sprite's buffers are plain rows; the screen is sparse. Copies between them, at every offset of
// the rows against the screen's bands, move exactly the pixels asked for, and a copy back tells a
// box round every pixel it changed.
TEST(SurfaceFlat, CopiesToAndFromASparseSurfaceAreExactAtEveryRowOffset) {
  constexpr int W = 300, H = 120, BW = 67, BH = 66;
  auto desktop = std::make_shared<Pattern>();
  Surface screen = Surface::FromSource(W, H, desktop);
  screen.Fill(Rect{0, 20, 150, 45}, 0x112233); // stored and background rows, one colour and the source's
  screen.Set(200, 70, 0x445566);
  std::vector<std::uint32_t> want(static_cast<std::size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) want[static_cast<std::size_t>(y) * W + x] = screen.At(x, y);
  auto wanted = [&](int x, int y) { return want[static_cast<std::size_t>(y) * W + x]; };

  Surface buffer(BW, BH, false, 0, Surface::Flat{});
  ASSERT_EQ(buffer.StoredRuns(BH - 1), (std::vector<Rect>{Rect{0, 0, BW, BH}})) << "plain rows, stored from the start";
  buffer.Fill(Rect{0, 0, BW, BH}, 0x000001);
  buffer.Set(BW - 1, BH - 1, 0x000002);
  ASSERT_EQ(buffer.StoredRuns(BH - 1), (std::vector<Rect>{Rect{0, 0, BW, BH}})) << "and so they stay";
  Surface big(W, 2 * H, false, 0, Surface::Flat{}); // too many pixels for plain rows
  big.Set(0, 0, 1);
  EXPECT_EQ(big.StoredRuns(0), (std::vector<Rect>{Rect{0, 0, 64, 16}}));

  for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{
           {0, 0}, {5, 1}, {70, 13}, {131, 15}, {3, 16}, {200, 17}, {64, 31}, {100, 47}, {233, 54}}) {
    Surface moved = std::move(buffer); // as the pool of freed bitmaps hands it on
    buffer = std::move(moved);
    buffer.CopyFrom(screen, Rect{x, y, x + BW, y + BH}, 0, 0);
    for (int j = 0; j < BH; ++j)
      for (int i = 0; i < BW; ++i)
        ASSERT_EQ(buffer.At(i, j), wanted(x + i, y + j)) << "grab at " << x << "," << y << ": " << i << "," << j;
    // Drawn on, and put back a few pixels away, as a sprite moves.
    buffer.Fill(Rect{10, 20, 40, 30}, 0xABCDEF);
    const int tx = x + 3, ty = y + 2;
    Rect changed;
    screen.CopyFrom(buffer, buffer.Bounds(), tx, ty, &changed);
    for (int j = 0; j < BH && ty + j < H; ++j)
      for (int i = 0; i < BW && tx + i < W; ++i) {
        const std::uint32_t now = buffer.At(i, j);
        if (now != wanted(tx + i, ty + j)) {
          ASSERT_TRUE(changed.Contains(tx + i, ty + j)) << tx + i << "," << ty + j;
        }
        want[static_cast<std::size_t>(ty + j) * W + tx + i] = now;
      }
    for (int j = 0; j < H; ++j)
      for (int i = 0; i < W; ++i) ASSERT_EQ(screen.At(i, j), wanted(i, j)) << "put back at " << tx << "," << ty;
    // Drawn on again and copied out at once, without asking what changed.
    buffer.Fill(Rect{30, 40, 60, 66}, 0x0F0E0D);
    const int ux = x + 1, uy = y + 3;
    screen.CopyFrom(buffer, buffer.Bounds(), ux, uy);
    for (int j = 0; j < BH && uy + j < H; ++j)
      for (int i = 0; i < BW && ux + i < W; ++i) want[static_cast<std::size_t>(uy + j) * W + ux + i] = buffer.At(i, j);
    for (int j = 0; j < H; ++j)
      for (int i = 0; i < W; ++i) ASSERT_EQ(screen.At(i, j), wanted(i, j)) << "copied out at " << ux << "," << uy;
  }

  // Between two flat pictures, at an offset, as the save-under and the work buffer do.
  Surface save(64, 64, false, 0, Surface::Flat{});
  buffer.Set(5, 60, 0x123456);
  save.CopyFrom(buffer, Rect{3, 2, 67, 66}, 0, 0);
  for (int j = 0; j < 64; ++j)
    for (int i = 0; i < 64; ++i) ASSERT_EQ(save.At(i, j), buffer.At(i + 3, j + 2)) << i << "," << j;
}

} // namespace
