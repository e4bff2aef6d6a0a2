// The display's scale: ZUB_SCALE, else GDK_SCALE, else Xft.dpi / 96.
#include <gtest/gtest.h>

#include "platform/core/scale.h"

namespace {

struct ScaleCase {
  const char* zub;
  const char* gdk;
  const char* resources;
  int scale;
  bool refused;
};

class ScaleChoiceTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleChoiceTest, PicksTheScale) {
  const ScaleCase& c = GetParam();
  plat::ScaleChoice got = plat::ChooseScale(c.zub, c.gdk, c.resources);
  EXPECT_EQ(got.scale, c.scale);
  EXPECT_EQ(!got.error.empty(), c.refused) << got.error;
  if (c.refused) {
    EXPECT_NE(got.error.find("ZUB_SCALE"), std::string::npos) << "the message names the setting";
  }
}

const char kDpi96[] = "Xft.antialias:\t1\nXft.dpi:\t96\nXft.hinting:\t1\n";
const char kDpi144[] = "Xft.dpi:\t144\n";
const char kDpi192[] = "*background:\tgrey\nXft.dpi:\t192\n";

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

} // namespace
