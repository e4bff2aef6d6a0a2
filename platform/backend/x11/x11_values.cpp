/*
 * Checks and decodes three foreign values without keeping state: a window number in text, a pixmap
 * id in property data, and the window's offset within that pixmap.
 */
#include "platform/backend/x11/x11_values.h"

#include <X11/X.h>
#include <X11/Xatom.h>

namespace plat::x11 {

bool ParseWindowId(const char* text, unsigned long& id) {
  const char* p = text;
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  // Empty text and a bare "0x" both end here; `id` is written only on success.
  if (!*p) return false;
  unsigned long long value = 0;
  for (; *p; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9')
      digit = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f')
      digit = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F')
      digit = *p - 'A' + 10;
    else
      return false;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    // Checked after each digit, so the next step stays below 2^36 and cannot wrap `value`.
    if (value > 0xFFFFFFFFull) return false; // X resource ids are 32-bit
  }
  if (value == 0) return false;
  id = static_cast<unsigned long>(value);
  return true;
}

unsigned long ScreenshotPixmap(unsigned long type, int format, unsigned long items, const unsigned char* data) {
  if (!data || type != XA_PIXMAP || format != 32 || items != 1) return 0;
  return reinterpret_cast<const unsigned long*>(data)[0];
}

std::optional<ScreenshotPlace> ScreenshotSource(const ScreenshotGeometry& g) {
  if (static_cast<int>(g.pixmapDepth) != g.depth) return std::nullopt;
  // Tested first, so a window of the screen's size gets (0, 0) whatever its position.
  if (static_cast<int>(g.pixmapWidth) == g.width && static_cast<int>(g.pixmapHeight) == g.height)
    return ScreenshotPlace{};
  // On a 1920-wide screen, an 800-wide window at x 1200 would end at 2000: none.
  if (static_cast<int>(g.pixmapWidth) == g.screenWidth && static_cast<int>(g.pixmapHeight) == g.screenHeight &&
      g.windowX >= 0 && g.windowY >= 0 && g.windowX + g.width <= g.screenWidth &&
      g.windowY + g.height <= g.screenHeight)
    return ScreenshotPlace{g.windowX, g.windowY};
  return std::nullopt;
}

} // namespace plat::x11
