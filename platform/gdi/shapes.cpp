// Lines, rectangles and single pixels, and USER's rectangle drawing (FillRect, FrameRect,
// InvertRect, DrawFocusRect).
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/gdi/color.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/objects.h"

namespace plat {

namespace {

// Plots pixels for one drawing call with the pen's dot pattern, and tracks what changed.
class PenPlotter {
public:
  // Pen and background are read once here, so they hold for the whole call. Without a pen the line
  // is solid in colour 0.
  PenPlotter(DeviceContext& dc, Canvas& c) : dc_(dc), c_(c) {
    Pen* pen = dc.CurrentPen();
    style_ = pen ? pen->style : PS_SOLID;
    ink_ = PixelFor(pen ? pen->color : 0, c.Mono());
    gap_ = PixelFor(dc.state.bkColor, c.Mono());
    opaqueGaps_ = dc.state.bkMode == OPAQUE;
  }
  // Reports the union of all changed pixels once, when the plotter goes out of scope; the DC and
  // canvas must outlive it.
  ~PenPlotter() { dc_.Damaged(changed_); }
  bool Null() const { return style_ == PS_NULL; }

  // The next pixel along the line, in DC coordinates.
  void Plot(int x, int y) {
    // Steps 0-2 are ink, 3-5 gap, and 6 is ink again. The step also advances for gaps and clipped
    // pixels, so clipping does not shift the pattern.
    bool on = style_ != PS_DOT || (step_ % 6) < 3; // dots of three pixels, three apart
    ++step_;
    // In a transparent background mode the gaps leave the surface untouched.
    if (!on && !opaqueGaps_) return;
    int sx = x + c_.originX, sy = y + c_.originY;
    if (!c_.clip.Contains(sx, sy)) return;
    c_.surface->Set(sx, sy, on ? ink_ : gap_);
    changed_ = changed_.Union(Rect{sx, sy, sx + 1, sy + 1});
  }

private:
  DeviceContext& dc_;
  Canvas& c_;
  short style_;
  std::uint32_t ink_, gap_;
  bool opaqueGaps_;
  int step_ = 0;
  Rect changed_;
};

// Bresenham from (x0, y0) towards (x1, y1), the end point excluded.
void Line(PenPlotter& p, int x0, int y0, int x1, int y1) {
  // dy is kept negative, so err balances both axes. From (0, 0) to (3, 1), err starts at 3 - 1 = 2
  // and the pixels are (0, 0), (1, 0) and (2, 1).
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  // A line whose ends coincide plots nothing.
  while (x0 != x1 || y0 != y1) {
    p.Plot(x0, y0);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

} // namespace

} // namespace plat

using namespace plat;

DWORD MoveTo(HDC dc, short x, short y) {
  Trace("MoveTo", {dc, x, y});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d) return 0;
  // The old position is returned packed, x in the low word and y in the high word.
  POINT old = std::exchange(d->state.position, POINT{x, y});
  return static_cast<DWORD>(MAKELONG(old.x, old.y));
}

BOOL LineTo(HDC dc, short x, short y) {
  Trace("LineTo", {dc, x, y});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d) return FALSE;
  std::optional<Canvas> c = d->GetCanvas();
  if (!c) return FALSE;
  // The position moves even when a null pen draws nothing, but stays put when there is no canvas.
  POINT from = std::exchange(d->state.position, POINT{x, y});
  PenPlotter p(*d, *c);
  if (!p.Null()) Line(p, from.x, from.y, x, y);
  return TRUE;
}

BOOL Rectangle(HDC dc, short left, short top, short right, short bottom) {
  Trace("Rectangle", {dc, left, top, right, bottom});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d) return FALSE;
  std::optional<Canvas> c = d->GetCanvas();
  if (!c) return FALSE;
  // Corners may come in either order.
  int l = std::min(left, right), r = std::max(left, right), t = std::min(top, bottom), b = std::max(top, bottom);
  if (r - l < 1 || b - t < 1) return TRUE;
  PenPlotter p(*d, *c);
  // Right and bottom are exclusive. For 0..10 the border lies on 0 and 9 and the fill covers 1..8;
  // with a null pen the fill covers 0..8, one short of the far edge.
  Rect fill = p.Null() ? Rect{l, t, r - 1, b - 1} : Rect{l + 1, t + 1, r - 1, b - 1};
  if (std::optional<std::uint32_t> px = BrushPixel(*d, *c))
    FillSurfaceRect(*d, *c, fill.Offset(c->originX, c->originY), RasterOp::PatCopy, *px);
  if (!p.Null()) {
    // Clockwise round the border, each pixel once.
    if (r - l == 1 || b - t == 1) {
      // One pixel wide or high, the tour below would go out and back over the same pixels. A
      // single line is drawn instead, plus the end point that Line leaves out; for 1 x 1 only that
      // point is drawn.
      Line(p, l, t, r - 1, b - 1);
      p.Plot(r - 1, b - 1);
    } else {
      // Each side omits its last corner, which the next side plots first. One plotter serves all
      // four, so the dots run on round the corners.
      Line(p, l, t, r - 1, t);
      Line(p, r - 1, t, r - 1, b - 1);
      Line(p, r - 1, b - 1, l, b - 1);
      Line(p, l, b - 1, l, t);
    }
  }
  return TRUE;
}

