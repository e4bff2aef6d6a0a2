// Values other programs hand the X11 backend, read without a display: the window xscreensaver
// names in XSCREENSAVER_WINDOW, and the desktop's picture it leaves in _SCREENSAVER_SCREENSHOT.
#pragma once

#include <optional>

namespace plat::x11 {

// "0x..." in hex, as xscreensaver writes it, or decimal; nothing else, nothing after it, not 0 and
// no more than 32 bits (X resource ids).
bool ParseWindowId(const char* text, unsigned long& id);

// The pixmap a _SCREENSAVER_SCREENSHOT property names, from what XGetWindowProperty gave (`items`
// values of `format` bits, of `type`; format 32 comes as longs); 0 when it names none.
unsigned long ScreenshotPixmap(unsigned long type, int format, unsigned long items, const unsigned char* data);

// Where in the screenshot pixmap the window's picture lies: the whole pixmap when it is of the
// window's size, the window's place when it is of the screen's size and the window lies within the
// screen; none for a pixmap of any other size or depth.
struct ScreenshotPlace {
  int x = 0, y = 0;
};
struct ScreenshotGeometry {
  unsigned pixmapWidth, pixmapHeight, pixmapDepth;
  int width, height, depth; // the window's
  int screenWidth, screenHeight;
  int windowX, windowY; // the window's place on the screen
};
std::optional<ScreenshotPlace> ScreenshotSource(const ScreenshotGeometry& g);

} // namespace plat::x11
