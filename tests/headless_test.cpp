// The headless backend's own copy of the screen: what a sprite leaves behind, once it is the
// desktop's picture again, costs no memory, and the copy still shows what was presented.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/backend/headless/headless_backend.h"
#include "platform/core/surface.h"

namespace {

using plat::Rect;
using plat::Surface;

// A desktop that differs at every pixel, read and never stored (as a display server keeps it).
struct Pattern final : plat::PixelSource {
  void Read(const Rect& r, std::uint32_t* out, std::size_t stride) const override {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        out[static_cast<std::size_t>(y - r.top) * stride + static_cast<std::size_t>(x - r.left)] =
            static_cast<std::uint32_t>((x * 7919 + y * 104729) & 0xFFFFFF);
  }
};

class HeadlessScreen : public ::testing::TestWithParam<int> {};

// A 32 x 32 square walks 3 across and 2 down a tick over 1280 x 960 device pixels, as the bird
// does: drawn where it goes, the desktop put back where it was, each presented. The copy keeps no
// more than the bands the square is on, and it is exactly the composed screen, shown at the scale.
TEST_P(HeadlessScreen, GivesBackWhatIsTheDesktopAgain) {
  const int scale = GetParam();
  const Surface desktop = Surface::FromSource(1280, 960, std::make_shared<Pattern>());
  plat::HeadlessBackend::Config config;
  config.width = 1280;
  config.height = 960;
  config.scale = scale;
  config.desktop = &desktop;
  plat::HeadlessBackend backend(config);
  Surface screen = backend.Desktop(); // the composed screen, platform pixels
  const int side = 32;
  Rect was;
  backend.Present(screen, {screen.Bounds()});
  for (int tick = 0; tick < 150; ++tick) {
    const Rect at{tick * 3, tick * 2, tick * 3 + side, tick * 2 + side};
    std::vector<Rect> dirty;
    if (!was.Empty()) {
      screen.CopyFrom(backend.Desktop(), was, was.left, was.top);
      dirty.push_back(was);
    }
    screen.Fill(at, 0xFF00FF);
    dirty.push_back(at);
    backend.Present(screen, dirty);
    was = at;
  }
  // Only the bands under the square now and a tick ago hold pixels (a band is given back once it
  // has stayed as it is over one Present).
  int stored = 0;
  for (int y = 0; y < 960; y += 16) stored += !backend.Screen().StoredRuns(y).empty();
  const int under = (side + 2) * scale / 16 + 2;
  EXPECT_LE(stored, under) << "bands of 60 hold pixels; the square crossed " << (150 * 2 + side) * scale / 16;
  EXPECT_GT(stored, 0) << "the square is stored where it is";
  // What is shown: the square at the scale, the desktop's own device pixels everywhere else.
  long wrong = 0;
  for (int y = 0; y < 960; ++y)
    for (int x = 0; x < 1280; ++x) {
      const bool square = was.Contains(x / scale, y / scale);
      wrong += backend.Screen().At(x, y) != (square ? 0xFF00FFu : desktop.At(x, y));
    }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, HeadlessScreen, ::testing::Values(1, 2));

} // namespace
