// Surface: a rectangle of pixels that GDI draws into and backends show. It knows nothing of windows.
// Colour surfaces hold 0x00RRGGBB per pixel; monochrome ones (bitmaps made for a memory DC's
// default 1 x 1 bitmap, or CreateBitmap with 1 bit) hold 0x000000 or 0xFFFFFF only.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/core/object.h"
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

// A source may mark the pixels it gives with this bit above their colour (the X11 desktop does):
// the mark goes with a pixel through copies and through draws that leave it as it was (an AND with
// white, an OR or XOR with black), so it tells a pixel that is still the desktop's from one drawn
// in the same colour. A backend that shows each pixel as a block of device pixels shows the
// desktop's own device pixels for a marked one. Whoever compares colours masks it off.
constexpr std::uint32_t kFromSource = 0x01000000u;

// A surface is a bitmap's plain rows (Flat) or, for a large picture such as the screen's, a sparse
// store over a background: in bands of 16 rows, each storing pixels only for the columns something
// drew on or read, in a few runs of columns (in steps of 64), side by side in each of its rows; the
// rest of a band is one colour or still the source's picture and costs no memory. A screen-sized
// surface thus costs about what was drawn on it, even where that lies at both edges at once (a
// sprite wrapping round), and parts that become the source's picture again give their memory back
// (ReleaseClean). Whoever draws walks either kind the same way, through ForEachSpan or RowSpan.
class Surface {
public:
  struct Uninitialized {};
  enum class Kind : std::uint8_t { Stored, Solid, Source };

  Surface() = default;
  Surface(int width, int height, bool mono = false, std::uint32_t fill = 0) { Shape(width, height, mono, fill); }
  // The pixels are undefined until written (they read as 0).
  Surface(int width, int height, bool mono, Uninitialized) { Shape(width, height, mono, 0); }
  // A bitmap's picture: plain rows, every pixel stored from the start, `Width()` pixels from one row
  // to the next (one span). Pictures past 256 x 256 pixels are kept sparse like the screen's.
  struct Flat {};
  Surface(int width, int height, bool mono, std::uint32_t fill, Flat) { Shape(width, height, mono, fill, true); }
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
  Surface(Surface&& o) noexcept
      : width_(std::exchange(o.width_, 0)), height_(std::exchange(o.height_, 0)), mono_(o.mono_), flat_(o.flat_),
        shift_(std::exchange(o.shift_, kShift)), bands_(std::move(o.bands_)), activeLo_(std::exchange(o.activeLo_, 0)),
        activeHi_(std::exchange(o.activeHi_, 0)), source_(std::move(o.source_)), sourceDx_(o.sourceDx_),
        sourceDy_(o.sourceDy_) {
    o.bands_.clear();
  }
  Surface& operator=(Surface&& o) noexcept;
  ~Surface() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Mono() const { return mono_; }
  Rect Bounds() const { return {0, 0, width_, height_}; }

  // Row y's pixels from column `left` to `right` (not past it). Columns must lie on the surface.
  // Callers may write the band's other rows through it too.
  std::uint32_t* RowSpan(int y, int left, int right) { return Write(y, left, right); }
  const std::uint32_t* RowSpan(int y, int left, int right) const {
    Band& b = bands_[static_cast<std::size_t>(y >> shift_)];
    int i = b.Within(left, right);
    if (i < 0) i = Extend(b, y >> shift_, left, right);
    return b.At(y & Mask(), i, left);
  }
  std::uint32_t* Row(int y) { return RowSpan(y, 0, width_); }
  const std::uint32_t* Row(int y) const { return RowSpan(y, 0, width_); }
  // Calls fn(top, rows, pixels, stride) for each run of evenly spaced rows of `r` (clipped): the
  // rows top to top + rows - 1, columns r.left to r.right, the first at `pixels`, each `stride`
  // pixels after the one above. A flat picture is one run; a sparse one a few.
  template <class Fn>
  void ForEachSpan(Rect r, Fn fn) {
    r = r.Intersect(Bounds());
    for (int y = r.top; y < r.bottom;) {
      const int rows = std::min(SpanRows(y), r.bottom - y);
      std::uint32_t* p = RowSpan(y, r.left, r.right);
      fn(y, rows, p, Stride(y));
      y += rows;
    }
  }
  template <class Fn>
  void ForEachSpan(Rect r, Fn fn) const {
    r = r.Intersect(Bounds());
    for (int y = r.top; y < r.bottom;) {
      const int rows = std::min(SpanRows(y), r.bottom - y);
      const std::uint32_t* p = RowSpan(y, r.left, r.right);
      fn(y, rows, p, Stride(y));
      y += rows;
    }
  }
  std::uint32_t At(int x, int y) const { return *RowSpan(y, x, x + 1); }
  void Set(int x, int y, std::uint32_t rgb) { *RowSpan(y, x, x + 1) = rgb; }

