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

namespace plat {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  Rect Intersect(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    return r.Empty() ? Rect{} : r;
  }
  Rect Union(const Rect& o) const {
    if (Empty()) return o;
    if (o.Empty()) return *this;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
  }
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  bool operator==(const Rect&) const = default;
};

// Where a surface's pixels come from while it holds none of its own: a picture kept elsewhere (the
// desktop's, kept by the display server) that is read in pieces when needed.
class PixelSource {
public:
  virtual ~PixelSource() = default;
  // Writes the source's pixels of `r` to `out`, `stride` pixels from one row to the next.
  virtual void Read(const Rect& r, std::uint32_t* out, std::size_t stride) const = 0;
};

// A surface is kept in bands of whole rows, each about 64 KB. A band holds no memory while it is
// one colour or still the source's picture: a screen-sized surface costs only the rows something
// drew on, and rows that become the source's picture again can give their memory back
// (ReleaseClean). Row() gives a band its pixels when it is first used.
class Surface {
public:
  struct Uninitialized {};
  enum class Kind : std::uint8_t { Held, Solid, Source };

  Surface() = default;
  Surface(int width, int height, bool mono = false, std::uint32_t fill = 0) { Shape(width, height, mono, fill); }
  // The pixels are undefined until written (they read as 0).
  Surface(int width, int height, bool mono, Uninitialized) { Shape(width, height, mono, 0); }
  // The source's pixels, from (dx, dy) of the source on.
  static Surface FromSource(int width, int height, std::shared_ptr<const PixelSource> source, int dx = 0, int dy = 0) {
    Surface s(width, height);
    s.source_ = std::move(source);
    s.sourceDx_ = dx;
    s.sourceDy_ = dy;
    for (Band& b : s.bands_) b.kind = Kind::Source;
    return s;
  }
  Surface(const Surface& o) { *this = o; }
  Surface& operator=(const Surface& o);
  Surface(Surface&&) noexcept = default;
  Surface& operator=(Surface&&) noexcept = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Mono() const { return mono_; }
  Rect Bounds() const { return {0, 0, width_, height_}; }

  std::uint32_t* Row(int y) {
    Band& b = bands_[static_cast<std::size_t>(y >> shift_)];
    if (!b.pixels) Hold(b, y >> shift_);
    b.written = true;
    b.checked = false;
    return b.pixels.get() + static_cast<std::size_t>(y & mask_) * static_cast<std::size_t>(width_);
  }
  const std::uint32_t* Row(int y) const {
    Band& b = bands_[static_cast<std::size_t>(y >> shift_)];
    if (!b.pixels) Hold(b, y >> shift_);
    return b.pixels.get() + static_cast<std::size_t>(y & mask_) * static_cast<std::size_t>(width_);
  }
  std::uint32_t At(int x, int y) const { return Row(y)[x]; }
  void Set(int x, int y, std::uint32_t rgb) { Row(y)[x] = rgb; }

  // Copies `src` (in src's pixels) to (x, y), clipped to both surfaces. Whole bands that would only
  // take the same colour or the same source picture take it without memory.
  void CopyFrom(const Surface& src, Rect srcRect, int x, int y);
  void Fill(Rect r, std::uint32_t rgb);
  bool operator==(const Surface& o) const;

  // The parts of `r` (clipped) band by band: for each, its kind, its first row's pixels when held
  // (rows `Stride()` pixels apart), its colour when solid.
  struct Part {
    Rect rect;
    Kind kind;
    const std::uint32_t* pixels; // Held: the pixel at rect.left, rect.top
    std::uint32_t fill;          // Solid
  };
  std::vector<Part> Parts(Rect r) const;
  std::size_t Stride() const { return static_cast<std::size_t>(width_); }
  const PixelSource* Source() const { return source_.get(); }
  int SourceDx() const { return sourceDx_; }
  int SourceDy() const { return sourceDy_; }
  // Bands written to before the last call but not since, that equal the source's picture again,
  // give their memory back (a band still being drawn on is left alone); a band that differs is not
  // compared again until it is written. Returns the bytes freed.
  std::size_t ReleaseClean();
  std::size_t HeldBytes() const;

private:
  struct Band {
    std::unique_ptr<std::uint32_t[]> pixels; // none: Solid or Source
    Kind kind = Kind::Solid;
    std::uint32_t fill = 0;
    bool written = false; // since the last ReleaseClean
    bool quiet = false;   // written before the last ReleaseClean: compare at the next if not again
    bool checked = false; // compared with the source and found different
  };
  void Shape(int width, int height, bool mono, std::uint32_t fill);
  int BandTop(int band) const { return band << shift_; }
  int BandRows(int band) const { return std::min(height_ - BandTop(band), 1 << shift_); }
  void Hold(Band& b, int band) const;
  void Drop(Band& b, Kind kind, std::uint32_t fill) const {
    b.pixels.reset();
    b.kind = kind;
    b.fill = fill;
    b.checked = false;
  }
  // Whether src's rows [top, bottom) are all one unheld kind; sets kind and fill.
  static bool Uniform(const Surface& src, int top, int bottom, Kind& kind, std::uint32_t& fill);

  int width_ = 0, height_ = 0;
  bool mono_ = false;
  int shift_ = 0, mask_ = 0;
  mutable std::vector<Band> bands_;
  std::shared_ptr<const PixelSource> source_;
  int sourceDx_ = 0, sourceDy_ = 0;
};

} // namespace plat
