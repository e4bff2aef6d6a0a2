// The platform's screen at a scale of 2 on the headless device: the saver and its dialogs are drawn
// as before in platform pixels, each shown as a 2 x 2 block, while the desktop keeps its own
// device pixels wherever it shows.
#include "saver_fixture.h"

#include "platform/backend/headless/headless_backend.h"

namespace {

using plat::test::RunResult;
using plat::test::Session;
using plat::test::Step;

// The device grows with the scale so that the platform's screen stays 640 x 480: scale 2 gives a
// 1280 x 960 device. Positions in platform pixels can then be compared directly between runs at
// different scales.
plat::test::Options AtScale(int scale) {
  plat::test::Options options;
  options.width = static_cast<short>(640 * scale);
  options.height = static_cast<short>(480 * scale);
  options.scale = scale;
  return options;
}

// The box around the device pixels that differ from the device's desktop.
plat::Rect ChangedBox(const plat::Surface& shown, const plat::Surface& desktop) {
  // Starts empty and grows by one-pixel boxes whose right and bottom are exclusive, so one changed
  // pixel at x = 5 gives left 5, right 6 and a width of 1. If nothing differs the box stays empty,
  // which the caller tests.
  plat::Rect box;
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x)
      if (shown.At(x, y) != desktop.At(x, y)) box = box.Union(plat::Rect{x, y, x + 1, y + 1});
  return box;
}

TEST(ScaleTest, TheBirdIsTwiceAsLargeOverAFullResolutionDesktop) {
  zubtest::TempWindir windir;
  // Clear is off so that the desktop stays visible around the bird, and protection is off so that
  // the closing key ends the run without a password dialog.
  windir.Write("[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n");
  plat::Rect changed;
  int birdX = -1, birdY = -1, platformWidth = 0, strays = 0, unevenBlocks = 0, fineDesktopBlocks = 0;
  // Forty separate one-tick steps give the bird time to come into view before the screen is
  // measured.
  std::vector<Step> steps(40, [](Session& s) { s.Ticks(1); });
  steps.push_back([&](Session& s) {
    // A failed ASSERT leaves just this lambda, not the test. birdX then keeps its -1, and the
    // ASSERT_GE after the run stops the test.
    ASSERT_NE(Bird, nullptr);
    birdX = Bird->X;
    birdY = Bird->Y;
    platformWidth = GetSystemMetrics(SM_CXSCREEN);
    const plat::Surface& shown = s.Screen();
    const plat::Surface& desktop = *s.Backend().DeviceDesktop();
    changed = ChangedBox(shown, desktop);
    // The bird's 64 x 64 cell in device pixels, with position and size both doubled: X = 10 covers
    // device columns 20 to 147.
    const plat::Rect box{2 * birdX, 2 * birdY, 2 * birdX + 128, 2 * birdY + 128};
    for (int y = 0; y + 1 < shown.Height(); y += 2)
      for (int x = 0; x + 1 < shown.Width(); x += 2) {
        const std::uint32_t d = desktop.At(x, y);
        // A desktop block whose four pixels are not all equal. Without such blocks, a desktop
        // drawn at platform resolution and then doubled would look the same as the device's own.
        const bool fine = desktop.At(x + 1, y) != d || desktop.At(x, y + 1) != d || desktop.At(x + 1, y + 1) != d;
        fineDesktopBlocks += fine;
        // The box has even edges, so the block's top left pixel decides for all four.
        const bool inBox = box.Contains(x, y);
        for (int j = 0; j < 2; ++j)
          for (int i = 0; i < 2; ++i)
            if (!inBox && shown.At(x + i, y + j) != desktop.At(x + i, y + j)) ++strays;
        // Inside the box a block is the bird's (one colour) or the desktop's own four pixels.
        const std::uint32_t p = shown.At(x, y);
        const bool oneColour = shown.At(x + 1, y) == p && shown.At(x, y + 1) == p && shown.At(x + 1, y + 1) == p;
        const bool desktopBlock = shown.At(x, y) == desktop.At(x, y) && shown.At(x + 1, y) == desktop.At(x + 1, y) &&
                                  shown.At(x, y + 1) == desktop.At(x, y + 1) &&
                                  shown.At(x + 1, y + 1) == desktop.At(x + 1, y + 1);
        // An uneven block is neither a doubled platform pixel nor untouched desktop, for example
        // three bird pixels beside one of the desktop's.
        if (inBox && !oneColour && !desktopBlock) ++unevenBlocks;
      }
  });
  steps.push_back([](Session& s) { s.Press(VK_SPACE); });
  RunResult r = zubtest::RunSaver("/s", steps, AtScale(2));
  EXPECT_TRUE(r.finished) << r.stepsLeft << " steps left";
  EXPECT_EQ(platformWidth, 640) << "the platform's screen is the device's over the scale";
  ASSERT_GE(birdX, 0);
  EXPECT_GT(fineDesktopBlocks, 1000) << "the device's desktop has detail finer than a block";
  EXPECT_EQ(strays, 0) << "outside the bird's box every device pixel is the desktop's";
  EXPECT_EQ(unevenBlocks, 0);
  EXPECT_FALSE(changed.Empty());
  // The bird need not fill its cell, so the width has a range: above 64 rules out a bird drawn at
  // single size, and 128 is the doubled cell.
  EXPECT_GT(changed.Width(), 64) << "wider than the bird at 1x";
  EXPECT_GT(changed.Height(), 64);
  EXPECT_LE(changed.Width(), 128);
  EXPECT_LE(changed.Height(), 128);
  EXPECT_EQ(changed.left % 2, 0);
  EXPECT_EQ(changed.top % 2, 0);
}

