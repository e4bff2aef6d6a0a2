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
  if (op == RasterOp::PatCopy) { // one colour: whole bands of a large surface keep no pixels
    c.surface->Fill(r, pattern);
  } else {
    for (int y = r.top; y < r.bottom;) { // a band at a time: rows are contiguous within one
      const int rows = std::min(c.surface->BandRun(y, false), r.bottom - y);
      std::uint32_t* p = c.surface->RowSpan(y, r.left, r.right);
      ApplyRect(op, p, static_cast<std::ptrdiff_t>(c.surface->BandStride(y)), nullptr, 0, r.Width(), rows, pattern);
      y += rows;
    }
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
  const bool plainCopy = *op == RasterOp::Copy && !convert && !sameSurface;
  if (target.Empty()) return TRUE;
  // Rows run bottom-up when the source lies above the destination on the same surface.
  const bool upwards = sameSurface && dy < 0;
  // Row ty of the destination and its source row. On one surface both rows hold the columns of both
  // first: one may share the other's band, and growing it later would move the other's pixels.
  auto rows = [&](int ty) {
    if (sameSurface) {
      const int a = std::min(target.left, target.left + dx), b = std::max(target.right, target.right + dx);
      out.RowSpan(ty, a, b);
      out.RowSpan(ty + dy, a, b);
    }
    return std::pair<const std::uint32_t*, std::uint32_t*>(in.RowSpan(ty + dy, target.left + dx, target.right + dx),
                                                           out.RowSpan(ty, target.left, target.right));
  };
  if (plainCopy) {
    // The surfaces copy what is one colour or still the desktop's without holding it.
    out.CopyFrom(in, target.Offset(dx, dy), target.left, target.top);
    d->Damaged(target);
    return TRUE;
  }
  if (!convert && !(sameSurface && *op != RasterOp::Copy)) {
    // Straight from surface to surface: one pass over the rectangle, in the row order above.
    // Runs of rows that stay inside one band of each surface, where rows are evenly spaced.
    const std::ptrdiff_t step = upwards ? -1 : 1;
    for (int done = 0; done < target.Height();) {
      const int ty = upwards ? target.bottom - 1 - done : target.top + done;
      const int run = std::min({out.BandRun(ty, upwards), in.BandRun(ty + dy, upwards), target.Height() - done});
      auto [from, to] = rows(ty);
      ApplyRect(*op, to, step * static_cast<std::ptrdiff_t>(out.BandStride(ty)), from,
                step * static_cast<std::ptrdiff_t>(in.BandStride(ty + dy)), n, run, 0);
      done += run;
    }
    d->Damaged(target);
    return TRUE;
  }
  std::vector<std::uint32_t> row(static_cast<std::size_t>(n));

  const std::uint32_t textPx = PixelFromColorRef(d->state.textColor);
  const std::uint32_t bkPx = PixelFromColorRef(d->state.bkColor);
  const std::uint32_t srcBk = PixelFromColorRef(s->state.bkColor);

  for (int i = 0; i < target.Height(); ++i) {
    const int ty = upwards ? target.bottom - 1 - i : target.top + i;
    auto [from, to] = rows(ty);
    if (convert) {
      if (in.Mono()) // 0 bits take the text colour, 1 bits the background colour
        for (int k = 0; k < n; ++k) row[static_cast<std::size_t>(k)] = from[k] ? bkPx : textPx;
      else // the source's background colour becomes white, everything else black
        for (int k = 0; k < n; ++k)
          row[static_cast<std::size_t>(k)] = (from[k] & kPixelMask) == srcBk ? kWhite : kBlack;
      from = row.data();
    } else {
      std::copy_n(from, n, row.data());
      from = row.data();
    }
    ApplyRow(*op, to, from, n, 0);
  }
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
