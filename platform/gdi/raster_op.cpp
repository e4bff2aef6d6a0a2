#include "platform/gdi/raster_op.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/color.h"

namespace plat {

std::optional<RasterOp> DecodeRop(DWORD rop) {
  switch (rop) {
  case SRCCOPY: return RasterOp::Copy;
  case SRCAND: return RasterOp::And;
  case SRCPAINT: return RasterOp::Paint;
  case SRCINVERT: return RasterOp::Invert;
  case DSTINVERT: return RasterOp::DstInvert;
  case BLACKNESS: return RasterOp::Blackness;
  case WHITENESS: return RasterOp::Whiteness;
  case PATCOPY: return RasterOp::PatCopy;
  case PATINVERT: return RasterOp::PatInvert;
  default: return std::nullopt;
  }
}

void ApplyRow(RasterOp op, std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t pattern) {
  if (n <= 0) return;
  const auto count = static_cast<std::size_t>(n);
  switch (op) {
  case RasterOp::Copy: std::memmove(dst, src, count * sizeof *dst); return;
  case RasterOp::And:
    for (std::size_t i = 0; i < count; ++i) dst[i] &= src[i];
    return;
  case RasterOp::Paint:
    for (std::size_t i = 0; i < count; ++i) dst[i] |= src[i];
    return;
  case RasterOp::Invert:
    for (std::size_t i = 0; i < count; ++i) dst[i] ^= src[i];
    return;
  case RasterOp::DstInvert:
    for (std::size_t i = 0; i < count; ++i) dst[i] = ~dst[i] & kPixelMask;
    return;
  case RasterOp::Blackness: std::fill_n(dst, count, kBlack); return;
  case RasterOp::Whiteness: std::fill_n(dst, count, kWhite); return;
  case RasterOp::PatCopy: std::fill_n(dst, count, pattern); return;
  case RasterOp::PatInvert:
    for (std::size_t i = 0; i < count; ++i) dst[i] ^= pattern;
    return;
  }
}

} // namespace plat