  // Copies `src` (in src's pixels) to (x, y), clipped to both surfaces. What is one colour or the
  // source's picture in src stays so without memory where it can. `changed`: a box round the
  // pixels it changed (where both hold their pixels; elsewhere all it covers counts).
  void CopyFrom(const Surface& src, Rect srcRect, int x, int y, Rect* changed = nullptr);
  void Fill(Rect r, std::uint32_t rgb);
  bool operator==(const Surface& o) const;

  // The parts of `r` (clipped): for each, its kind, its pixels when stored (the pixel at the part's
  // top-left corner, rows `stride` pixels apart), its colour when solid.
  struct Part {
    Rect rect;
    Kind kind;
    const std::uint32_t* pixels;
    std::size_t stride;
    std::uint32_t fill;
  };
  using PartList = std::vector<Part, PieceAllocator<Part>>; // pieces: a tick's few make no allocation
  PartList Parts(Rect r) const;
  const PixelSource* Source() const { return source_.get(); }
  int SourceDx() const { return sourceDx_; }
  int SourceDy() const { return sourceDy_; }
  // Pixels stored only because they were read go back. Stored pixels written before the last call but
  // not since, that equal the source's picture again,
  // give their memory back (columns at the edges of a band's extent, or the whole band); pixels still
  // being drawn on are left alone, and a band that differs is not compared again until it is
  // written. Returns the bytes freed.
  std::size_t ReleaseClean();
  std::size_t StoredBytes() const;

