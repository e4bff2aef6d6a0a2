// The display's scale: ZUB_SCALE, else GDK_SCALE, else Xft.dpi / 96.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/scale.h"

namespace {

// Each row holds the inputs and the expected result of one call, and a single parameterized body
// runs every row, so a new case is just a new row. ChooseScale is checked on three setting
// strings, LayOutScreen on display sizes and monitor rectangles given in device pixels and
// answered partly in platform pixels. The rows share only constants, so their order doesn't
// matter.
struct ScaleCase {
  // Null means the setting is absent and the next source decides. An empty string counts as set:
  // the "" row is refused, not passed over.
  const char* zub;
  const char* gdk;
  const char* resources;
  int scale;
  // A refused value doesn't fall through to the next source: "0" with kDpi192 expects scale 1, not
  // the 2 that the dpi alone would give.
  bool refused;
};

class ScaleChoiceTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleChoiceTest, PicksTheScale) {
  const ScaleCase& c = GetParam();
  plat::ScaleChoice got = plat::ChooseScale(c.zub, c.gdk, c.resources);
  EXPECT_EQ(got.scale, c.scale);
  // Checked both ways: an accepted row must leave the error empty, so a GDK_SCALE of "junk" has to
  // be passed over without a message.
  EXPECT_EQ(!got.error.empty(), c.refused) << got.error;
  if (c.refused) {
    EXPECT_NE(got.error.find("ZUB_SCALE"), std::string::npos) << "the message names the setting";
  }
}

// The dpi entry sits between two others, so the lookup must find it by name and stop at the end of
// its line.
const char kDpi96[] = "Xft.antialias:\t1\nXft.dpi:\t96\nXft.hinting:\t1\n";
// 144 / 96 is 1.5, which gives 1 after rounding down.
const char kDpi144[] = "Xft.dpi:\t144\n";
const char kDpi192[] = "*background:\tgrey\nXft.dpi:\t192\n";

// Beyond the precedence, the rows pin the parsing: spaces around " 3 " are accepted, "99999999999"
// is too big for a 32-bit int and must be refused, and "Xft.dpix" must not match as a prefix. A
// dpi of 100000 would give 1041 and is capped at 8.
INSTANTIATE_TEST_SUITE_P(
    Table, ScaleChoiceTest,
    testing::Values(
        // ZUB_SCALE: whole numbers 1..8 win over everything else; anything else is refused.
        ScaleCase{"1", "2", kDpi192, 1, false}, ScaleCase{"2", nullptr, nullptr, 2, false},
        ScaleCase{" 3 ", nullptr, nullptr, 3, false}, ScaleCase{"8", nullptr, nullptr, 8, false},
        ScaleCase{"0", nullptr, kDpi192, 1, true}, ScaleCase{"9", nullptr, nullptr, 1, true},
        ScaleCase{"-2", nullptr, nullptr, 1, true}, ScaleCase{"1.5", nullptr, nullptr, 1, true},
        ScaleCase{"2x", nullptr, nullptr, 1, true}, ScaleCase{"", nullptr, nullptr, 1, true},
        ScaleCase{"two", "2", nullptr, 1, true}, ScaleCase{"99999999999", nullptr, nullptr, 1, true},
        // GDK_SCALE next, when it is a scale; junk there is passed over.
        ScaleCase{nullptr, "2", kDpi96, 2, false}, ScaleCase{nullptr, "3", nullptr, 3, false},
        ScaleCase{nullptr, "0", kDpi192, 2, false}, ScaleCase{nullptr, "junk", kDpi144, 1, false},
        // Xft.dpi / 96, rounded down, at least 1.
        ScaleCase{nullptr, nullptr, kDpi96, 1, false}, ScaleCase{nullptr, nullptr, kDpi144, 1, false},
        ScaleCase{nullptr, nullptr, kDpi192, 2, false}, ScaleCase{nullptr, nullptr, "Xft.dpi: 288.0\n", 3, false},
        ScaleCase{nullptr, nullptr, "Xft.dpi:\t0\n", 1, false},
        ScaleCase{nullptr, nullptr, "Xft.dpi:\tjunk\n", 1, false}, ScaleCase{nullptr, nullptr, "Xft.dpi:\n", 1, false},
        ScaleCase{nullptr, nullptr, "Xft.dpix:\t192\n", 1, false},
        ScaleCase{nullptr, nullptr, "Xft.dpi:\t100000\n", 8, false}, ScaleCase{nullptr, nullptr, "", 1, false},
        ScaleCase{nullptr, nullptr, nullptr, 1, false}));

// The platform's origin on a display of monitors: which monitor, where its corner lands at a
// scale, and the display around it.
struct LayoutCase {
  // Printed on failure, because the generated test names are only row indexes.
  const char* name;
  int width, height, scale;
  // In device pixels, with right and bottom exclusive. With no entry or just one, the whole
  // display is expected as the monitor.
  std::vector<plat::Rect> monitors;
  // An index into monitors; -1 or one past the list leaves the choice to the pointer, which is in
  // device pixels. If no monitor contains the pointer, the first is taken: x = 750 falls in the
  // gap between 700 and 800.
  int primary, pointerX, pointerY;
  int originX, originY;       // device pixels
  // Both are relative to the origin, so the screen starts at negative coordinates when the chosen
  // monitor isn't at the display's corner: origin 800 at scale 2 gives a left of -400.
  plat::Rect screen, monitor; // platform coordinates
};

class ScreenLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(ScreenLayoutTest, PutsTheOriginAtTheChosenMonitor) {
  const LayoutCase& c = GetParam();
  const plat::ScreenLayout l = plat::LayOutScreen(c.width, c.height, c.scale, c.monitors, c.primary, c.pointerX,
                                                  c.pointerY);
  EXPECT_EQ(l.originX, c.originX) << c.name;
  EXPECT_EQ(l.originY, c.originY) << c.name;
  EXPECT_EQ(l.screen, c.screen) << c.name;
  EXPECT_EQ(l.monitor, c.monitor) << c.name;
  // Moving the origin must not change the width: 399 - (-401) is still 1600 / 2.
  EXPECT_EQ(l.screen.Width(), c.width / c.scale) << c.name;
  // Device pixels to platform pixels and back: the block's corner; a pixel left of or above the
  // origin is in a negative block.
  for (int p : {l.screen.left, -1, 0, 1, l.screen.right - 1}) {
    EXPECT_EQ(l.ToPlatformX(l.ToDeviceX(p)), p) << c.name;
    // The last device pixel of a block must map to the same platform pixel as its first. At scale
    // 2 with origin 800, block -1 covers 798 and 799; plain division would truncate (799 - 800) /
    // 2 to 0, so negative offsets have to round down.
    EXPECT_EQ(l.ToPlatformX(l.ToDeviceX(p) + c.scale - 1), p) << c.name;
  }
  EXPECT_EQ(l.ToPlatformY(l.ToDeviceY(l.screen.top)), l.screen.top) << c.name;
  // The monitor's left is 0 in every row, so converting it back must land exactly on the origin.
  EXPECT_EQ(l.ToDevice(l.monitor).left, l.originX) << c.name;
}

const plat::Rect kLeft{0, 0, 800, 600}, kRight{800, 0, 1600, 600};

// In the row with an edge off the blocks, 801 isn't a multiple of 2, so the origin moves in to 802
// and the remaining 798 device pixels make 399. In the last row the primary starts at 1600, the
// display's exclusive right edge, so it covers none of it and the display is used instead.
INSTANTIATE_TEST_SUITE_P(
    Table, ScreenLayoutTest,
    testing::Values(
        LayoutCase{"one monitor", 1600, 600, 1, {}, -1, 0, 0, 0, 0, {0, 0, 1600, 600}, {0, 0, 1600, 600}},
        LayoutCase{
            "a list of one is the display", 1600, 600, 1, {kRight}, 0, 0, 0, 0, 0, {0, 0, 1600, 600}, {0, 0, 1600, 600}},
        LayoutCase{"primary left", 1600, 600, 1, {kLeft, kRight}, 0, 1200, 0, 0, 0, {0, 0, 1600, 600}, {0, 0, 800, 600}},
        LayoutCase{
            "primary right", 1600, 600, 1, {kLeft, kRight}, 1, 10, 10, 800, 0, {-800, 0, 800, 600}, {0, 0, 800, 600}},
        LayoutCase{"primary below and right",
                   1400,
                   700,
                   1,
                   {{0, 0, 600, 700}, {600, 200, 1400, 700}},
                   1,
                   0,
                   0,
                   600,
                   200,
                   {-600, -200, 800, 500},
                   {0, 0, 800, 500}},
        LayoutCase{"no primary: the pointer's",
                   1600,
                   600,
                   1,
                   {kLeft, kRight},
                   -1,
                   1200,
                   300,
                   800,
                   0,
                   {-800, 0, 800, 600},
                   {0, 0, 800, 600}},
        LayoutCase{"a primary out of range: the pointer's",
                   1600,
                   600,
                   1,
                   {kLeft, kRight},
                   5,
                   1200,
                   300,
                   800,
                   0,
                   {-800, 0, 800, 600},
                   {0, 0, 800, 600}},
        LayoutCase{"the pointer on none: the first",
                   1600,
                   600,
                   1,
                   {{0, 0, 700, 600}, kRight},
                   -1,
                   750,
                   300,
                   0,
                   0,
                   {0, 0, 1600, 600},
                   {0, 0, 700, 600}},
        LayoutCase{"primary right at scale 2",
                   1600,
                   600,
                   2,
                   {kLeft, kRight},
                   1,
                   0,
                   0,
                   800,
                   0,
                   {-400, 0, 400, 300},
                   {0, 0, 400, 300}},
        LayoutCase{"an edge off the blocks moves inwards",
                   1600,
                   600,
                   2,
                   {{0, 0, 801, 600}, {801, 0, 1600, 600}},
                   1,
                   0,
                   0,
                   802,
                   0,
                   {-401, 0, 399, 300},
                   {0, 0, 399, 300}},
        LayoutCase{"a monitor off the display: the display",
                   1600,
                   600,
                   1,
                   {kLeft, {1600, 0, 2400, 600}},
                   1,
                   0,
                   0,
                   0,
                   0,
                   {0, 0, 1600, 600},
                   {0, 0, 1600, 600}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::to_string(info.index); });

} // namespace
