/*
 * Ends a DC's hold on its bitmap and palette, and finds the brush, pen and font for drawing,
 * falling back to a default when the selected handle no longer resolves.
 */
#include "platform/gdi/device_context.h"

#include "platform/gdi/font_face.h"
#include "platform/gdi/objects.h"

namespace plat {

DeviceContext::~DeviceContext() {
  // Its bitmap is selected nowhere, its palette once less.
  if (Bitmap* b = Find<Bitmap>(state.bitmap); b && b->selectedInto == handle) b->selectedInto = 0;
  if (Palette* p = Find<Palette>(state.palette)) --p->selections;
  // Set for memory DCs only; a surface DC leaves it 0.
  if (defaultBitmap) RemoveObject(defaultBitmap);
}

Brush* DeviceContext::CurrentBrush() {
  if (Brush* b = Find<Brush>(state.brush)) return b;
  return Find<Brush>(StockObject(WHITE_BRUSH));
}

Pen* DeviceContext::CurrentPen() {
  if (Pen* p = Find<Pen>(state.pen)) return p;
  return Find<Pen>(StockObject(BLACK_PEN));
}

FontFace& DeviceContext::CurrentFont() {
  if (Font* f = Find<Font>(state.font)) return f->Face();
  return FontFace::System();
}

} // namespace plat
