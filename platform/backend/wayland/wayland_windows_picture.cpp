// The windows' pictures on Wayland: shared-memory buffers at the window's scale, each told what
// changed since it last went up.
#include <algorithm>
#include <cstring>

#include "platform/backend/wayland/wayland_windows_internal.h"

namespace plat::wl {

// Brings one free buffer up to date and commits it. A buffer last drawn some frames ago lacks what
// changed since, so its own stale list is drawn along with this call's dirty rectangles, always
// from the current picture.
void WindowsBackend::PresentTopLevel(std::uint16_t window, const Surface& picture, const std::vector<Rect>& dirty) {
  Win* w = Find(window);
  if (lost_ || !w || !w->surface || !w->configured) return; // (the whole picture follows the configure)
  const int s = w->scale;
  const int width = picture.Width() * s, height = picture.Height() * s;
  if (width <= 0 || height <= 0) return;
  // Pictures of another size are of no more use.
  std::erase_if(w->buffers, [&](const WinBuffer& b) {
    // A busy buffer stays even at the wrong size; a later call drops it once it is free.
    return !b.shm->busy && (b.shm->width != width || b.shm->height != height);
  });
  WinBuffer* target = nullptr;
  for (WinBuffer& b : w->buffers)
    if (!b.shm->busy && b.shm->width == width && b.shm->height == height) target = &b;
  if (!target) {
    std::unique_ptr<ShmBuffer> made = MakeShmBuffer(shm_, width, height, WL_SHM_FORMAT_XRGB8888, true);
    if (!made) return;
    // A new buffer holds nothing yet, so all of it starts out stale, however small the dirty part
    // is.
    w->buffers.push_back(WinBuffer{std::move(made), {picture.Bounds()}});
    target = &w->buffers.back();
  }
  const bool whole = !w->shown || w->shownW != width || w->shownH != height;
  std::vector<Rect> draw = target->stale;
  if (whole) draw.assign(1, picture.Bounds());
  else
    draw.insert(draw.end(), dirty.begin(), dirty.end());
  std::uint32_t* px = target->shm->pixels;
  const std::size_t stride = static_cast<std::size_t>(width);
  for (Rect r : draw) {
    r = r.Intersect(picture.Bounds());
    for (int y = r.top; y < r.bottom; ++y) {
      const std::uint32_t* in = picture.Row(y);
      // At scale 2, picture pixel (5, 3) fills columns 10 and 11 of buffer row 6, and the copy
      // below repeats them in row 7.
      std::uint32_t* row = px + static_cast<std::size_t>(y * s) * stride;
      if (s == 1) {
        for (int x = r.left; x < r.right; ++x) row[x] = in[x] & 0xFFFFFF;
        continue;
      }
      for (int x = r.left; x < r.right; ++x) std::fill_n(row + x * s, s, in[x] & 0xFFFFFF);
      for (int j = 1; j < s; ++j)
        std::memcpy(row + static_cast<std::size_t>(j) * stride + r.left * s, row + r.left * s,
                    static_cast<std::size_t>(r.Width() * s) * 4);
    }
  }
  target->stale.clear();
  // The other pictures miss what changed here, to be drawn when they are used again.
  for (WinBuffer& b : w->buffers) {
    if (&b == target) continue;
    b.stale.insert(b.stale.end(), dirty.begin(), dirty.end());
    // Past 16 rectangles one that encloses them all takes their place: more to redraw, but the
    // list stays short.
    if (b.stale.size() > 16) {
      Rect all;
      for (const Rect& r : b.stale) all = all.Empty() ? r : all.Union(r);
      b.stale.assign(1, all);
    }
  }
  if (compositorVersion_ >= 3) wl_surface_set_buffer_scale(w->surface, s);
  wl_surface_attach(w->surface, target->shm->buffer, 0, 0);
  // Only this call's changes are damage: the stale parts caught up above are already on screen
  // from another buffer.
  for (const Rect& r : whole ? std::vector<Rect>{picture.Bounds()} : dirty) {
    const Rect d = r.Intersect(picture.Bounds());
    if (d.Empty()) continue;
    // Version 4 takes damage in buffer pixels; the older request counts in surface units, hence
    // unscaled.
    if (compositorVersion_ >= 4)
      wl_surface_damage_buffer(w->surface, d.left * s, d.top * s, d.Width() * s, d.Height() * s);
    else
      wl_surface_damage(w->surface, d.left, d.top, d.Width(), d.Height());
  }
  target->shm->busy = true;
  // Scale, buffer and damage take effect together here.
  wl_surface_commit(w->surface);
  w->shown = true;
  w->shownW = width;
  w->shownH = height;
  wl_display_flush(display_);
}

} // namespace plat::wl