COLORREF SetPixel(HDC dc, short x, short y, COLORREF color) {
  Trace("SetPixel", {dc, x, y, static_cast<long long>(color)});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d) return CLR_INVALID;
  std::optional<Canvas> c = d->GetCanvas();
  if (!c) return CLR_INVALID;
  int sx = x + c->originX, sy = y + c->originY;
  // A clipped pixel gives CLR_INVALID and changes nothing.
  if (!c->clip.Contains(sx, sy)) return CLR_INVALID;
  std::uint32_t px = PixelFor(color, c->Mono());
  c->surface->Set(sx, sy, px);
  d->Damaged(Rect{sx, sy, sx + 1, sy + 1});
  // Made from the pixel stored, not the colour asked for, so the caller sees any change made by
  // the conversion to the surface's format.
  return ColorRefFromPixel(px);
}

COLORREF GetPixel(HDC dc, short x, short y) {
  Trace("GetPixel", {dc, x, y});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d) return CLR_INVALID;
  std::optional<Canvas> c = d->GetCanvas();
  if (!c) return CLR_INVALID;
  int sx = x + c->originX, sy = y + c->originY;
  if (!c->clip.Contains(sx, sy)) return CLR_INVALID;
  return ColorRefFromPixel(c->surface->At(sx, sy));
}

short FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Trace("FillRect", {dc, brush});
  DeviceContext* d = Find<DeviceContext>(dc);
  Brush* b = Find<Brush>(brush);
  if (!d || !b || !rect) return 0;
  std::optional<Canvas> c = d->GetCanvas();
  if (!c) return 0;
  // A hollow brush paints nothing, yet the call still succeeds.
  if (!b->hollow)
    FillSurfaceRect(*d, *c, ToSurface(*c, rect->left, rect->top, rect->right, rect->bottom), RasterOp::PatCopy,
                    PixelFor(b->color, c->Mono()));
  return 1;
}

short FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Trace("FrameRect", {dc, brush});
  DeviceContext* d = Find<DeviceContext>(dc);
  Brush* b = Find<Brush>(brush);
  if (!d || !b || !rect) return 0;
  std::optional<Canvas> c = d->GetCanvas();
  if (!c) return 0;
  Rect r = ToSurface(*c, rect->left, rect->top, rect->right, rect->bottom);
  // Emptiness must be ruled out first: with left and right both 5, the left strip would still be
  // 5..6 and be painted.
  if (b->hollow || r.Empty()) return 1;
  std::uint32_t px = PixelFor(b->color, c->Mono());
  // The four strips overlap at the corners, which does no harm because each writes the same pixel
  // value.
  FillSurfaceRect(*d, *c, Rect{r.left, r.top, r.right, r.top + 1}, RasterOp::PatCopy, px);
  FillSurfaceRect(*d, *c, Rect{r.left, r.bottom - 1, r.right, r.bottom}, RasterOp::PatCopy, px);
  FillSurfaceRect(*d, *c, Rect{r.left, r.top, r.left + 1, r.bottom}, RasterOp::PatCopy, px);
  FillSurfaceRect(*d, *c, Rect{r.right - 1, r.top, r.right, r.bottom}, RasterOp::PatCopy, px);
  return 1;
}

void InvertRect(HDC dc, const RECT* rect) {
  Trace("InvertRect", {dc});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d || !rect) return;
  // Inverting needs no brush, and a second call with the same rectangle and clip restores the
  // pixels.
  if (std::optional<Canvas> c = d->GetCanvas())
    FillSurfaceRect(*d, *c, ToSurface(*c, rect->left, rect->top, rect->right, rect->bottom), RasterOp::DstInvert, 0);
}

// Every other pixel of the border inverted, in a checkerboard fixed to the DC's origin, so a second
// call takes it away again.
void DrawFocusRect(HDC dc, const RECT* rect) {
  Trace("DrawFocusRect", {dc});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d || !rect) return;
  std::optional<Canvas> c = d->GetCanvas();
  if (!c) return;
  const int l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  if (r <= l || b <= t) return;
  Rect changed;
  auto flip = [&](int x, int y) {
    // Tested in DC coordinates, before the origin is added, so the same pixels are chosen wherever
    // the DC lies on its surface.
    if ((x + y) & 1) return;
    int sx = x + c->originX, sy = y + c->originY;
    if (!c->clip.Contains(sx, sy)) return;
    // The mask keeps the bits above the colour at zero after the complement.
    c->surface->Set(sx, sy, ~c->surface->At(sx, sy) & kPixelMask);
    changed = changed.Union(Rect{sx, sy, sx + 1, sy + 1});
  };
  for (int x = l; x < r; ++x) {
    flip(x, t);
    // In a rectangle one row high, top and bottom are the same row; flipping it twice would undo
    // it.
    if (b - 1 > t) flip(x, b - 1);
  }
  // The corners were flipped with the rows above, so the sides start one below the top and stop
  // one short of the bottom.
  for (int y = t + 1; y < b - 1; ++y) {
    flip(l, y);
    // The same guard for a rectangle one column wide.
    if (r - 1 > l) flip(r - 1, y);
  }
  // Reported once, with the bounds of the flipped pixels only.
  d->Damaged(changed);
}
