#include "platform/gdi/device_context.h"

#include "platform/gdi/font_face.h"
#include "platform/gdi/objects.h"

namespace plat {

DeviceContext::~DeviceContext() {
  if (Bitmap* b = Find<Bitmap>(state.bitmap); b && b->selectedInto == handle) b->selectedInto = 0;
  if (Palette* p = Find<Palette>(state.palette)) --p->selections;
  if (defaultBitmap) RemoveObject(defaultBitmap);
}

std::optional<Canvas> DeviceContext::GetCanvas() {
  Canvas c;
  if (target_) {
    c.surface = target_;
    c.originX = originX_;
    c.originY = originY_;
    c.readable = targetClip_.Intersect(target_->Bounds());
  } else {
    Bitmap* b = Find<Bitmap>(state.bitmap);
    if (!b) return std::nullopt;
    c.surface = &b->surface;
    c.readable = b->surface.Bounds();
  }
  c.clip = c.readable;
  if (state.userClip) c.clip = c.clip.Intersect(state.userClip->Offset(c.originX, c.originY));
  return c;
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
