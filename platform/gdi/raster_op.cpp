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

namespace {

// The word loops of the combining ops. Source and destination never overlap here (BitBlt copies an
// overlapping source row aside first), so the loops are free to vectorise.
template <class Op>
[[gnu::always_inline]] inline void Combine(std::uint32_t* __restrict dst, const std::uint32_t* __restrict src, std::size_t n, Op op) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (std::size_t k = 0; k < 8; ++k) dst[i + k] = op(dst[i + k], src[i + k]);
  for (; i < n; ++i) dst[i] = op(dst[i], src[i]);
}

} // namespace

// Built twice, for the common processors' 256-bit words and for any x86-64, chosen at load time:
// the sprite's two draws are combining passes over every pixel of its box.
#if defined(__x86_64__) && defined(__ELF__)
[[gnu::target_clones("avx2", "default")]]
#endif
void ApplyRow(RasterOp op, std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t pattern) {
  if (n <= 0) return;
  const auto count = static_cast<std::size_t>(n);
  switch (op) {
  case RasterOp::Copy: std::memmove(dst, src, count * sizeof *dst); return;
  case RasterOp::And: Combine(dst, src, count, [](std::uint32_t d, std::uint32_t s) { return d & s; }); return;
  case RasterOp::Paint: Combine(dst, src, count, [](std::uint32_t d, std::uint32_t s) { return d | s; }); return;
  case RasterOp::Invert: Combine(dst, src, count, [](std::uint32_t d, std::uint32_t s) { return d ^ s; }); return;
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
