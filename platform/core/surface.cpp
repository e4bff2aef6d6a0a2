#include "platform/core/surface.h"

#include <cstring>

namespace plat {

void Surface::Shape(int width, int height, bool mono, std::uint32_t fill) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  mono_ = mono;
  bands_.clear();
  if (width_ == 0 || height_ == 0) return;
  bands_.resize(static_cast<std::size_t>((height_ + kMask) >> kShift));
  for (Band& b : bands_) b.fill = fill;
}

Surface& Surface::operator=(const Surface& o) {
  if (this == &o) return *this;
  width_ = o.width_;
  height_ = o.height_;
  mono_ = o.mono_;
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
    to.drawn = from.drawn;
    to.x0 = from.x0;
    to.x1 = from.x1;
    if (from.pixels) {
      const std::size_t n = static_cast<std::size_t>(BandRows(static_cast<int>(i))) * from.Stride();
      to.pixels.reset(new std::uint32_t[n]);
      std::memcpy(to.pixels.get(), from.pixels.get(), n * 4);
    }
  }
  return *this;
}

void Surface::ReadUnheld(const Band& b, const Rect& r, std::uint32_t* out, std::size_t stride) const {
  if (r.Empty()) return;
  if (b.kind == Kind::Source && source_) {
    source_->Read(r.Offset(sourceDx_, sourceDy_), out, stride);
    return;
  }
  const std::uint32_t v = b.kind == Kind::Source ? 0u : b.fill;
  for (int y = 0; y < r.Height(); ++y) std::fill_n(out + static_cast<std::size_t>(y) * stride, r.Width(), v);
}

void Surface::Extend(Band& b, int band, int left, int right) const {
  // In steps, so that a sprite walking across does not make a new extent at every step.
  int x0 = std::max(0, (left / kStep) * kStep), x1 = std::min(width_, ((right + kStep - 1) / kStep) * kStep);
  if (b.pixels) {
    x0 = std::min(x0, b.x0);
    x1 = std::max(x1, b.x1);
  }
  const int rows = BandRows(band), top = BandTop(band);
  const std::size_t stride = static_cast<std::size_t>(x1 - x0);
  std::unique_ptr<std::uint32_t[]> pixels(new std::uint32_t[static_cast<std::size_t>(rows) * stride]);
  if (b.pixels) {
    ReadUnheld(b, Rect{x0, top, b.x0, top + rows}, pixels.get(), stride);
    ReadUnheld(b, Rect{b.x1, top, x1, top + rows}, pixels.get() + (b.x1 - x0), stride);
    for (int y = 0; y < rows; ++y)
      std::memcpy(pixels.get() + static_cast<std::size_t>(y) * stride + (b.x0 - x0),
                  b.pixels.get() + static_cast<std::size_t>(y) * b.Stride(), b.Stride() * 4);
  } else {
    ReadUnheld(b, Rect{x0, top, x1, top + rows}, pixels.get(), stride);
  }
  b.pixels = std::move(pixels);
  b.x0 = x0;
  b.x1 = x1;
}

bool Surface::Uniform(const Surface& src, int left, int top, int right, int bottom, Kind& kind, std::uint32_t& fill) {
  for (int band = top >> kShift; band <= (bottom - 1) >> kShift; ++band) {
    const Band& b = src.bands_[static_cast<std::size_t>(band)];
    if (b.pixels && b.Holds(left, right)) return false;
    if (band == top >> kShift) {
      kind = b.kind;
      fill = b.fill;
    } else if (b.kind != kind || (kind == Kind::Solid && b.fill != fill)) {
      return false;
    }
  }
  return kind != Kind::Source || src.source_;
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
      // Both rows hold the columns of both first: they may share a band.
      const int a = std::min(dst.left, sx), b = std::max(dst.right, sx + dst.Width());
      RowSpan(row, a, b);
      RowSpan(row + dy, a, b);
      std::memmove(RowSpan(row, dst.left, dst.right), RowSpan(row + dy, sx, sx + dst.Width()), bytes);
    }
    return;
  }
  for (int band = dst.top >> kShift; band <= (dst.bottom - 1) >> kShift; ++band) {
    Band& b = bands_[static_cast<std::size_t>(band)];
    const int top = std::max(dst.top, BandTop(band)), bottom = std::min(dst.bottom, BandTop(band) + BandRows(band));
    Kind kind = Kind::Held;
    std::uint32_t fill = 0;
    if (Uniform(src, sx, top + dy, sx + dst.Width(), bottom + dy, kind, fill)) {
      const bool sameSource = kind == Kind::Source &&
                              (!source_ || (source_ == src.source_ && sourceDx_ == src.sourceDx_ + dx &&
                                            sourceDy_ == src.sourceDy_ + dy));
      const bool same = (kind == Kind::Solid && b.kind == Kind::Solid && b.fill == fill) ||
                        (kind == Kind::Source && b.kind == Kind::Source && sameSource && source_);
      // Already the same colour or the same picture there: nothing to do.
      if (same && !b.Holds(dst.left, dst.right)) continue;
      const bool whole = dst.left == 0 && dst.right == width_ && top == BandTop(band) &&
                         bottom == BandTop(band) + BandRows(band);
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
      // Straight from src's source or colour, src holding nothing.
      std::uint32_t* to = RowSpan(top, dst.left, dst.right);
      const Band& from = src.bands_[static_cast<std::size_t>((top + dy) >> kShift)];
      src.ReadUnheld(from, Rect{sx, top + dy, sx + dst.Width(), bottom + dy}, to, b.Stride());
      continue;
    }
    for (int row = top; row < bottom; ++row)
      std::memcpy(RowSpan(row, dst.left, dst.right), src.RowSpan(row + dy, sx, sx + dst.Width()), bytes);
  }
}