// The password dialog over the saver: the same platform rectangle, shown twice as wide on the device.
// A drawn pixel is the bird's whatever its colour. With Clear on, over a desktop whose every block
// starts with one of the bird's colours (and differs from it everywhere else), no block anywhere
// shows the desktop's own device pixels: the bird's pixels are blocks of their colour, the rest
// black.
TEST(ScaleTest, UnderClearTheDesktopNeverShowsInsideTheBird) {
  for (const int scale : {2, 3}) {
    SCOPED_TRACE(scale);
    plat::test::Options options = AtScale(scale);
    plat::Surface desktop(options.width, options.height, false, 0);
    const std::uint32_t bird[] = {0x000000, 0xFFFFFF, 0xFFFF00, 0x808000, 0xFF0000, 0x800000};
    for (int y = 0; y < desktop.Height(); ++y)
      for (int x = 0; x < desktop.Width(); ++x)
        desktop.Set(x, y,
                    x % scale == 0 && y % scale == 0
                        ? bird[(x / scale + y / scale) % 6]
                        : static_cast<std::uint32_t>(0x102030 + 0x010101 * ((x * 7 + y * 13) % 64)));
    options.desktop = &desktop;
    zubtest::TempWindir windir;
    windir.Write("[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=0\r\n");
    int desktopBlocks = 0, birdBlocks = 0, looks = 0;
    std::vector<Step> steps;
    for (int tick = 0; tick < 30; ++tick)
      steps.push_back([&](Session& s) {
        s.Ticks(1);
        ++looks;
        const plat::Surface& shown = s.Screen();
        for (int y = 0; y + scale <= shown.Height(); y += scale)
          for (int x = 0; x + scale <= shown.Width(); x += scale) {
            const std::uint32_t p = shown.At(x, y) & 0xFFFFFF;
            bool oneColour = true;
            for (int j = 0; j < scale; ++j)
              for (int i = 0; i < scale; ++i) oneColour = oneColour && (shown.At(x + i, y + j) & 0xFFFFFF) == p;
            desktopBlocks += !oneColour;
            birdBlocks += oneColour && p != 0;
          }
      });
    steps.push_back([](Session& s) { s.Press(VK_SPACE); });
    RunResult r = zubtest::RunSaver("/s", steps, options);
    EXPECT_TRUE(r.finished) << r.stepsLeft << " steps left";
    EXPECT_EQ(looks, 30);
    EXPECT_GT(birdBlocks, 30 * 100) << "the bird shows in every look";
    EXPECT_EQ(desktopBlocks, 0) << "a block with the desktop's detail";
  }
}

// The password dialog over the saver: the same platform rectangle, shown twice as wide on the device.
TEST(ScaleTest, ThePasswordDialogIsTwiceAsWide) {
  zubtest::TempWindir windir;
  windir.Write("[Screen Saver.Zub]\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=" + zubtest::Encoded("x") + "\r\n");
  // Runs the saver once at the given scale. The dialog's rectangle comes back in platform pixels,
  // and the number of changed device columns through the reference.
  auto dialogRect = [](int scale, int& deviceColumns) {
    RECT rect{};
    deviceColumns = 0;
    RunResult r = zubtest::RunSaver("/s",
                                    {[](Session& s) { s.Ticks(2); }, [](Session& s) { s.Press('K'); },
                                     [&](Session& s) {
                                       s.Ticks(1);
                                       HWND active = GetActiveWindow();
                                       // If no dialog came up this leaves the step with the
                                       // rectangle still zero, and the width check below fails.
                                       ASSERT_TRUE(active && active != SaverWindow);
                                       GetWindowRect(active, &rect);
                                       // The device columns on the dialog's middle row that show the dialog's platform pixels.
                                       const plat::Surface& shown = s.Screen();
                                       // The middle is found in platform pixels and scaled
                                       // afterwards: top 200 and bottom 280 give row 240, which is
                                       // device row 480 at scale 2.
                                       const int y = (rect.top + rect.bottom) / 2 * scale;
                                       const plat::Surface& desktop = *s.Backend().DeviceDesktop();
                                       for (int x = 0; x < shown.Width(); ++x)
                                         deviceColumns += shown.At(x, y) != desktop.At(x, y);
                                     },
                                     [](Session& s) { s.Press(VK_ESCAPE); }, [](Session& s) { s.Ticks(2); }},
                                    AtScale(scale));
    (void)r;
    return rect;
  };
  int columns1 = 0, columns2 = 0;
  RECT one = dialogRect(1, columns1), two = dialogRect(2, columns2);
  EXPECT_GT(one.right - one.left, 100);
  EXPECT_EQ(two.right - two.left, one.right - one.left) << "the same dialog in platform pixels";
  EXPECT_EQ(two.left, one.left) << "centred on the same platform screen";
  // The bird is at most 64 platform pixels wide, or 128 on the doubled device. If it crosses the
  // row in one run and not in the other, the counts may differ by that much, plus 2.
  EXPECT_NEAR(columns2, 2 * columns1, 2 * 64 + 2) << "twice as wide on the device (the bird may share the row)";
  // The comparison above would also hold for two counts near zero, so this ties the count to the
  // dialog's real width. The slack of 4 allows for dialog pixels that happen to match the desktop.
  EXPECT_GE(columns2, 2 * (one.right - one.left) - 4);
}

} // namespace
