// Colour conversions between the API's COLORREF (0x00BBGGRR) and surface pixels (0x00RRGGBB, or
// 0x000000 / 0xFFFFFF on monochrome surfaces).
#pragma once

#include <cstdint>

#include "platform/win16.h"

namespace plat {

constexpr std::uint32_t kPixelMask = 0x00FFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

constexpr std::uint32_t PixelFromRgb(BYTE r, BYTE g, BYTE b) {
  return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | b;
}

// A colour on a monochrome surface: the nearer of black and white by brightness.
constexpr std::uint32_t MonoFromPixel(std::uint32_t px) {
  unsigned r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
  return (r * 30 + g * 59 + b * 11) >= 128 * 100 ? kWhite : kBlack;
}

constexpr std::uint32_t PixelFromColorRef(COLORREF c) { return PixelFromRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

constexpr std::uint32_t PixelFor(COLORREF c, bool mono) {
  std::uint32_t px = PixelFromColorRef(c);
  return mono ? MonoFromPixel(px) : px;
}

constexpr COLORREF ColorRefFromPixel(std::uint32_t px) { return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF); }

} // namespace plat