void Surface::Fill(Rect r, std::uint32_t rgb) {
  r = r.Intersect(Bounds());
  if (r.Empty()) return;
  for (int band = r.top >> kShift; band <= (r.bottom - 1) >> kShift; ++band) {
    Band& b = bands_[static_cast<std::size_t>(band)];
    const int top = std::max(r.top, BandTop(band)), bottom = std::min(r.bottom, BandTop(band) + BandRows(band));
    if (r.left == 0 && r.right == width_ && top == BandTop(band) && bottom == BandTop(band) + BandRows(band)) {
      Drop(b, Kind::Solid, rgb);
      b.written = true;
      continue;
    }
    if (b.kind == Kind::Solid && b.fill == rgb && !b.Holds(r.left, r.right)) continue;
    for (int y = top; y < bottom; ++y) std::fill_n(RowSpan(y, r.left, r.right), r.Width(), rgb);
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
  auto unheld = [&](const Band& b, Rect part) {
    if (part.Empty()) return;
    const Kind kind = b.kind == Kind::Source && !source_ ? Kind::Solid : b.kind;
    const std::uint32_t fill = b.kind == Kind::Source ? 0 : b.fill;
    // Bands of one kind (and colour) over the same columns make one part.
    for (Part& p : parts)
      if (p.kind == kind && p.kind != Kind::Held && p.rect.bottom == part.top && p.rect.left == part.left &&
          p.rect.right == part.right && (kind != Kind::Solid || p.fill == fill)) {
        p.rect.bottom = part.bottom;
        return;
      }
    parts.push_back(Part{part, kind, nullptr, 0, fill});
  };
  for (int band = r.top >> kShift; band <= (r.bottom - 1) >> kShift; ++band) {
    const Band& b = bands_[static_cast<std::size_t>(band)];
    const int top = std::max(r.top, BandTop(band)), bottom = std::min(r.bottom, BandTop(band) + BandRows(band));
    if (!b.pixels || !b.Holds(r.left, r.right)) {
      unheld(b, Rect{r.left, top, r.right, bottom});
      continue;
    }
    const int hl = std::max(r.left, b.x0), hr = std::min(r.right, b.x1);
    unheld(b, Rect{r.left, top, hl, bottom});
    parts.push_back(Part{Rect{hl, top, hr, bottom}, Kind::Held,
                         b.pixels.get() + static_cast<std::size_t>(top - BandTop(band)) * b.Stride() + (hl - b.x0),
                         b.Stride(), 0});
    unheld(b, Rect{hr, top, r.right, bottom});
  }
  return parts;
}

std::size_t Surface::ReleaseClean() {
  std::size_t freed = 0;
  std::vector<std::uint32_t> picture;
  for (std::size_t i = 0; i < bands_.size(); ++i) {
    Band& b = bands_[i];
    if (b.pixels && !b.drawn) { // a copy of what the band shows anyway
      freed += static_cast<std::size_t>(BandRows(static_cast<int>(i))) * b.Stride() * 4;
      Drop(b, b.kind, b.fill);
      continue;
    }
    if (!source_) continue;
    const bool look = b.pixels && b.kind == Kind::Source && b.quiet && !b.written && !b.checked;
    b.quiet = b.written;
    b.written = false;
    if (!look) continue;
    const int band = static_cast<int>(i), rows = BandRows(band), top = BandTop(band);
    const std::size_t stride = b.Stride();
    picture.resize(static_cast<std::size_t>(rows) * stride);
    source_->Read(Rect{b.x0, top, b.x1, top + rows}.Offset(sourceDx_, sourceDy_), picture.data(), stride);
    // The columns that differ from the picture.
    int first = INT32_MAX, last = -1;
    for (int y = 0; y < rows; ++y) {
      const std::uint32_t* have = b.pixels.get() + static_cast<std::size_t>(y) * stride;
      const std::uint32_t* want = picture.data() + static_cast<std::size_t>(y) * stride;
      if (std::memcmp(have, want, stride * 4) == 0) continue;
      for (int x = 0; x < static_cast<int>(stride); ++x)
        if (have[x] != want[x]) {
          first = std::min(first, x);
          break;
        }
      for (int x = static_cast<int>(stride) - 1; x >= 0; --x)
        if (have[x] != want[x]) {
          last = std::max(last, x);
          break;
        }
    }
    const std::size_t before = static_cast<std::size_t>(rows) * stride * 4;
    if (last < 0) {
      Drop(b, Kind::Source, 0);
      freed += before;
      continue;
    }
    // Keep the columns that differ, in steps.
    const int x0 = b.x0 + (first / kStep) * kStep, x1 = std::min(b.x1, b.x0 + ((last + kStep) / kStep) * kStep);
    if (x0 > b.x0 || x1 < b.x1) {
      const std::size_t nstride = static_cast<std::size_t>(x1 - x0);
      std::unique_ptr<std::uint32_t[]> pixels(new std::uint32_t[static_cast<std::size_t>(rows) * nstride]);
      for (int y = 0; y < rows; ++y)
        std::memcpy(pixels.get() + static_cast<std::size_t>(y) * nstride,
                    b.pixels.get() + static_cast<std::size_t>(y) * stride + (x0 - b.x0), nstride * 4);
      b.pixels = std::move(pixels);
      b.x0 = x0;
      b.x1 = x1;
      freed += before - static_cast<std::size_t>(rows) * nstride * 4;
    }
    b.checked = true;
  }
  return freed;
}

std::size_t Surface::HeldBytes() const {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < bands_.size(); ++i)
    if (bands_[i].pixels) bytes += static_cast<std::size_t>(BandRows(static_cast<int>(i))) * bands_[i].Stride() * 4;
  return bytes;
}

} // namespace plat
