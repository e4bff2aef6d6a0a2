#include "platform/gdi/surface.h"

#include <bit>
#include <cstring>

namespace plat {

namespace {
constexpr std::size_t kBandBytes = 64 * 1024;
} // namespace

void Surface::Shape(int width, int height, bool mono, std::uint32_t fill) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  mono_ = mono;
  const std::size_t rowBytes = static_cast<std::size_t>(std::max(width_, 1)) * 4;
  const std::size_t rows = std::max<std::size_t>(1, kBandBytes / rowBytes);
  shift_ = std::bit_width(rows) - 1; // whole powers of two: Row() divides by shifting
  mask_ = (1 << shift_) - 1;
  bands_.clear();
  if (width_ == 0 || height_ == 0) return;
  bands_.resize(static_cast<std::size_t>((height_ + mask_) >> shift_));
  for (Band& b : bands_) b.fill = fill;
}

Surface& Surface::operator=(const Surface& o) {
  if (this == &o) return *this;
  width_ = o.width_;
  height_ = o.height_;
  mono_ = o.mono_;
  shift_ = o.shift_;
  mask_ = o.mask_;
  source_ = o.source_;
  sourceDx_ = o.sourceDx_;
  sourceDy_ = o.sourceDy_;
  bands_.clear();
  bands_.resize(o.bands_.size());
  for (std::size_t i = 0; i < bands_.size(); ++i) {
    const Band& from = o.bands_[i];
    Band& to = bands_[i];
    to.kind = from.kind;
    to.fill = from.fill;
    to.written = from.written;
    if (from.pixels) {
      const std::size_t n = static_cast<std::size_t>(BandRows(static_cast<int>(i))) * static_cast<std::size_t>(width_);
      to.pixels.reset(new std::uint32_t[n]);
      std::memcpy(to.pixels.get(), from.pixels.get(), n * 4);
    }
  }
  return *this;
}

void Surface::Hold(Band& b, int band) const {
  const int rows = BandRows(band);
  const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(width_);
  b.pixels.reset(new std::uint32_t[n]);
  if (b.kind == Kind::Source && source_)
    source_->Read(Rect{sourceDx_, BandTop(band) + sourceDy_, sourceDx_ + width_, BandTop(band) + rows + sourceDy_},
                  b.pixels.get(), static_cast<std::size_t>(width_));
  else
    std::fill_n(b.pixels.get(), n, b.kind == Kind::Source ? 0u : b.fill);
  b.kind = Kind::Held;
}

bool Surface::Uniform(const Surface& src, int top, int bottom, Kind& kind, std::uint32_t& fill) {
  for (int band = top >> src.shift_; band <= (bottom - 1) >> src.shift_; ++band) {
    const Band& b = src.bands_[static_cast<std::size_t>(band)];
    if (b.pixels) return false;
    if (band == top >> src.shift_) {
      kind = b.kind;
      fill = b.fill;
    } else if (b.kind != kind || (kind == Kind::Solid && b.fill != fill)) {
      return false;
    }
  }
  return true;
}

void Surface::CopyFrom(const Surface& src, Rect srcRect, int x, int y) {
  srcRect = srcRect.Intersect(src.Bounds());
  Rect dst = Rect{x, y, x + srcRect.Width(), y + srcRect.Height()}.Intersect(Bounds());
  if (dst.Empty()) return;
  const int sx = srcRect.left + (dst.left - x), sy = srcRect.top + (dst.top - y);
  const int dx = sx - dst.left, dy = sy - dst.top; // source pixel = destination pixel + (dx, dy)
  const std::size_t bytes = static_cast<std::size_t>(dst.Width()) * 4;
  if (&src == this) { // rows run bottom-up when the source lies above
    for (int i = 0; i < dst.Height(); ++i) {
      const int row = dy < 0 ? dst.bottom - 1 - i : dst.top + i;
      std::memmove(Row(row) + dst.left, src.Row(row + dy) + sx, bytes);
    }
    return;
  }
  for (int band = dst.top >> shift_; band <= (dst.bottom - 1) >> shift_; ++band) {
    Band& b = bands_[static_cast<std::size_t>(band)];
    const int top = std::max(dst.top, BandTop(band)), bottom = std::min(dst.bottom, BandTop(band) + BandRows(band));
    Kind kind = Kind::Held;
    std::uint32_t fill = 0;
    if (Uniform(src, top + dy, bottom + dy, kind, fill)) {
      // The source's same picture at the same place, or one colour: nothing to hold.
      const bool sameSource = kind == Kind::Source && src.source_ &&
                              (!source_ || (source_ == src.source_ && sourceDx_ == src.sourceDx_ + dx &&
                                            sourceDy_ == src.sourceDy_ + dy));
      const bool whole = dst.left == 0 && dst.right == width_ && top == BandTop(band) &&
                         bottom == BandTop(band) + BandRows(band);
      if (!b.pixels && ((kind == Kind::Solid && b.kind == Kind::Solid && b.fill == fill) ||
                        (kind == Kind::Source && b.kind == Kind::Source && sameSource && source_)))
        continue;
      if (whole && (kind == Kind::Solid || sameSource)) {
        if (kind == Kind::Source && !source_) {
          source_ = src.source_;
          sourceDx_ = src.sourceDx_ + dx;
          sourceDy_ = src.sourceDy_ + dy;
        }
        Drop(b, kind, fill);
        b.written = true;
        continue;
      }
    }
    for (int row = top; row < bottom; ++row) std::memcpy(Row(row) + dst.left, src.Row(row + dy) + sx, bytes);
  }
}

