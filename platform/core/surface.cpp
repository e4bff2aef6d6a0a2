#include "platform/core/surface.h"

#include <cstring>
#include <vector>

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
  // The bands below holding the same columns of the source (a sprite's rows) grow with this one:
  // one read of the source for all of them, where each would be a read of its own a moment later
  // (a step or two: a wide extension goes band by band, so as not to hold it all twice at once).
  int last = band;
  if (b.pixels && b.kind == Kind::Source && source_ && (b.x0 - x0) + (x1 - b.x1) <= 2 * kStep)
    while (last + 1 < static_cast<int>(bands_.size()) && last - band < 4) {
      const Band& n = bands_[static_cast<std::size_t>(last + 1)];
      if (!n.pixels || n.kind != Kind::Source || n.x0 != b.x0 || n.x1 != b.x1) break;
      ++last;
    }
  const int oldX0 = b.pixels ? b.x0 : x1, oldX1 = b.pixels ? b.x1 : x1;
  const int top = BandTop(band), bottom = BandTop(last) + BandRows(last);
  const std::size_t leftW = static_cast<std::size_t>(oldX0 - x0), rightW = static_cast<std::size_t>(x1 - oldX1);
  std::vector<std::uint32_t> leftPart, rightPart;
  if (last > band) {
    leftPart.resize(leftW * static_cast<std::size_t>(bottom - top));
    rightPart.resize(rightW * static_cast<std::size_t>(bottom - top));
    ReadUnheld(b, Rect{x0, top, oldX0, bottom}, leftPart.data(), leftW);
    ReadUnheld(b, Rect{oldX1, top, x1, bottom}, rightPart.data(), rightW);
  }
  const std::size_t stride = static_cast<std::size_t>(x1 - x0);
  for (int j = band; j <= last; ++j) {
    Band& g = bands_[static_cast<std::size_t>(j)];
    const int rows = BandRows(j), gtop = BandTop(j);
    std::unique_ptr<std::uint32_t[]> pixels(new std::uint32_t[static_cast<std::size_t>(rows) * stride]);
    if (g.pixels) {
      if (last > band) {
        for (int y = 0; y < rows; ++y) {
          const std::size_t from = static_cast<std::size_t>(gtop - top + y);
          std::uint32_t* out = pixels.get() + static_cast<std::size_t>(y) * stride;
          std::copy_n(leftPart.data() + from * leftW, leftW, out);
          std::copy_n(rightPart.data() + from * rightW, rightW, out + (oldX1 - x0));
        }
      } else {
        ReadUnheld(g, Rect{x0, gtop, g.x0, gtop + rows}, pixels.get(), stride);
        ReadUnheld(g, Rect{g.x1, gtop, x1, gtop + rows}, pixels.get() + (g.x1 - x0), stride);
      }
      for (int y = 0; y < rows; ++y)
        std::memcpy(pixels.get() + static_cast<std::size_t>(y) * stride + (g.x0 - x0),
                    g.pixels.get() + static_cast<std::size_t>(y) * g.Stride(), g.Stride() * 4);
    } else {
      ReadUnheld(g, Rect{x0, gtop, x1, gtop + rows}, pixels.get(), stride);
    }
    g.pixels = std::move(pixels);
    g.x0 = x0;
    g.x1 = x1;
  }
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
    if (b.pixels && b.kind == Kind::Source && b.written) freed += TrimEdges(b, static_cast<int>(i), picture);
    b.quiet = b.written;
    b.written = false;
    b.px0 = b.wx0;
    b.px1 = b.wx1;
    b.wx0 = INT32_MAX;
    b.wx1 = -1;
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

std::size_t Surface::TrimEdges(Band& b, int band, std::vector<std::uint32_t>& picture) {
  // Only edges of two steps or more: a sprite walking on leaves one behind every few ticks, and
  // each look is a read of the source.
  const int keep0 = std::max(b.x0, (std::min(b.wx0, b.px0) / kStep) * kStep);
  const int keep1 = std::min(b.x1, ((std::max(b.wx1, b.px1) + kStep - 1) / kStep) * kStep);
  if (keep0 >= keep1 || (keep0 - b.x0 < 2 * kStep && b.x1 - keep1 < 2 * kStep)) return 0;
  if (keep0 == b.triedX0 && keep1 == b.triedX1) return 0; // looked there already
  const int rows = BandRows(band), top = BandTop(band);
  const std::size_t stride = b.Stride();
  auto clean = [&](int from, int to) { // columns [from, to) of the band equal the source's picture
    if (from >= to) return true;
    const auto w = static_cast<std::size_t>(to - from);
    picture.resize(static_cast<std::size_t>(rows) * w);
    source_->Read(Rect{from, top, to, top + rows}.Offset(sourceDx_, sourceDy_), picture.data(), w);
    for (int y = 0; y < rows; ++y)
      if (std::memcmp(b.pixels.get() + static_cast<std::size_t>(y) * stride + (from - b.x0),
                      picture.data() + static_cast<std::size_t>(y) * w, w * 4) != 0)
        return false;
    return true;
  };
  const int x0 = keep0 - b.x0 >= 2 * kStep && clean(b.x0, keep0) ? keep0 : b.x0;
  const int x1 = b.x1 - keep1 >= 2 * kStep && clean(keep1, b.x1) ? keep1 : b.x1;
  if (x0 == b.x0 && x1 == b.x1) {
    b.triedX0 = keep0;
    b.triedX1 = keep1;
    return 0;
  }
  const std::size_t nstride = static_cast<std::size_t>(x1 - x0);
  std::unique_ptr<std::uint32_t[]> pixels(new std::uint32_t[static_cast<std::size_t>(rows) * nstride]);
  for (int y = 0; y < rows; ++y)
    std::memcpy(pixels.get() + static_cast<std::size_t>(y) * nstride,
                b.pixels.get() + static_cast<std::size_t>(y) * stride + (x0 - b.x0), nstride * 4);
  const std::size_t freed = static_cast<std::size_t>(rows) * (stride - nstride) * 4;
  b.pixels = std::move(pixels);
  b.x0 = x0;
  b.x1 = x1;
  return freed;
}

std::size_t Surface::HeldBytes() const {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < bands_.size(); ++i)
    if (bands_[i].pixels) bytes += static_cast<std::size_t>(BandRows(static_cast<int>(i))) * bands_[i].Stride() * 4;
  return bytes;
}

} // namespace plat
