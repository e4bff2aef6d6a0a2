// BitBlt and PatBlt: exact raster operations, clipped at every edge of both surfaces.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/gdi/color.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/objects.h"
#include "platform/core/refuse.h"

namespace plat {

void FillSurfaceRect(DeviceContext& dc, const Canvas& c, Rect r, RasterOp op, std::uint32_t pattern) {
  r = r.Intersect(c.clip);
  if (r.Empty()) return;
  if (op == RasterOp::PatCopy) { // one colour: a large surface keeps no pixels for it
    c.surface->Fill(r, pattern);
  } else {
    c.surface->ForEachSpan(r, [&](int, int rows, std::uint32_t* p, std::size_t stride) {
      ApplyRect(op, p, static_cast<std::ptrdiff_t>(stride), nullptr, 0, r.Width(), rows, pattern);
    });
  }
  dc.Damaged(r);
}

std::optional<std::uint32_t> BrushPixel(DeviceContext& dc, const Canvas& c) {
  Brush* b = dc.CurrentBrush();
  if (!b || b->hollow) return std::nullopt;
  return PixelFor(b->color, c.Mono());
}

} // namespace plat

using namespace plat;

BOOL BitBlt(HDC dst, short x, short y, short width, short height, HDC src, short srcX, short srcY, DWORD rop) {
  Trace("BitBlt", {dst, x, y, width, height, src, srcX, srcY, static_cast<long long>(rop)});
  DeviceContext* d = Find<DeviceContext>(dst);
  if (!d) return FALSE;
  std::optional<RasterOp> op = DecodeRop(rop);
  if (!op) {
    Refuse("BitBlt", "raster operation", rop);
    return FALSE;
  }
  if (width < 0 || height < 0) {
    Refuse("BitBlt", "negative extent", width < 0 ? width : height);
    return FALSE;
  }
  std::optional<Canvas> dc = d->GetCanvas();
  if (!dc) return FALSE;
  Rect target = ToSurface(*dc, x, y, x + width, y + height).Intersect(dc->clip);

  if (!UsesSource(*op)) {
    std::uint32_t pattern = 0;
    if (UsesPattern(*op)) {
      std::optional<std::uint32_t> p = BrushPixel(*d, *dc);
      if (!p) return TRUE; // the hollow brush paints nothing
      pattern = *p;
    }
    FillSurfaceRect(*d, *dc, target, *op, pattern);
    return TRUE;
  }

  DeviceContext* s = Find<DeviceContext>(src);
  if (!s) return FALSE;
  std::optional<Canvas> sc = s->GetCanvas();
  if (!sc) return FALSE;
  // Source pixel = destination pixel + (dx, dy), both in surface pixels. Only pixels with a source
  // inside the source's readable area are drawn; the rest of the destination keeps its pixels.
  const int dx = (srcX + sc->originX) - (x + dc->originX);
  const int dy = (srcY + sc->originY) - (y + dc->originY);
  target = target.Intersect(sc->readable.Offset(-dx, -dy));

  Surface& out = *dc->surface;
  const Surface& in = *sc->surface;
  const int n = target.Width();
  const bool sameSurface = &out == &in;
  const bool convert = out.Mono() != in.Mono();
  if (target.Empty()) return TRUE;
  if (*op == RasterOp::Copy && !convert) {
    // The surfaces copy what is one colour or still the desktop's without holding it (on one
    // surface, each row read before it is written over).
    out.CopyFrom(in, target.Offset(dx, dy), target.left, target.top);
    d->Damaged(target);
    return TRUE;
  }
  if (!convert && !sameSurface) { // straight from surface to surface
    out.ForEachSpan(target, [&](int top, int rows, std::uint32_t* to, std::size_t toStride) {
      in.ForEachSpan(Rect{target.left + dx, top + dy, target.right + dx, top + dy + rows},
                     [&](int from, int fromRows, const std::uint32_t* pixels, std::size_t fromStride) {
                       ApplyRect(*op, to + static_cast<std::size_t>(from - dy - top) * toStride,
                                 static_cast<std::ptrdiff_t>(toStride), pixels,
                                 static_cast<std::ptrdiff_t>(fromStride), n, fromRows, 0);
                     });
    });
    d->Damaged(target);
    return TRUE;
  }
  // Another depth, or the same surface: the source's rows first, as the destination takes them.
  const std::uint32_t textPx = PixelFromColorRef(d->state.textColor);
  const std::uint32_t bkPx = PixelFromColorRef(d->state.bkColor);
  const std::uint32_t srcBk = PixelFromColorRef(s->state.bkColor);
  const auto w = static_cast<std::size_t>(n);
  std::vector<std::uint32_t> rows(w * static_cast<std::size_t>(target.Height()));
  in.ForEachSpan(target.Offset(dx, dy), [&](int top, int count, const std::uint32_t* pixels, std::size_t stride) {
    for (int r = 0; r < count; ++r) {
      const std::uint32_t* from = pixels + static_cast<std::size_t>(r) * stride;
      std::uint32_t* row = rows.data() + static_cast<std::size_t>(top - dy - target.top + r) * w;
      if (!convert)
        std::copy_n(from, n, row);
      else if (in.Mono()) // 0 bits take the text colour, 1 bits the background colour
        for (int k = 0; k < n; ++k) row[k] = from[k] ? bkPx : textPx;
      else // the source's background colour becomes white, everything else black
        for (int k = 0; k < n; ++k) row[k] = (from[k] & kPixelMask) == srcBk ? kWhite : kBlack;
    }
  });
  out.ForEachSpan(target, [&](int top, int count, std::uint32_t* to, std::size_t stride) {
    ApplyRect(*op, to, static_cast<std::ptrdiff_t>(stride), rows.data() + static_cast<std::size_t>(top - target.top) * w,
              n, n, count, 0);
  });
  d->Damaged(target);
  return TRUE;
}

BOOL PatBlt(HDC dc, short x, short y, short width, short height, DWORD rop) {
  Trace("PatBlt", {dc, x, y, width, height, static_cast<long long>(rop)});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d) return FALSE;
  std::optional<RasterOp> op = DecodeRop(rop);
  if (!op || UsesSource(*op)) {
    Refuse("PatBlt", "raster operation", rop);
    return FALSE;
  }
  if (width < 0 || height < 0) {
    Refuse("PatBlt", "negative extent", width < 0 ? width : height);
    return FALSE;
  }
  std::optional<Canvas> c = d->GetCanvas();
  if (!c) return FALSE;
  std::uint32_t pattern = 0;
  if (UsesPattern(*op)) {
    std::optional<std::uint32_t> p = BrushPixel(*d, *c);
    if (!p) return TRUE;
    pattern = *p;
  }
  FillSurfaceRect(*d, *c, ToSurface(*c, x, y, x + width, y + height), *op, pattern);
  return TRUE;
}
