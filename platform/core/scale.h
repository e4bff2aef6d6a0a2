// The display's whole-number scale: each platform pixel shown as a scale x scale block.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/rect.h"

namespace plat {

constexpr int kMaxScale = 8;

// ZUB_SCALE's value: a whole number from 1 to kMaxScale (blanks around it allowed), else none.
std::optional<int> ParseScale(const char* text);

struct ScaleChoice {
  int scale = 1;
  std::string error; // ZUB_SCALE was set but is not a scale: the program must not start
};
// ZUB_SCALE when set, else GDK_SCALE (a whole number 1..kMaxScale; anything else ignored), else
// Xft.dpi in `resources` (the server's resource database, XResourceManagerString) / 96 rounded
// down, at least 1 and at most kMaxScale. Any argument may be null.
ScaleChoice ChooseScale(const char* zubScale, const char* gdkScale, const char* resources);

// The same from the environment, the resources given.
ScaleChoice ChooseScaleFromEnvironment(const char* resources);

} // namespace plat

namespace plat {

// How a display of several monitors maps onto the platform's coordinates: (0, 0) at the top-left
// corner of one monitor (the primary one, else the one under the pointer, else the first), the old
// system's primary monitor; monitors left of or above it at negative coordinates.
struct ScreenLayout {
  int scale = 1;
  int originX = 0, originY = 0; // the device pixel of the platform's (0, 0), a multiple of the scale
  Rect screen;                  // the whole display, platform coordinates
  Rect monitor;                 // the chosen monitor, platform coordinates (from (0, 0))

  // A device pixel to the platform pixel (block) it lies in, and back to the block's corner.
  int ToPlatformX(int x) const { return FloorDiv(x - originX); }
  int ToPlatformY(int y) const { return FloorDiv(y - originY); }
  int ToDeviceX(int x) const { return x * scale + originX; }
  int ToDeviceY(int y) const { return y * scale + originY; }
  Rect ToDevice(const Rect& r) const {
    return {ToDeviceX(r.left), ToDeviceY(r.top), ToDeviceX(r.right), ToDeviceY(r.bottom)};
  }
  bool operator==(const ScreenLayout&) const = default;

private:
  int FloorDiv(int v) const { return v >= 0 ? v / scale : -((-v + scale - 1) / scale); }
};

// `width` x `height` device pixels at `scale`, with `monitors` (device pixels from the display's
// top-left; fewer than two: the display is one monitor) of which `primary` is the primary one (-1:
// none), the pointer at (`pointerX`, `pointerY`) device pixels. A monitor's edge that is not on a
// block's edge moves inwards to the next one.
ScreenLayout LayOutScreen(int width, int height, int scale, const std::vector<Rect>& monitors, int primary,
                          int pointerX, int pointerY);

} // namespace plat
