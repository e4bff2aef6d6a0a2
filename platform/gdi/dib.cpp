// StretchDIBits, one to one: 1, 4, 8 and 24 bits per pixel, bottom-up or top-down, explicit RGB
// colour tables, with the BitBlt raster operations.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gdi/color.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/objects.h"
#include "platform/core/refuse.h"
#include "platform/gdi/gdi_seams.h"
#include "platform/gdi/gdi_state.h"

using namespace plat;

namespace {

// Turns stored rows into canvas pixels. Built once per call: whole bytes of 1 and 4 bit rows are
// looked up as groups of pixels, which keeps the sprite's two draws a small part of its move.
class RowDecoder {
public:
  RowDecoder(int bpp, const std::array<std::uint32_t, 256>& lut, bool mono) : bpp_(bpp), lut_(lut), mono_(mono) {
    if (bpp == 1)
      for (unsigned v = 0; v < 16; ++v)
        for (unsigned b = 0; b < 4; ++b) nibbles_[v][b] = lut[(v >> (3 - b)) & 1];
    if (bpp == 4)
      for (unsigned v = 0; v < 256; ++v) pairs_[v] = {lut[v >> 4], lut[v & 0x0F]};
  }

  // Pixels [first, first + n) of the stored row `in`.
  void Decode(const BYTE* in, std::size_t first, int n, std::uint32_t* out) const {
    std::size_t col = first;
    int k = 0;
    switch (bpp_) {
    case 1:
      for (; k < n && (col & 7); ++k, ++col) out[k] = lut_[(in[col >> 3] >> (7 - (col & 7))) & 1];
      for (const BYTE* p = in + (col >> 3); k + 8 <= n; k += 8, ++p, col += 8) {
        const unsigned v = *p;
        std::memcpy(out + k, nibbles_[v >> 4].data(), 4 * sizeof *out);
        std::memcpy(out + k + 4, nibbles_[v & 0x0F].data(), 4 * sizeof *out);
      }
      for (; k < n; ++k, ++col) out[k] = lut_[(in[col >> 3] >> (7 - (col & 7))) & 1];
      return;
    case 4:
      if (k < n && (col & 1)) out[k++] = lut_[in[col++ >> 1] & 0x0F];
      for (const BYTE* p = in + (col >> 1); k + 2 <= n; k += 2, ++p, col += 2)
        std::memcpy(out + k, pairs_[*p].data(), 2 * sizeof *out);
      if (k < n) out[k] = lut_[in[col >> 1] >> 4];
      return;
    case 8:
      for (; k < n; ++k) out[k] = lut_[in[col + static_cast<std::size_t>(k)]];
      return;
    default:
      for (const BYTE* p = in + col * 3; k < n; ++k, p += 3) {
        std::uint32_t px = PixelFromRgb(p[2], p[1], p[0]);
        out[k] = mono_ ? MonoFromPixel(px) : px;
      }
    }
  }

private:
  int bpp_;
  const std::array<std::uint32_t, 256>& lut_;
  bool mono_;
  // Filled for the depth in use only: a draw builds them afresh, so nothing is cleared first.
  std::array<std::array<std::uint32_t, 4>, 16> nibbles_;
  std::array<std::array<std::uint32_t, 2>, 256> pairs_;
};

DecodedDibs& decodedDibs() { return Gdi().decodedDibs; }

// Rows of a kept picture (`width` pixels each) from (firstColumn, firstRow) on, drawn over target.
void DrawKept(Surface& surface, const Rect& target, RasterOp op, const std::uint32_t* pixels, int width, int firstRow,
              int firstColumn, std::uint32_t pattern) {
  const std::uint32_t* from = pixels + static_cast<std::size_t>(firstRow) * static_cast<std::size_t>(width) +
                              firstColumn;
  surface.ForEachSpan(target, [&](int top, int rows, std::uint32_t* to, std::size_t stride) {
    ApplyRect(op, to, static_cast<std::ptrdiff_t>(stride),
              from + static_cast<std::size_t>(top - target.top) * static_cast<std::size_t>(width), width,
              target.Width(), rows, pattern);
  });
}

} // namespace

