// RasterOp: the raster operations the platform carries out exactly, each applied to a row of
// pixels. Pixels are combined bit for bit, so the same code serves colour (0x00RRGGBB) and
// monochrome (0x000000 / 0xFFFFFF) rows. Any other operation code is refused by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/win16.h"

namespace plat {

enum class RasterOp : std::uint8_t { Copy, And, Paint, Invert, DstInvert, Blackness, Whiteness, PatCopy, PatInvert };

std::optional<RasterOp> DecodeRop(DWORD rop);
constexpr bool UsesSource(RasterOp op) {
  return op == RasterOp::Copy || op == RasterOp::And || op == RasterOp::Paint || op == RasterOp::Invert;
}
constexpr bool UsesPattern(RasterOp op) { return op == RasterOp::PatCopy || op == RasterOp::PatInvert; }

// dst[i] = op(dst[i], src[i], pattern) for i < n. `src` may be null when the op takes no source;
// for Copy it may overlap dst, for the other ops it must not.
void ApplyRow(RasterOp op, std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t pattern);
// The same over `height` rows of `width` pixels, row r at dst + r * dstStride and src + r * srcStride
// (strides in pixels; negative ones run upwards). `src` may be null when the op takes no source.
void ApplyRect(RasterOp op, std::uint32_t* dst, std::ptrdiff_t dstStride, const std::uint32_t* src,
               std::ptrdiff_t srcStride, int width, int height, std::uint32_t pattern);

} // namespace plat
