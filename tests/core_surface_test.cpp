// Surfaces hold memory only where something was drawn or read, and give it back where the picture
// is the source's again.
#include <gtest/gtest.h>

#include <memory>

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
  EXPECT_EQ(screen.HeldBytes(), 0u);
  EXPECT_EQ(screen.At(3000, 2000), Pattern::At(3000, 2000));
  screen.Fill(Rect{100, 100, 164, 164}, 0xFF0000);
  EXPECT_LE(screen.HeldBytes(), 2u * 16 * 128 * 4 * 5) << "a few bands, a few steps of columns wide";
  EXPECT_EQ(screen.At(100, 100), 0xFF0000u);
  EXPECT_EQ(screen.At(99, 100), Pattern::At(99, 100));
  EXPECT_EQ(screen.At(164, 163), Pattern::At(164, 163));
  // A copy of one colour over whole bands holds nothing.
  Surface black(3840, 2160, false, 0);
  black.Fill(black.Bounds(), 0);
  EXPECT_EQ(black.HeldBytes(), 0u);
}

TEST(SurfaceBands, CopiesOfTheSourcePictureStayUnheld) {
  auto source = std::make_shared<Pattern>();
  Surface desktop = Surface::FromSource(1920, 1080, source);
  Surface window(1920, 1080, false, Surface::Uninitialized{});
  window.CopyFrom(desktop, desktop.Bounds(), 0, 0);
  EXPECT_EQ(window.HeldBytes(), 0u);
  EXPECT_EQ(source->reads, 0);
  Surface screen = desktop;
  screen.CopyFrom(window, Rect{10, 10, 200, 200}, 10, 10);
  EXPECT_EQ(screen.HeldBytes(), 0u) << "the same picture at the same place";
  // A part of it copied whole into another picture takes the source's place, reading nothing yet.
  Surface dialog(100, 50, false, 0);
  dialog.CopyFrom(screen, Rect{500, 300, 600, 350}, 0, 0);
  EXPECT_EQ(source->reads, 0);
  EXPECT_EQ(dialog.At(99, 49), Pattern::At(599, 349));
  EXPECT_EQ(screen.HeldBytes(), 0u);
  // Copied into part of a picture, it reads just that part of the source.
  Surface box(200, 100, false, 0x00FF00);
  source->reads = 0;
  box.CopyFrom(screen, Rect{500, 300, 600, 350}, 10, 10);
  EXPECT_EQ(source->reads, 100 * 50);
  EXPECT_EQ(box.At(10, 10), Pattern::At(500, 300));
  EXPECT_EQ(box.At(9, 10), 0x00FF00u);
  EXPECT_EQ(screen.HeldBytes(), 0u);
}

TEST(SurfaceBands, PartsThatAreTheSourceAgainAreGivenBack) {
  auto source = std::make_shared<Pattern>();
  Surface screen = Surface::FromSource(3840, 2160, source);
  std::uint32_t saved[64];
  for (int i = 0; i < 64; ++i) saved[i] = screen.At(1000 + i, 500);
  screen.Fill(Rect{1000, 500, 1064, 501}, 0x123456);
  const std::size_t drawn = screen.HeldBytes();
  EXPECT_GT(drawn, 0u);
  screen.ReleaseClean(); // just drawn: left alone
  EXPECT_EQ(screen.HeldBytes(), drawn);
  for (int i = 0; i < 64; ++i) screen.Set(1000 + i, 500, saved[i]); // put back, as a sprite's save-under does
  screen.ReleaseClean();
  EXPECT_EQ(screen.HeldBytes(), drawn) << "still being drawn on at the last call";
  screen.ReleaseClean();
  EXPECT_EQ(screen.HeldBytes(), 0u);
  EXPECT_EQ(screen.At(1010, 500), Pattern::At(1010, 500));
  EXPECT_GT(screen.HeldBytes(), 0u);
  screen.ReleaseClean();
  EXPECT_EQ(screen.HeldBytes(), 0u) << "held only for a read";
  // One that differs stays, trimmed to the columns that differ.
  screen.Fill(Rect{0, 0, 1000, 1}, 0);
  screen.Set(900, 0, 0xFFFFFF);
  for (int x = 0; x < 1000; ++x)
    if (x != 900) screen.Set(x, 0, Pattern::At(x, 0));
  screen.ReleaseClean();
  screen.ReleaseClean();
  EXPECT_EQ(screen.HeldBytes(), 16u * 64 * 4);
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
  EXPECT_EQ(screen.HeldBytes(), 16u * 3840 * 4) << "drawn across at the last call";
  for (int tick = 0; tick < 2; ++tick) {
    restore(0, 50);
    screen.Fill(Rect{12, 0, 42, 16}, 0xFF0000);
    screen.ReleaseClean();
  }
  EXPECT_EQ(screen.HeldBytes(), 16u * 64 * 4) << "the columns near the sprite only";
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

} // namespace
