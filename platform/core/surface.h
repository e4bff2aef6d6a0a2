// Surface: a rectangle of pixels that GDI draws into and backends show. It knows nothing of windows.
// Colour surfaces hold 0x00RRGGBB per pixel; monochrome ones (bitmaps made for a memory DC's
// default 1 x 1 bitmap, or CreateBitmap with 1 bit) hold 0x000000 or 0xFFFFFF only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/core/rect.h"

namespace plat {

// Leaves new pixels as they come instead of zeroing them, for buffers whose every pixel is written
// before it is read (a bitmap's pixels are undefined until the first copy into it).
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) {}
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

class Surface {
public:
  struct Uninitialized {};
  Surface() = default;
  Surface(int width, int height, bool mono = false, std::uint32_t fill = 0)
      : width_(width), height_(height), mono_(mono), pixels_(Count(width, height), fill) {}
  Surface(int width, int height, bool mono, Uninitialized) : width_(width), height_(height), mono_(mono) {
    pixels_.resize(Count(width, height));
  }

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Mono() const { return mono_; }
  Rect Bounds() const { return {0, 0, width_, height_}; }

  std::uint32_t* Row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_); }
  const std::uint32_t* Row(int y) const {
    return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
  }
  std::uint32_t At(int x, int y) const { return Row(y)[x]; }
  void Set(int x, int y, std::uint32_t rgb) { Row(y)[x] = rgb; }
  std::uint32_t* Data() { return pixels_.data(); }
  const std::uint32_t* Data() const { return pixels_.data(); }

  // Copies `src` (in src's pixels) to (x, y), clipped to both surfaces.
  void CopyFrom(const Surface& src, Rect srcRect, int x, int y) {
    srcRect = srcRect.Intersect(src.Bounds());
    Rect dst = Rect{x, y, x + srcRect.Width(), y + srcRect.Height()}.Intersect(Bounds());
    if (dst.Empty()) return;
    int sx = srcRect.left + (dst.left - x), sy = srcRect.top + (dst.top - y);
    for (int row = 0; row < dst.Height(); ++row)
      std::copy_n(src.Row(sy + row) + sx, dst.Width(), Row(dst.top + row) + dst.left);
  }
  void Fill(Rect r, std::uint32_t rgb) {
    r = r.Intersect(Bounds());
    for (int y = r.top; y < r.bottom; ++y) std::fill_n(Row(y) + r.left, r.Width(), rgb);
  }
  bool operator==(const Surface&) const = default;

private:
  static std::size_t Count(int width, int height) {
    return static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
  }
  int width_ = 0, height_ = 0;
  bool mono_ = false;
  std::vector<std::uint32_t, UninitializedAllocator<std::uint32_t>> pixels_;
};

} // namespace plat