void Surface::Fill(Rect r, std::uint32_t rgb) {
  r = r.Intersect(Bounds());
  if (r.Empty()) return;
  for (int band = r.top >> shift_; band <= (r.bottom - 1) >> shift_; ++band) {
    Band& b = bands_[static_cast<std::size_t>(band)];
    const int top = std::max(r.top, BandTop(band)), bottom = std::min(r.bottom, BandTop(band) + BandRows(band));
    if (r.left == 0 && r.right == width_ && top == BandTop(band) && bottom == BandTop(band) + BandRows(band)) {
      Drop(b, Kind::Solid, rgb);
      b.written = true;
      continue;
    }
    if (!b.pixels && b.kind == Kind::Solid && b.fill == rgb) continue;
    for (int y = top; y < bottom; ++y) std::fill_n(Row(y) + r.left, r.Width(), rgb);
  }
}

bool Surface::operator==(const Surface& o) const {
  if (width_ != o.width_ || height_ != o.height_ || mono_ != o.mono_) return false;
  for (int y = 0; y < height_; ++y)
    if (std::memcmp(Row(y), o.Row(y), static_cast<std::size_t>(width_) * 4) != 0) return false;
  return true;
}

std::vector<Surface::Part> Surface::Parts(Rect r) const {
  std::vector<Part> parts;
  r = r.Intersect(Bounds());
  if (r.Empty()) return parts;
  for (int band = r.top >> shift_; band <= (r.bottom - 1) >> shift_; ++band) {
    const Band& b = bands_[static_cast<std::size_t>(band)];
    const int top = std::max(r.top, BandTop(band)), bottom = std::min(r.bottom, BandTop(band) + BandRows(band));
    Kind kind = b.pixels ? Kind::Held : (b.kind == Kind::Source && !source_ ? Kind::Solid : b.kind);
    const std::uint32_t* px = b.pixels ? b.pixels.get() + static_cast<std::size_t>(top - BandTop(band)) * Stride() + r.left : nullptr;
    std::uint32_t fill = b.kind == Kind::Source ? 0 : b.fill;
    // Neighbouring bands of one kind (and colour) make one part.
    if (!parts.empty() && kind != Kind::Held && parts.back().kind == kind && parts.back().rect.bottom == top &&
        (kind != Kind::Solid || parts.back().fill == fill)) {
      parts.back().rect.bottom = bottom;
      continue;
    }
    parts.push_back(Part{Rect{r.left, top, r.right, bottom}, kind, px, fill});
  }
  return parts;
}

std::size_t Surface::ReleaseClean() {
  if (!source_) return 0;
  std::size_t freed = 0;
  std::vector<std::uint32_t> picture;
  for (std::size_t i = 0; i < bands_.size(); ++i) {
    Band& b = bands_[i];
    const bool look = b.pixels && b.quiet && !b.written && !b.checked;
    b.quiet = b.written;
    b.written = false;
    if (!look) continue;
    const int band = static_cast<int>(i);
    const std::size_t n = static_cast<std::size_t>(BandRows(band)) * static_cast<std::size_t>(width_);
    picture.resize(n);
    source_->Read(Rect{sourceDx_, BandTop(band) + sourceDy_, sourceDx_ + width_, BandTop(band) + BandRows(band) + sourceDy_},
                  picture.data(), static_cast<std::size_t>(width_));
    if (std::memcmp(picture.data(), b.pixels.get(), n * 4) == 0) {
      Drop(b, Kind::Source, 0);
      freed += n * 4;
    } else {
      b.checked = true;
    }
  }
  return freed;
}

std::size_t Surface::HeldBytes() const {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < bands_.size(); ++i)
    if (bands_[i].pixels)
      bytes += static_cast<std::size_t>(BandRows(static_cast<int>(i))) * static_cast<std::size_t>(width_) * 4;
  return bytes;
}

} // namespace plat
