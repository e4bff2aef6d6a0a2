/*
 * Combines rows of 32-bit pixels, either by one raster operation over a rectangle or by a prepared
 * mask and picture drawn in one pass. ApplyRect chooses the operation once and runs a row function
 * over the height; ApplyRow is its one-row case. For repeated masked drawing, MakeMaskedForm sorts
 * the picture's groups into those that overwrite and those that blend, and ApplyMaskedForm later
 * replays both lists. The two halves share the pixel layout, and the drawing code relies on the
 * padding and row index that MakeMaskedForm lays down.
 */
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
[[gnu::always_inline]] inline void Combine(std::uint32_t* __restrict dst, const std::uint32_t* __restrict src,
                                           std::size_t n, Op op) {
  // Fixed blocks of eight suit vector code, and the second loop takes the rest: 19 pixels are two
  // blocks and three singles.
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (std::size_t k = 0; k < 8; ++k) dst[i + k] = op(dst[i + k], src[i + k]);
  for (; i < n; ++i) dst[i] = op(dst[i], src[i]);
}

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
// the sprite's two draws are combining passes over every pixel of its box. Not under ThreadSanitizer,
// which instruments the load-time chooser and so crashes it before its own runtime has started.
#if defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_THREAD__)
[[gnu::target_clones("avx2", "default")]]
#endif
void ApplyRect(RasterOp op, std::uint32_t* dst, std::ptrdiff_t dstStride, const std::uint32_t* src,
               std::ptrdiff_t srcStride, int width, int height, std::uint32_t pattern) {
  // Must come before the cast below, which would turn a negative width into a huge count.
  if (width <= 0 || height <= 0) return;
  const auto n = static_cast<std::size_t>(width);
  using Px = std::uint32_t;
  switch (op) {
  case RasterOp::Copy:
    // memmove allows overlap within a row. Rows go in stride order, so when rectangles overlap
    // across rows the caller must pick strides that read each source row before it is overwritten.
    EachRow(dst, dstStride, src, srcStride, height, [n](Px* d, const Px* s) { std::memmove(d, s, n * sizeof *d); });
    return;
  case RasterOp::And:
    EachRow(dst, dstStride, src, srcStride, height,
            [n](Px* d, const Px* s) { Combine(d, s, n, [](Px a, Px b) { return a & b; }); });
    return;
  case RasterOp::Paint:
    EachRow(dst, dstStride, src, srcStride, height,
            [n](Px* d, const Px* s) { Combine(d, s, n, [](Px a, Px b) { return a | b; }); });
    return;
  case RasterOp::Invert:
    EachRow(dst, dstStride, src, srcStride, height,
            [n](Px* d, const Px* s) { Combine(d, s, n, [](Px a, Px b) { return a ^ b; }); });
    return;
  case RasterOp::DstInvert:
    EachRow(dst, dstStride, nullptr, 0, height, [n](Px* d, const Px*) {
      // The complement also sets bits 24-31, so they are masked off again: 0x00FF0000 becomes
      // 0x0000FFFF.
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
    EachRow(dst, dstStride, nullptr, 0, height, [n, pattern](Px* d, const Px*) {
      for (std::size_t i = 0; i < n; ++i) d[i] ^= pattern;
    });
    return;
  }
}

// Cuts each row into groups of eight and drops those that change nothing. A group whose keep
// pixels are all 0 goes to `stored` with its set pixels alone; the others go to `blended` with
// keep pixels first, then set pixels.
MaskedForm MakeMaskedForm(const std::uint32_t* keep, const std::uint32_t* set, int width, int height) {
  constexpr int k = MaskedForm::kGroup;
  MaskedForm f;
  f.width = width;
  for (MaskedForm::Groups* g : {&f.stored, &f.blended}) g->rowStart.reserve(static_cast<std::size_t>(height) + 1);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* kr = keep + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    const std::uint32_t* sr = set + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    // Recorded before the row adds its groups, and also for rows that add none, so the index stays
    // aligned with the row number.
    for (MaskedForm::Groups* g : {&f.stored, &f.blended})
      g->rowStart.push_back(static_cast<std::uint32_t>(g->column.size()));
    for (int x = 0; x < width; x += k) {
      // The last group may be short: a width of 20 gives groups at 0, 8 and 16, the last with n =
      // 4.
      const int n = std::min(k, width - x);
      bool changes = false, covers = true;
      for (int i = x; i < x + n; ++i) {
        // A black mask over a black picture still counts as a change, because it paints black.
        changes |= kr[i] != kPixelMask || sr[i] != 0;
        covers &= kr[i] == 0;
      }
      if (!changes) continue;
      MaskedForm::Groups& g = covers ? f.stored : f.blended;
      g.column.push_back(static_cast<std::uint16_t>(x));
      if (!covers) {
        g.pixels.insert(g.pixels.end(), kr + x, kr + x + n);
        // Padding of white keep and black set leaves the destination as it was. A stored group has
        // only the zero set padding, which would paint black, so drawing must cut it at the
        // picture's width.
        g.pixels.insert(g.pixels.end(), static_cast<std::size_t>(k - n), kPixelMask);
      }
      g.pixels.insert(g.pixels.end(), sr + x, sr + x + n);
      g.pixels.insert(g.pixels.end(), static_cast<std::size_t>(k - n), 0u);
    }
  }
  for (MaskedForm::Groups* g : {&f.stored, &f.blended}) {
    // The closing entry gives the last row its end, hence height + 1 entries in each index.
    g->rowStart.push_back(static_cast<std::uint32_t>(g->column.size()));
    g->column.shrink_to_fit();
    g->pixels.shrink_to_fit();
  }
  return f;
}

namespace {

// One kind of group of a masked form over the rows and columns drawn. `whole`: every column of a
// picture whose width is a whole number of groups is drawn, so that no group needs cutting.
template <bool blend, bool whole>
[[gnu::always_inline]] inline void ApplyGroups(const MaskedForm::Groups& f, int firstRow, int rows, int c0, int width,
                                               std::uint32_t* dst, std::ptrdiff_t dstStride) {
  using Px = std::uint32_t;
  // Pixels taken up by one group: 16 when blending (keep, then set), 8 when only storing.
  constexpr int k = MaskedForm::kGroup, step = blend ? 2 * k : k;
  using Group = Px __attribute__((vector_size(k * sizeof(Px))));
  const int c1 = c0 + width;
  for (int r = firstRow; r < firstRow + rows; ++r, dst += dstStride) {
    const std::size_t first = f.rowStart[static_cast<std::size_t>(r)],
                      last = f.rowStart[static_cast<std::size_t>(r) + 1];
    const Px* src = f.pixels.data() + first * step;
    for (std::size_t g = first; g < last; ++g, src += step) {
      const int col = f.column[g];
      Px* d = dst + (col - c0);
      const Px* set = blend ? src + k : src;
      // A padded group always fails this test, since its column + 8 lies beyond the picture's
      // width, provided the columns drawn lie within the picture.
      if (whole || (col >= c0 && col + k <= c1)) {
        Group a;
        // Copied through memcpy because neither the form's pixels nor the destination need be
        // aligned for a 32-byte vector.
        std::memcpy(&a, set, sizeof a);
        if (blend) {
          Group was, keep;
          std::memcpy(&was, d, sizeof was);
          std::memcpy(&keep, src, sizeof keep);
          a |= was & keep;
        }
        std::memcpy(d, &a, sizeof a);
      } else { // cut by the drawn columns or the picture's width
        // Starts at the first drawn column: with c0 = 3 and a group at column 0, i starts at 3 and
        // writes dst[0]. A group wholly outside the columns runs no step.
        for (int i = std::max(0, c0 - col); i < k && col + i < c1; ++i)
          d[i] = blend ? (d[i] & src[i]) | set[i] : set[i];
      }
    }
  }
}

} // namespace

#if defined(__x86_64__) && defined(__ELF__) && !defined(__SANITIZE_THREAD__)
// Draws the stored groups, then the blended ones; the order does not matter, as a group is in only
// one list. The rows asked for must lie within the form, because the row index is read without a
// check.
[[gnu::target_clones("avx2", "default")]]
#endif
void ApplyMaskedForm(const MaskedForm& f, int firstRow, int rows, int firstColumn, int width, std::uint32_t* dst,
                     std::ptrdiff_t dstStride) {
  // Only a full-width draw of a width divisible by eight has no cut or padded groups, so only then
  // may the per-group test be left out.
  if (firstColumn == 0 && width == f.width && f.width % MaskedForm::kGroup == 0) {
    ApplyGroups<false, true>(f.stored, firstRow, rows, firstColumn, width, dst, dstStride);
    ApplyGroups<true, true>(f.blended, firstRow, rows, firstColumn, width, dst, dstStride);
  } else {
    ApplyGroups<false, false>(f.stored, firstRow, rows, firstColumn, width, dst, dstStride);
    ApplyGroups<true, false>(f.blended, firstRow, rows, firstColumn, width, dst, dstStride);
  }
}

void ApplyRow(RasterOp op, std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t pattern) {
  // Strides of 0 do, as there is no second row to step to.
  ApplyRect(op, dst, 0, src, 0, n, 1, pattern);
}

} // namespace plat
