// RasterOp: the raster operations the platform carries out exactly, each applied to a row of
// pixels. Pixels are combined bit for bit, so the same code serves colour (0x00RRGGBB) and
// monochrome (0x000000 / 0xFFFFFF) rows. Any other operation code is refused by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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

// A mask drawn with AND and then a picture with OR over the same place, as one pass:
// dst = (dst & keep) | set, kept as groups of 8 pixels and only the groups that change something
// (keep all white and set all black change nothing). Where the mask is all black a group is only
// stored, without reading what was there. Exact for surface pixels, which never have bits above
// the colour's 24.
struct MaskedForm {
  static constexpr int kGroup = 8;
  struct Groups {
    std::vector<std::uint32_t> rowStart; // row r's groups are [rowStart[r], rowStart[r + 1])
    std::vector<std::uint16_t> column;   // each group's first column in the picture
    std::vector<std::uint32_t> pixels;   // per group: kGroup set pixels, after kGroup keep pixels if it blends
    std::size_t Bytes() const {
      return rowStart.capacity() * sizeof(std::uint32_t) + column.capacity() * sizeof(std::uint16_t) +
             pixels.capacity() * sizeof(std::uint32_t);
    }
  };
  Groups stored, blended;
  int width = 0;
  std::size_t Bytes() const { return stored.Bytes() + blended.Bytes(); }
};
// From `height` top-down rows of `width` (below 65536) pixels each of the mask and the picture.
MaskedForm MakeMaskedForm(const std::uint32_t* keep, const std::uint32_t* set, int width, int height);
// Applies rows [firstRow, firstRow + rows) of the form, columns [firstColumn, firstColumn + width),
// to `dst` (the pixel under the first of them; rows `dstStride` pixels apart).
void ApplyMaskedForm(const MaskedForm& form, int firstRow, int rows, int firstColumn, int width, std::uint32_t* dst,
                     std::ptrdiff_t dstStride);

} // namespace plat
