#include "platform/gdi/raster_op.h"

#include <algorithm>
#include <cstring>

#include "platform/core/surface.h"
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
[[gnu::always_inline]] inline void Combine(std::uint32_t* __restrict dst, const std::uint32_t* __restrict src,
                                           std::size_t n, Op op) {
  // Fixed blocks of eight suit vector code, and the second loop takes the rest: 19 pixels are two
  // blocks and three singles.
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (std::size_t k = 0; k < 8; ++k) dst[i + k] = op(dst[i + k], src[i + k]);
  for (; i < n; ++i) dst[i] = op(dst[i], src[i]);
}

// A pixel keeps where it came from (kFromSource) only where the op leaves it as it was, whatever
// its colour: where the source is the op's identity (white for AND, black for OR and XOR); anything
// else is drawn. In plain integer steps, so that the loops stay the compiler's vector loops
// (bird_bench: a tick 2.22 us without the mark, 2.25-2.34 us with it): Zero(x) is kFromSource when
// the colour x is 0.
[[gnu::always_inline]] inline std::uint32_t Zero(std::uint32_t colour) { return ((colour - 1) >> 7) & kFromSource; }

// One op over `height` rows: the choice of op is made once for the whole rectangle.
template <class RowOp>
[[gnu::always_inline]] inline void EachRow(std::uint32_t* dst, std::ptrdiff_t dstStride, const std::uint32_t* src,
                                           std::ptrdiff_t srcStride, int height, RowOp row) {
  for (int r = 0; r < height; ++r) {
    row(dst, src);
    dst += dstStride;
    // Ops without a source pass null, which must stay null and not be advanced.
    if (src) src += srcStride;
  }
}

} // namespace

// Built twice, for the common processors' 256-bit words and for any x86-64, chosen at load time:
// the sprite's two draws are combining passes over every pixel of its box (bird_bench: a tick
// 2.96 us with the plain build alone, 2.3 us so). Not under ThreadSanitizer,
// which instruments the load-time chooser and so crashes it before its own runtime has started.
#if defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_THREAD__)
[[gnu::target_clones("avx2", "default")]]
#endif
void ApplyRect(RasterOp op, std::uint32_t* dst, std::ptrdiff_t dstStride, const std::uint32_t* src,
               std::ptrdiff_t srcStride, int width, int height, std::uint32_t pattern) {
  if (width <= 0 || height <= 0) return;
  const auto n = static_cast<std::size_t>(width);
  using Px = std::uint32_t;
  switch (op) {
  case RasterOp::Copy:
    EachRow(dst, dstStride, src, srcStride, height, [n](Px* d, const Px* s) { std::memmove(d, s, n * sizeof *d); });
    return;
  case RasterOp::And:
    EachRow(dst, dstStride, src, srcStride, height, [n](Px* d, const Px* s) {
      Combine(d, s, n, [](Px a, Px b) { return a & ((b & kPixelMask) | Zero(~b & kPixelMask)); });
    });
    return;
  case RasterOp::Paint:
    EachRow(dst, dstStride, src, srcStride, height, [n](Px* d, const Px* s) {
      Combine(d, s, n, [](Px a, Px b) { return (a | (b & kPixelMask)) & (kPixelMask | Zero(b & kPixelMask)); });
    });
    return;
  case RasterOp::Invert:
    EachRow(dst, dstStride, src, srcStride, height, [n](Px* d, const Px* s) {
      Combine(d, s, n, [](Px a, Px b) { return (a ^ (b & kPixelMask)) & (kPixelMask | Zero(b & kPixelMask)); });
    });
    return;
  case RasterOp::DstInvert:
    EachRow(dst, dstStride, nullptr, 0, height, [n](Px* d, const Px*) {
      for (std::size_t i = 0; i < n; ++i) d[i] = ~d[i] & kPixelMask;
    });
    return;
  case RasterOp::Blackness:
    EachRow(dst, dstStride, nullptr, 0, height, [n](Px* d, const Px*) { std::fill_n(d, n, kBlack); });
    return;
  case RasterOp::Whiteness:
    EachRow(dst, dstStride, nullptr, 0, height, [n](Px* d, const Px*) { std::fill_n(d, n, kWhite); });
    return;
  case RasterOp::PatCopy:
    EachRow(dst, dstStride, nullptr, 0, height, [n, pattern](Px* d, const Px*) { std::fill_n(d, n, pattern); });
    return;
  case RasterOp::PatInvert:
    if ((pattern & kPixelMask) == 0) return; // every pixel stays as it was, and whose it was
    EachRow(dst, dstStride, nullptr, 0, height, [n, pattern](Px* d, const Px*) {
      for (std::size_t i = 0; i < n; ++i) d[i] = (d[i] ^ pattern) & kPixelMask;
    });
    return;
  }
}

void ApplyRow(RasterOp op, std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t pattern) {
  // Strides of 0 do, as there is no second row to step to.
  ApplyRect(op, dst, 0, src, 0, n, 1, pattern);
}

} // namespace plat
