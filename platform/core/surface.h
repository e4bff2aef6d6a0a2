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

// Where a surface's pixels come from while it holds none of its own: a picture kept elsewhere (the
// desktop's, kept by the display server) that is read in pieces when needed.
class PixelSource {
public:
  virtual ~PixelSource() = default;
  // Writes the source's pixels of `r` to `out`, `stride` pixels from one row to the next.
  virtual void Read(const Rect& r, std::uint32_t* out, std::size_t stride) const = 0;
};

// A surface is kept in bands of 16 rows. A band holds pixels only for the columns something drew
// on or read (its held extent, in steps of 64 columns); the rest of it is one colour or still the
// source's picture and costs no memory. A screen-sized surface thus costs about what was drawn on
// it, and parts that become the source's picture again give their memory back (ReleaseClean).
// RowSpan() gives a band the columns it asks for; Row() asks for the whole width.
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

  // Row y's pixels from column `left` to `right` (not past it). Columns must lie on the surface.
  std::uint32_t* RowSpan(int y, int left, int right) {
    Band& b = bands_[static_cast<std::size_t>(y >> kShift)];
    if (left < b.x0 || right > b.x1) Extend(b, y >> kShift, left, right);
    b.written = b.drawn = true;
    b.checked = false;
    return b.pixels.get() + static_cast<std::size_t>(y & kMask) * b.Stride() + (left - b.x0);
  }
  const std::uint32_t* RowSpan(int y, int left, int right) const {
    Band& b = bands_[static_cast<std::size_t>(y >> kShift)];
    if (left < b.x0 || right > b.x1) Extend(b, y >> kShift, left, right);
    return b.pixels.get() + static_cast<std::size_t>(y & kMask) * b.Stride() + (left - b.x0);
  }
  std::uint32_t* Row(int y) { return RowSpan(y, 0, width_); }
  const std::uint32_t* Row(int y) const { return RowSpan(y, 0, width_); }
  // Rows that share row y's band (and so its stride), counting from y downwards or upwards.
  int BandRun(int y, bool upwards) const { return upwards ? (y & kMask) + 1 : (1 << kShift) - (y & kMask); }
  // Pixels from one row of y's band to the next; valid once RowSpan has given that band its columns.
  std::size_t BandStride(int y) const { return bands_[static_cast<std::size_t>(y >> kShift)].Stride(); }
  std::uint32_t At(int x, int y) const { return *RowSpan(y, x, x + 1); }
  void Set(int x, int y, std::uint32_t rgb) { *RowSpan(y, x, x + 1) = rgb; }

  // Copies `src` (in src's pixels) to (x, y), clipped to both surfaces. What is one colour or the
  // source's picture in src stays so without memory where it can.
  void CopyFrom(const Surface& src, Rect srcRect, int x, int y);
  void Fill(Rect r, std::uint32_t rgb);
  bool operator==(const Surface& o) const;

  // The parts of `r` (clipped): for each, its kind, its pixels when held (the pixel at the part's
  // top-left corner, rows `stride` pixels apart), its colour when solid.
  struct Part {
    Rect rect;
    Kind kind;
    const std::uint32_t* pixels;
    std::size_t stride;
    std::uint32_t fill;
  };
  std::vector<Part> Parts(Rect r) const;
  const PixelSource* Source() const { return source_.get(); }
  int SourceDx() const { return sourceDx_; }
  int SourceDy() const { return sourceDy_; }
  // Pixels held only because they were read go back. Held pixels written before the last call but
  // not since, that equal the source's picture again,
  // give their memory back (columns at the edges of a band's extent, or the whole band); pixels still
  // being drawn on are left alone, and a band that differs is not compared again until it is
  // written. Returns the bytes freed.
  std::size_t ReleaseClean();
  std::size_t HeldBytes() const;

private:
  static constexpr int kShift = 4, kMask = (1 << kShift) - 1, kStep = 64;
  struct Band {
    std::unique_ptr<std::uint32_t[]> pixels; // columns [x0, x1) of the band's rows
    int x0 = 0, x1 = 0;
    Kind kind = Kind::Solid; // outside [x0, x1): one colour or the source's picture
    std::uint32_t fill = 0;
    bool drawn = false;   // pixels written since they were taken: else they are only a copy
    bool written = false; // since the last ReleaseClean
    bool quiet = false;   // written before the last ReleaseClean: compare at the next if not again
    bool checked = false; // compared with the source and found different
    std::size_t Stride() const { return static_cast<std::size_t>(x1 - x0); }
    bool Holds(int left, int right) const { return left < x1 && right > x0; }
  };
  void Shape(int width, int height, bool mono, std::uint32_t fill);
  int BandTop(int band) const { return band << kShift; }
  int BandRows(int band) const { return std::min(height_ - BandTop(band), 1 << kShift); }
  void Extend(Band& b, int band, int left, int right) const;
  // Writes the unheld pixels of `r` (inside one band, outside its extent) to out.
  void ReadUnheld(const Band& b, const Rect& r, std::uint32_t* out, std::size_t stride) const;
  void Drop(Band& b, Kind kind, std::uint32_t fill) const {
    b.pixels.reset();
    b.x0 = b.x1 = 0;
    b.drawn = false;
    b.kind = kind;
    b.fill = fill;
    b.checked = false;
  }
  // Whether src's columns [left, right) of rows [top, bottom) are all unheld and of one kind.
  static bool Uniform(const Surface& src, int left, int top, int right, int bottom, Kind& kind, std::uint32_t& fill);

  int width_ = 0, height_ = 0;
  bool mono_ = false;
  mutable std::vector<Band> bands_;
  std::shared_ptr<const PixelSource> source_;
  int sourceDx_ = 0, sourceDy_ = 0;
};

} // namespace plat