short StretchDIBits(HDC dc, short x, short y, short width, short height, short srcX, short srcY, short srcWidth,
                    short srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  Trace("StretchDIBits", {dc, x, y, width, height, srcX, srcY, srcWidth, srcHeight, usage, static_cast<long long>(rop)});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d || !bits || !info) return 0;
  std::optional<RasterOp> op = DecodeRop(rop);
  if (!op) {
    Refuse("StretchDIBits", "raster operation", rop);
    return 0;
  }
  if (usage != DIB_RGB_COLORS) {
    Refuse("StretchDIBits", "colour table usage", usage);
    return 0;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // The colour table follows the header: a header size beyond the largest the platform knows (124)
  // would place it anywhere.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 124) {
    Refuse("StretchDIBits", "header size", h.biSize);
    return 0;
  }
  if (h.biCompression != BI_RGB) {
    Refuse("StretchDIBits", "compression", h.biCompression);
    return 0;
  }
  const int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) {
    Refuse("StretchDIBits", "bits per pixel", bpp);
    return 0;
  }
  if (h.biWidth <= 0 || h.biWidth > 32767 || h.biHeight == 0 || h.biHeight > 32767 || h.biHeight < -32767) return 0;
  if (srcWidth != width || srcHeight != height) {
    Refuse("StretchDIBits", "scaling (source and destination sizes differ), source width", srcWidth);
    return 0;
  }
  if (width < 0 || height < 0) {
    Refuse("StretchDIBits", "negative extent", width < 0 ? width : height);
    return 0;
  }
  std::optional<Canvas> c = d->GetCanvas();
  if (!c) return 0;

  const int dibWidth = h.biWidth;
  const bool bottomUp = h.biHeight > 0;
  const int dibHeight = std::abs(h.biHeight);
  const std::size_t stride = (static_cast<std::size_t>(dibWidth) * static_cast<std::size_t>(bpp) + 31) / 32 * 4;

  // The colour table entries the bits can use; indices past them draw black.
  const std::size_t indices = bpp <= 8 ? std::size_t{1} << bpp : 0;
  const std::size_t colours = h.biClrUsed ? std::min<std::size_t>(indices, h.biClrUsed) : indices;
  const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + h.biSize);
  const bool mono = c->Mono();
  // The colour table turned into the canvas's pixels, once for the whole picture.
  auto lookups = [&] {
    std::array<std::uint32_t, 256> lut;
    std::fill(lut.begin() + static_cast<std::ptrdiff_t>(colours), lut.begin() + static_cast<std::ptrdiff_t>(indices),
              0u);
    for (std::size_t i = 0; i < colours; ++i) {
      std::uint32_t px = PixelFromRgb(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue);
      lut[i] = mono ? MonoFromPixel(px) : px;
    }
    return lut;
  };

  // Destination row j (0 = top of the destination rectangle) shows stored row memoryRow(j); source
  // rectangles count from the bottom row of a bottom-up DIB, as the platform's do.
  auto memoryRow = [&](int j) { return bottomUp ? srcY + height - 1 - j : srcY + j; };
  // Rows and columns of the source rectangle that lie inside the DIB.
  int j0 = bottomUp ? srcY + height - dibHeight : -srcY;
  int j1 = bottomUp ? srcY + height : dibHeight - srcY;
  j0 = std::max(j0, 0);
  j1 = std::min<int>(j1, height);
  int i0 = std::max(0, -static_cast<int>(srcX));
  int i1 = std::min<int>(width, dibWidth - srcX);
  if (j1 <= j0 || i1 <= i0) return 0;
  // The result: the rows of the source rectangle that the DIB has, however much the DC clips.
  const short lines = static_cast<short>(j1 - j0);

  Rect target = ToSurface(*c, x + i0, y + j0, x + i1, y + j1).Intersect(c->clip);
  if (target.Empty()) return lines;

  std::uint32_t pattern = 0;
  if (UsesPattern(*op)) {
    std::optional<std::uint32_t> p = BrushPixel(*d, *c);
    if (!p) return lines; // the hollow brush paints nothing
    pattern = *p;
  }

  const BYTE* base = static_cast<const BYTE*>(bits);
  const int n = target.Width();
  // DIB column of the first target pixel.
  const int firstColumn = srcX + (target.left - (x + c->originX));
  const std::size_t pixelCount = static_cast<std::size_t>(dibWidth) * static_cast<std::size_t>(dibHeight);

  // A whole small picture, as sprites are drawn, comes from the decoded pictures: the bits it
  // reads are exactly the rows the header describes.
  if (srcX == 0 && srcY == 0 && width == dibWidth && height == dibHeight && pixelCount <= DecodedDibs::kMaxPixels) {
    const DecodedDibs::Source source{reinterpret_cast<const BYTE*>(info), reinterpret_cast<const BYTE*>(table),
                                     4 * colours, base, stride * static_cast<std::size_t>(dibHeight)};
    DecodedDibs& cache = decodedDibs();
    const std::shared_ptr<KeptPicture>& kept = cache.Get(source, mono, dibWidth, dibHeight, [&](std::uint32_t* out) {
      const std::array<std::uint32_t, 256> lut = lookups();
      const RowDecoder decoder(bpp, lut, mono);
      for (int r = 0; r < dibHeight; ++r)
        decoder.Decode(base + stride * static_cast<std::size_t>(bottomUp ? dibHeight - 1 - r : r), 0, dibWidth,
                       out + static_cast<std::size_t>(r) * static_cast<std::size_t>(dibWidth));
    });
    // The whole picture is drawn, so destination row j shows decoded (top-down) row j.
    const int stored = memoryRow(target.top - (y + c->originY));
    const int topDownRow = bottomUp ? dibHeight - 1 - stored : stored;
    DrawKept(*c->surface, target, *op, kept->pixels.data(), dibWidth, topDownRow, firstColumn, pattern);
    d->Damaged(target);
    return lines;
  }

  const std::array<std::uint32_t, 256> lut = lookups();
  const RowDecoder decoder(bpp, lut, mono);
  std::vector<std::uint32_t> row(static_cast<std::size_t>(n));
  for (int ty = target.top; ty < target.bottom; ++ty) {
    int j = ty - (y + c->originY);
    const BYTE* in = base + stride * static_cast<std::size_t>(memoryRow(j));
    decoder.Decode(in, static_cast<std::size_t>(firstColumn), n, row.data());
    ApplyRow(*op, c->surface->RowSpan(ty, target.left, target.right), row.data(), n, pattern);
  }
  d->Damaged(target);
  return lines;
}

plat::test::CacheUse plat::test::DecodedDibUse() { return {decodedDibs().Entries(), decodedDibs().Bytes()}; }
