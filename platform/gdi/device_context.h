// DeviceContext: where drawing goes and with what. A memory DC draws into the bitmap selected into
// it (it starts with a 1 x 1 monochrome bitmap of its own); a surface DC draws into a Surface that
// USER owns, at an origin and clipped to a rectangle, and reports each change through a callback.
// The selected objects are held by handle and looked up on use; the stock defaults stand in for
// any that has gone.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/surface.h"
#include "platform/gdi/objects.h"
#include "platform/win16.h"

namespace plat {

class Brush;
class Pen;
class FontFace;

// What one drawing call works on: the pixels, where DC point (0,0) lies in them, and the clip in
// surface pixels (already limited to the surface).
struct Canvas {
  Surface* surface = nullptr;
  int originX = 0, originY = 0;
  Rect clip;     // drawing is limited to this
  Rect readable; // copies out of this DC read only from this
  bool Mono() const { return surface->Mono(); }
};

class DeviceContext : public Object {
public:
  static constexpr Kind kKind = Kind::DC;

  // The state that SaveDC keeps and RestoreDC brings back.
  struct State {
    HBITMAP bitmap = 0;
    HBRUSH brush = 0;
    HPEN pen = 0;
    HFONT font = 0;
    HPALETTE palette = 0;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    short bkMode = 2; // OPAQUE
    POINT position{0, 0};
    std::optional<Rect> userClip; // DC coordinates, from IntersectClipRect
  };

  // A memory DC (bitmap set by the caller) or a surface DC.
  DeviceContext() = default;
  DeviceContext(Surface* target, int originX, int originY, const Rect& clip, std::function<void(const Rect&)> damaged)
      : target_(target), originX_(originX), originY_(originY), targetClip_(clip), damaged_(std::move(damaged)) {}
  ~DeviceContext() override;

  bool IsMemory() const { return target_ == nullptr; }
  // The bitmap a memory DC draws into, if it still exists.
  Bitmap* SelectedBitmap() const { return target_ ? nullptr : Find<Bitmap>(state.bitmap); }
  // The pixels to draw on; none for a memory DC whose bitmap has gone. Every drawing call asks.
  std::optional<Canvas> GetCanvas() {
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
  // Tells the surface's owner what changed (surface pixels; clipped to the canvas by the caller).
  void Damaged(const Rect& r) const {
    if (!r.Empty() && damaged_) damaged_(r);
  }

  // Selected objects, falling back to the stock defaults for any that no longer exists.
  Brush* CurrentBrush();
  Pen* CurrentPen();
  FontFace& CurrentFont();

  State state;
  HBITMAP defaultBitmap = 0; // a memory DC's own 1 x 1 bitmap
  std::vector<State> saved;

private:
  Surface* target_ = nullptr;
  int originX_ = 0, originY_ = 0;
  Rect targetClip_;
  std::function<void(const Rect&)> damaged_;
};

} // namespace plat
