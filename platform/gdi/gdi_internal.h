// Helpers shared by the GDI layer's files (not for other layers).
#pragma once

#include <initializer_list>
#include <string>

#include "platform/core/object.h"
#include "platform/gdi/device_context.h"
#include "platform/win16.h"

namespace plat {

// A new bitmap of the given format; 0 x anything gives the 1 x 1 monochrome one; 0 when refused.
HBITMAP MakeBitmap(int width, int height, bool mono);

// Traces a call whose text is `count` characters, not necessarily zero-terminated.
inline void TraceText(const char* call, std::initializer_list<long long> args, const char* text, int count) {
  if (!g_traceOn) return;
  std::string copy = text && count > 0 ? std::string(text, static_cast<std::size_t>(count)) : std::string();
  TraceRecord(call, args, copy.c_str());
}

// Calls the DC's damage callback with `r` (surface pixels) clipped to the canvas.
inline void Report(DeviceContext& dc, const Canvas& c, const Rect& r) { dc.Damaged(r.Intersect(c.clip)); }

// A DC rectangle in surface pixels.
inline Rect ToSurface(const Canvas& c, int left, int top, int right, int bottom) {
  return Rect{left + c.originX, top + c.originY, right + c.originX, bottom + c.originY};
}

} // namespace plat

#include "platform/gdi/raster_op.h"

namespace plat {

// Applies a raster op that takes no source to `r` (surface pixels, clipped here) with `pattern`
// as the pattern pixel, and reports the damage.
void FillSurfaceRect(DeviceContext& dc, const Canvas& c, Rect r, RasterOp op, std::uint32_t pattern);

// The pattern pixel of the DC's brush on its canvas, or none for the hollow brush.
std::optional<std::uint32_t> BrushPixel(DeviceContext& dc, const Canvas& c);

} // namespace plat
