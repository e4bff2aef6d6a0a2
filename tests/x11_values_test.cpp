// What xscreensaver hands the saver: the window id in XSCREENSAVER_WINDOW and where the desktop's
// picture lies in the _SCREENSAVER_SCREENSHOT pixmap.
#include <gtest/gtest.h>

#if __has_include(<X11/Xlib.h>)
#include <X11/X.h>
#include <X11/Xatom.h>

#include "platform/backend/x11/x11_values.h"

namespace {

using namespace plat::x11;

// The accepted range ends at 0xFFFFFFFF, which is 4294967295; one more is refused in both
// notations, and so is zero, which X reserves for None.
TEST(X11Values, WindowIdsInHexOrDecimalOnly) {
  const struct {
    const char* text;
    bool ok;
    unsigned long id;
  } cases[] = {{"0x1a00007", true, 0x1a00007},
               {"0X1A00007", true, 0x1a00007},
               {"27262983", true, 27262983},
               {"0xFFFFFFFF", true, 0xFFFFFFFFul},
               {"4294967295", true, 0xFFFFFFFFul},
               {"0x100000000", false, 0},
               {"4294967296", false, 0},
               {"0", false, 0},
               {"0x0", false, 0},
               {"0x", false, 0},
               {"", false, 0},
               {"12 ", false, 0},
               {" 12", false, 0},
               {"-5", false, 0},
               {"1a", false, 0},
               {"0x1g", false, 0},
               {"0x-1", false, 0},
               {"+7", false, 0}};
  for (const auto& c : cases) {
    // 99 is no id in the table, so a refused text that still overwrote the output would show up in
    // the second check.
    unsigned long id = 99;
    EXPECT_EQ(ParseWindowId(c.text, id), c.ok) << c.text;
    EXPECT_EQ(id, c.ok ? c.id : 99ul) << c.text;
  }
}

TEST(X11Values, AScreenshotPropertyNamesOnePixmap) {
  // Xlib hands over format 32 data as an array of longs, even where a long has 64 bits, so the
  // buffer is unsigned long and not a 32-bit type.
  unsigned long one[1] = {0x400007};
  const auto* data = reinterpret_cast<const unsigned char*>(one);
  EXPECT_EQ(ScreenshotPixmap(XA_PIXMAP, 32, 1, data), 0x400007ul);
  EXPECT_EQ(ScreenshotPixmap(XA_WINDOW, 32, 1, data), 0ul) << "another type";
  EXPECT_EQ(ScreenshotPixmap(XA_PIXMAP, 16, 1, data), 0ul) << "another format";
  EXPECT_EQ(ScreenshotPixmap(XA_PIXMAP, 32, 0, data), 0ul) << "no value";
  EXPECT_EQ(ScreenshotPixmap(XA_PIXMAP, 32, 2, data), 0ul) << "more than one";
  EXPECT_EQ(ScreenshotPixmap(XA_PIXMAP, 32, 1, nullptr), 0ul) << "no property";
}

TEST(X11Values, TheWindowsPictureLiesInsideThePixmap) {
  // A 640 x 480 window at 100, 50 on a 1920 x 1080 screen of depth 24.
  auto at = [](unsigned w, unsigned h, unsigned depth, int x = 100, int y = 50) {
    // In order: the pixmap's size and depth, the window's size and depth, the screen's size, the
    // window's position.
    return ScreenshotSource({w, h, depth, 640, 480, 24, 1920, 1080, x, y});
  };
  // ASSERT stops the test here, because the next line dereferences the result.
  ASSERT_TRUE(at(640, 480, 24));
  EXPECT_EQ(at(640, 480, 24)->x, 0) << "the window's own picture";
  ASSERT_TRUE(at(1920, 1080, 24));
  EXPECT_EQ(at(1920, 1080, 24)->x, 100) << "the screen's picture: the window's part";
  EXPECT_EQ(at(1920, 1080, 24)->y, 50);
  EXPECT_FALSE(at(640, 480, 16)) << "another depth";
  // 800 x 600 matches neither the window's 640 x 480 nor the screen's 1920 x 1080.
  EXPECT_FALSE(at(800, 600, 24)) << "another size";
  // 1400 + 640 = 2040, beyond the 1920 columns of the pixmap.
  EXPECT_FALSE(at(1920, 1080, 24, 1400, 50)) << "a window past the screen's edge";
  EXPECT_FALSE(at(1920, 1080, 24, -1, 50)) << "a window left of the screen";
}

} // namespace
#endif