  // The runs of columns a band of row y holds, left to right (for tests and benchmarks).
  std::vector<Rect> StoredRuns(int y) const;
  // The pixel memory of every surface together, now and at most since the last reset (benchmarks).
  static std::size_t AllStoredBytes();
  static std::size_t PeakStoredBytes();
  static void ResetPeakStoredBytes();

private:
  static constexpr int kShift = 4, kStep = 64, kRuns = 4;
  // The largest flat picture.
  static constexpr int kMostFlatRows = 256, kMostFlatPixels = 256 * 256;
  struct Run {
    int x0 = 0, x1 = 0; // columns [x0, x1)
    int at = 0;         // where they start in each of the band's rows
  };
  // A band's few runs while they are worked out: pieces, not the C library's (platform/core/object.h).
  using Runs = std::vector<Run, PieceAllocator<Run>>;
  // A band's pixel memory, counted for AllStoredBytes.
  class Pixels {
  public:
    Pixels() = default;
    // Room for `room` pixels at least (n, or more to serve a band's later sizes too).
    explicit Pixels(std::size_t n, std::size_t room = 0) : n_(n) {
      p_ = Take(std::max(n, room), room_);
      Count(static_cast<long>(n));
    }
    Pixels(Pixels&& o) noexcept
        : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)), room_(std::exchange(o.room_, 0)) {}
    Pixels& operator=(Pixels&& o) noexcept {
      if (this != &o) {
        Release();
        p_ = std::exchange(o.p_, nullptr);
        n_ = std::exchange(o.n_, 0);
        room_ = std::exchange(o.room_, 0);
      }
      return *this;
    }
    ~Pixels() { Release(); }
    void reset() { *this = Pixels(); }
    std::uint32_t* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    static void Count(long pixels);
    // Memory for n pixels (room for `room`): a band's given back lately, else new.
    static std::uint32_t* Take(std::size_t n, std::size_t& room);

  public:
    // The room a band of n pixels asks for: one of a few sizes, so that a band grown or trimmed by a
    // step finds memory given back by another.
    static std::size_t BandRoom(std::size_t n);

  private:
    static void Give(std::uint32_t* p, std::size_t room) noexcept;
    void Release() noexcept {
      Count(-static_cast<long>(std::exchange(n_, 0)));
      Give(std::exchange(p_, nullptr), std::exchange(room_, 0));
    }
    std::uint32_t* p_ = nullptr;
    std::size_t n_ = 0, room_ = 0;
  };
  struct Band {
    Pixels pixels; // each row: the runs' columns side by side
    Run runs[kRuns];
    int count = 0, stride = 0; // runs (sorted, apart), and the columns they hold together
    Kind kind = Kind::Solid;   // outside the runs: one colour or the source's picture
    std::uint32_t fill = 0;
    bool drawn = false;   // pixels written since they were taken: else they are only a copy
    bool written = false; // since the last ReleaseClean
    bool quiet = false;   // written before the last ReleaseClean: compare at the next if not again
    bool checked = false; // compared with the source and found different
    // Columns written since the last ReleaseClean, and in the round before; stored columns outside
    // both may be the source's picture again (a sprite walked on, or wrapped).
    int wx0 = INT32_MAX, wx1 = -1, px0 = INT32_MAX, px1 = -1;
    int triedX0 = -1, triedX1 = -1; // the columns kept when the far runs last differed from the source
    std::size_t Stride() const { return static_cast<std::size_t>(stride); }
    bool Holds(int left, int right) const {
      for (int i = 0; i < count; ++i)
        if (left < runs[i].x1 && right > runs[i].x0) return true;
      return false;
    }
    int Within(int left, int right) const {
      for (int i = 0; i < count; ++i)
        if (runs[i].x0 <= left && right <= runs[i].x1) return i;
      return -1;
    }
    std::uint32_t* At(int row, int run, int x) const {
      return pixels.get() + static_cast<std::size_t>(row) * Stride() + runs[run].at + (x - runs[run].x0);
    }
  };
  void Shape(int width, int height, bool mono, std::uint32_t fill, bool flat = false);
  std::uint32_t* Write(int y, int left, int right) {
    Band& b = bands_[static_cast<std::size_t>(y >> shift_)];
    int i = b.Within(left, right);
    if (i < 0) i = Extend(b, y >> shift_, left, right);
    b.written = b.drawn = true;
    b.checked = false;
    b.wx0 = std::min(b.wx0, left);
    b.wx1 = std::max(b.wx1, right);
    Touch(y >> shift_);
    return b.At(y & Mask(), i, left);
  }
  int Mask() const { return (1 << shift_) - 1; }
  // Rows from y on that share its stride; the stride, once RowSpan has given y's band its columns.
  int SpanRows(int y) const { return (1 << shift_) - (y & Mask()); }
  std::size_t Stride(int y) const { return bands_[static_cast<std::size_t>(y >> shift_)].Stride(); }
  int BandTop(int band) const { return band << shift_; }
  int BandRows(int band) const { return std::min(height_ - BandTop(band), 1 << shift_); }
  // Gives the band a run holding [left, right) (merged with those it touches); returns its index.
  int Extend(Band& b, int band, int left, int right) const;
  // Makes `want` (sorted, apart, at most kRuns) the band's runs: columns it stored keep their pixels,
  // new ones take the band's background.
  void Rebuild(Band& b, int band, Runs want) const;
  // Writes the source's pixels of `r` (in this surface's pixels) to out.
  void ReadSource(const Rect& r, std::uint32_t* out, std::size_t stride) const;
  // Writes the background pixels of `r` (inside one band, outside its runs) to out.
  void ReadBackground(const Band& b, const Rect& r, std::uint32_t* out, std::size_t stride) const;
  // Writes src's pixels of columns [left, right) of rows [top, bottom) (inside one of its bands) to
  // out, holding nothing new in src.
  void ReadRect(int left, int top, int right, int bottom, std::uint32_t* out, std::size_t stride) const;
  void Drop(Band& b, Kind kind, std::uint32_t fill) const {
    b.pixels.reset();
    b.count = b.stride = 0;
    b.drawn = false;
    b.kind = kind;
    b.fill = fill;
    b.checked = false;
  }
  // Rows [top, bottom) of the band, columns [left, right), become the background `kind`/`fill`
  // (from src, whose own background it is there, seen through (dx, dy)). Returns false when the
  // band's own background is another and is better left so (the caller then writes pixels).
  bool PutBackground(Band& b, int band, int top, int bottom, const Runs& segments, Kind kind, std::uint32_t fill,
                     const Surface& src, int dx, int dy);
  // ReleaseClean's work on one band.
  void ReleaseBand(Band& b, int band, std::vector<std::uint32_t>& picture, Runs& want, std::size_t& freed);
  // Gives back stored runs (or their edges) far from where the band is drawn that equal the source's
  // picture again.
  std::size_t TrimEdges(Band& b, int band, std::vector<std::uint32_t>& picture);

  int width_ = 0, height_ = 0;
  bool mono_ = false;
  bool flat_ = false; // plain rows, all stored: never sparse
  int shift_ = kShift; // rows of a band: 1 << shift_
  mutable std::vector<Band, PieceAllocator<Band>> bands_; // a bitmap's one band: a piece
  // The bands ReleaseClean must look at (stored, or written lately): [activeLo_, activeHi_).
  mutable int activeLo_ = 0, activeHi_ = 0;
  void Touch(int band) const {
    activeLo_ = activeLo_ < activeHi_ ? std::min(activeLo_, band) : band;
    activeHi_ = std::max(activeHi_, band + 1);
  }
  std::shared_ptr<const PixelSource> source_;
  int sourceDx_ = 0, sourceDy_ = 0;
};

} // namespace plat
