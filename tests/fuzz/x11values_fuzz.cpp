// What xscreensaver hands the saver, read from any bytes: XSCREENSAVER_WINDOW's value and the
// _SCREENSAVER_SCREENSHOT property with the pixmap's geometry. A window id that parses is a 32-bit id
// other than 0 that reads back the same when written either way; a property names a pixmap only in
// the one shape xscreensaver writes; the picture's place lies inside the pixmap.
#include <X11/X.h>
#include <X11/Xatom.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend/x11/x11_values.h"

namespace {

template <typename T>
T Take(const std::uint8_t*& at, std::size_t& left) {
  T v{};
  std::size_t n = left < sizeof v ? left : sizeof v;
  std::memcpy(&v, at, n);
  at += n;
  left -= n;
  return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plat::x11;
  if (size == 0) return 0;
  if (data[0] & 1) {
    // The variable's value: the rest, up to a zero byte.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str();
    unsigned long id = 7;
    if (ParseWindowId(text.c_str(), id)) {
      if (id == 0 || id > 0xFFFFFFFFul) std::abort();
      char again[32];
      std::snprintf(again, sizeof again, "0x%lx", id);
      unsigned long hex = 0, dec = 0;
      if (!ParseWindowId(again, hex) || hex != id) std::abort();
      std::snprintf(again, sizeof again, "%lu", id);
      if (!ParseWindowId(again, dec) || dec != id) std::abort();
    } else if (id != 7) {
      std::abort(); // a refused value leaves the id alone
    }
    return 0;
  }
  const std::uint8_t* at = data + 1;
  std::size_t left = size - 1;
  // The property as XGetWindowProperty gives it: a type, a format, a count and that many values.
  const unsigned long type = Take<std::uint8_t>(at, left) & 1 ? XA_PIXMAP : Take<std::uint32_t>(at, left);
  static constexpr int kFormats[] = {32, 16, 8, 0};
  const int format = kFormats[Take<std::uint8_t>(at, left) % 4];
  const unsigned long items = Take<std::uint8_t>(at, left) % 4;
  const bool none = Take<std::uint8_t>(at, left) & 1;
  unsigned long values[3] = {};
  for (unsigned long i = 0; i < items && i < 3; ++i) values[i] = Take<std::uint32_t>(at, left);
  unsigned long* copy = nullptr;
  if (!none) { // exactly the values there are, so a read past them is seen
    copy = static_cast<unsigned long*>(std::malloc((items ? items : 1) * sizeof(unsigned long)));
    std::memcpy(copy, values, items * sizeof(unsigned long));
  }
  unsigned long pixmap = ScreenshotPixmap(type, format, items, reinterpret_cast<const unsigned char*>(copy));
  std::free(copy);
  const bool shaped = !none && type == XA_PIXMAP && format == 32 && items == 1;
  if (pixmap != (shaped ? values[0] : 0ul)) std::abort();

  ScreenshotGeometry g{};
  g.pixmapWidth = Take<std::uint16_t>(at, left);
  g.pixmapHeight = Take<std::uint16_t>(at, left);
  g.pixmapDepth = Take<std::uint8_t>(at, left);
  g.width = Take<std::int16_t>(at, left);
  g.height = Take<std::int16_t>(at, left);
  g.depth = Take<std::uint8_t>(at, left);
  g.screenWidth = Take<std::uint16_t>(at, left);
  g.screenHeight = Take<std::uint16_t>(at, left);
  g.windowX = Take<std::int16_t>(at, left);
  g.windowY = Take<std::int16_t>(at, left);
  if (std::optional<ScreenshotPlace> place = ScreenshotSource(g)) {
    if (static_cast<int>(g.pixmapDepth) != g.depth) std::abort();
    if (place->x < 0 || place->y < 0) std::abort();
    if (place->x + g.width > static_cast<int>(g.pixmapWidth) || place->y + g.height > static_cast<int>(g.pixmapHeight))
      std::abort(); // the copy would read outside the pixmap
  }
  return 0;
}
