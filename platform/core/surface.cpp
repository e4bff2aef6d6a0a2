/*
 * Holds a picture as bands of rows, where a band stores pixels for some runs of columns and shows
 * a background, a solid colour or an outside source, in the rest. Reads walk a band's runs from
 * left to right and fill the gaps from that background. Copies and fills first try to turn columns
 * into background through PutBackground and write pixels where it refuses; Rebuild lays out a
 * band's buffer anew when its runs change. A small surface can instead be flat: one band with all
 * columns stored. A rebuild replaces the buffer, so pixel pointers must be fetched after it.
 */
#include "platform/core/surface.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/core/surface_runs.h"

namespace plat {

using namespace surface_detail;

namespace {

// Rows that do not overlap, `width` pixels each.
void CopyRows(std::uint32_t* to, std::size_t toStride, const std::uint32_t* from, std::size_t fromStride,
              std::size_t width, int rows) {
  for (int r = 0; r < rows; ++r, to += toStride, from += fromStride) std::memcpy(to, from, width * 4);
}

// CopyRows that widens `changed` (columns from 0, rows from `top`) to the pixels whose value it
// changed: a sprite's box puts back much as it was, which need not be shown again.
void CopyChangedRows(std::uint32_t* to, std::size_t toStride, const std::uint32_t* from, std::size_t fromStride,
                     std::size_t width, int rows, int top, Rect& changed) {
  for (int r = 0; r < rows; ++r, to += toStride, from += fromStride) {
    // Skipping equal rows also guarantees that the two scans below meet a differing pixel and stop
    // inside the row.
    if (std::memcmp(to, from, width * 4) == 0) continue;
    int first = 0, last = static_cast<int>(width) - 1;
    while (to[first] == from[first]) ++first;
    while (to[last] == from[last]) --last;
    // With differences at columns 2 and 5, four pixels are copied and columns 2 to 6 (exclusive)
    // join `changed`; equal pixels between them are included.
    std::memcpy(to + first, from + first, static_cast<std::size_t>(last - first + 1) * 4);
    changed = changed.Union(Rect{first, top + r, last + 1, top + r + 1});
  }
}
} // namespace

// Discards the old picture. Negative sizes become 0, and a surface without area gets no bands at
// all.
void Surface::Shape(int width, int height, bool mono, std::uint32_t fill, bool flat) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  mono_ = mono;
  shift_ = kShift;
  flat_ = flat && height_ <= kMostFlatRows && static_cast<long>(width_) * height_ <= kMostFlatPixels;
  // Raises the shift until one band spans the whole height: 40 rows need a shift of 6, as 32 is
  // too few and 64 enough.
  if (flat_)
    while ((1 << shift_) < height_) ++shift_;
  bands_.clear();
  activeLo_ = activeHi_ = 0;
  if (width_ == 0 || height_ == 0) return;
  // Rounds up so that a shorter last band is counted: with 16-row bands, 40 rows give (40 + 15) >>
  // 4 = 3 bands, the last of 8 rows.
  bands_.resize(static_cast<std::size_t>((height_ + Mask()) >> shift_));
  for (Band& b : bands_) b.fill = fill;
  if (!flat_) return;
  Band& b = bands_[0]; // all its rows, every column stored
  const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  b.pixels = Pixels(n);
  std::fill_n(b.pixels.get(), n, fill);
  b.runs[0] = Run{0, width_, 0};
  b.count = 1;
  b.stride = width_;
  b.drawn = true;
}

// Leaves `o` as an empty surface of size 0 without bands. The self check matters, since the
// exchanges would otherwise wipe the surface being assigned.
Surface& Surface::operator=(Surface&& o) noexcept {
  if (this == &o) return *this;
  width_ = std::exchange(o.width_, 0);
  height_ = std::exchange(o.height_, 0);
  mono_ = o.mono_;
  flat_ = o.flat_;
  shift_ = std::exchange(o.shift_, kShift);
  bands_ = std::move(o.bands_);
  o.bands_.clear();
  activeLo_ = std::exchange(o.activeLo_, 0);
  activeHi_ = std::exchange(o.activeHi_, 0);
  source_ = std::move(o.source_);
  sourceDx_ = o.sourceDx_;
  sourceDy_ = o.sourceDy_;
  return *this;
}

// Gives the copy pixel buffers of its own, band by band. Size and shift are assigned before the
// loop because BandRows depends on them when the buffers are sized.
Surface& Surface::operator=(const Surface& o) {
  if (this == &o) return *this;
  width_ = o.width_;
  height_ = o.height_;
  mono_ = o.mono_;
  flat_ = o.flat_;
  shift_ = o.shift_;
  source_ = o.source_;
  sourceDx_ = o.sourceDx_;
  sourceDy_ = o.sourceDy_;
  bands_.clear();
  bands_.resize(o.bands_.size());
  activeLo_ = o.activeLo_;
  activeHi_ = o.activeHi_;
  for (std::size_t i = 0; i < bands_.size(); ++i) {
    const Band& from = o.bands_[i];
    Band& to = bands_[i];
    to.kind = from.kind;
    to.fill = from.fill;
    to.written = from.written;
    to.drawn = from.drawn;
    to.count = from.count;
    to.stride = from.stride;
    std::copy(from.runs, from.runs + from.count, to.runs);
    if (from.pixels) {
      const std::size_t n = static_cast<std::size_t>(BandRows(static_cast<int>(i))) * from.Stride();
      to.pixels = Pixels(n);
      std::memcpy(to.pixels.get(), from.pixels.get(), n * 4);
    }
  }
  return *this;
}

// Surface coordinates plus the source offset give source coordinates: with sourceDx_ 10, columns 5
// to 8 come from source columns 15 to 18. Callers check that source_ is set.
void Surface::ReadSource(const Rect& r, std::uint32_t* out, std::size_t stride) const {
  source_->Read(r.Offset(sourceDx_, sourceDy_), out, stride);
}

// `out` receives the top-left pixel of `r`, and `stride` counts pixels, not bytes. A band of kind
// Source on a surface without a source reads as 0.
void Surface::ReadBackground(const Band& b, const Rect& r, std::uint32_t* out, std::size_t stride) const {
  if (r.Empty()) return;
  if (b.kind == Kind::Source && source_) {
    ReadSource(r, out, stride);
    return;
  }
  const std::uint32_t v = b.kind == Kind::Source ? 0u : b.fill;
  for (int y = 0; y < r.Height(); ++y) std::fill_n(out + static_cast<std::size_t>(y) * stride, r.Width(), v);
}

// Makes the band store exactly the columns of `want`, after limiting their number. Columns already
// stored keep their pixels, new ones are filled from the band's present background, and stored
// columns left out of `want` are lost. The runs must come sorted and disjoint, as Merge and
// Without leave them.
void Surface::Rebuild(Band& b, int band, Runs want) const {
  Touch(band);
  Limit(want, kRuns); // the columns between two joined are the band's background
  const int rows = BandRows(band), top = BandTop(band);
  int stride = 0;
  // Packs the runs side by side in a row of the buffer: runs 0 to 16 and 48 to 64 get offsets 0
  // and 16, and the stride is 32.
  for (Run& w : want) {
    w.at = stride;
    stride += w.x1 - w.x0;
  }
  if (stride == 0) {
    b.pixels.reset();
    b.count = b.stride = 0;
    b.drawn = false;
    return;
  }
  const auto ns = static_cast<std::size_t>(stride);
  // The old buffer is still read while this one fills, so the band's pixels and runs are replaced
  // at the end.
  Pixels pixels(static_cast<std::size_t>(rows) * ns, Pixels::BandRoom(static_cast<std::size_t>(rows) * ns));
  for (const Run& w : want) {
    std::uint32_t* base = pixels.get() + w.at;
    int x = w.x0;
    // Walks the old runs across the wanted one. For a wanted 0 to 64 and an old 16 to 32, it reads
    // background for 0 to 16, copies 16 to 32, and leaves 32 to 64 to the background read after
    // the loop.
    for (int i = 0; i < b.count && x < w.x1; ++i) {
      const Run& o = b.runs[i];
      if (o.x1 <= x) continue;
      if (o.x0 >= w.x1) break;
      if (o.x0 > x) {
        ReadBackground(b, Rect{x, top, o.x0, top + rows}, base + (x - w.x0), ns);
        x = o.x0;
      }
      const int c = std::min(o.x1, w.x1);
      for (int y = 0; y < rows; ++y)
        std::memcpy(base + static_cast<std::size_t>(y) * ns + (x - w.x0), b.At(y, i, x),
                    static_cast<std::size_t>(c - x) * 4);
      x = c;
    }
    if (x < w.x1) ReadBackground(b, Rect{x, top, w.x1, top + rows}, base + (x - w.x0), ns);
  }
  b.pixels = std::move(pixels);
  b.count = static_cast<int>(want.size());
  for (int i = 0; i < b.count; ++i) b.runs[i] = want[static_cast<std::size_t>(i)];
  b.stride = stride;
}

// Stores at least columns `left` to `right` and returns the index of the run holding them. Were
// kStep 16, columns 20 to 35 would be widened to 16 to 48, cut at the surface's width.
int Surface::Extend(Band& b, int band, int left, int right) const {
  // In steps, so that a sprite walking across does not make a new run at every step.
  int x0 = std::max(0, (left / kStep) * kStep), x1 = std::min(width_, ((right + kStep - 1) / kStep) * kStep);
  if (x1 <= x0) { // an empty span
    x0 = (std::min(std::max(left, 0), width_ - 1) / kStep) * kStep;
    x1 = std::min(width_, x0 + kStep);
  }
  Runs want(b.runs, b.runs + b.count);
  want.push_back(Run{x0, x1, 0});
  Merge(want);
  Limit(want, kRuns);
  Rebuild(b, band, std::move(want));
  // Looked up afresh, since merging and limiting can change both the number and the order of the
  // runs.
  return b.Within(left, right);
}

// Does no clipping: the rectangle must lie within the surface. Each pass of the outer loop handles
// the rows of one band, and `stride` counts pixels.
void Surface::ReadRect(int left, int top, int right, int bottom, std::uint32_t* out, std::size_t stride) const {
  for (int y = top; y < bottom;) {
    const int band = y >> shift_;
    const Band& b = bands_[static_cast<std::size_t>(band)];
    const int end = std::min(bottom, BandTop(band) + BandRows(band));
    std::uint32_t* at = out + static_cast<std::size_t>(y - top) * stride;
    int x = left;
    for (int i = 0; i < b.count && x < right; ++i) {
      const Run& r = b.runs[i];
      if (r.x1 <= x) continue;
      if (r.x0 >= right) break;
      if (r.x0 > x) {
        ReadBackground(b, Rect{x, y, r.x0, end}, at + (x - left), stride);
        x = r.x0;
      }
      const int c = std::min(r.x1, right);
      for (int row = y; row < end; ++row)
        std::memcpy(at + static_cast<std::size_t>(row - y) * stride + (x - left), b.At(row & Mask(), i, x),
                    static_cast<std::size_t>(c - x) * 4);
      x = c;
    }
    if (x < right) ReadBackground(b, Rect{x, y, right, end}, at + (x - left), stride);
    y = end;
  }
}

// Tries to show src's background in the columns of `segments` without storing them. False means
// that the picture is as it was and the caller must write the pixels itself; each refusal comes
// before anything is rebuilt.
bool Surface::PutBackground(Band& b, int band, int top, int bottom, const Runs& segments, Kind kind, std::uint32_t fill,
                            const Surface& src, int dx, int dy) {
  if (flat_) return false; // every pixel is stored
  Touch(band);
  const bool whole = top == BandTop(band) && bottom == BandTop(band) + BandRows(band);
  // A destination pixel is src's pixel plus (dx, dy), so the offsets add up: with src.sourceDx_ 10
  // and dx 5, destination column 0 shows source column 15.
  const bool sourceFits = source_ == src.source_ && sourceDx_ == src.sourceDx_ + dx && sourceDy_ == src.sourceDy_ + dy;
  const bool same = kind == Kind::Solid ? b.kind == Kind::Solid && b.fill == fill
                                        : b.kind == Kind::Source && source_ && sourceFits;
  if (!same) {
    // The band can take src's background as its own when that holds fewer columns than
    // holding src's (its other background columns must then be stored first).
    if (!whole) return false;
    // The surface has a single source at a single offset for all its bands, so a second one cannot
    // be taken on.
    if (kind == Kind::Source && source_ && !sourceFits) return false;
    if (kind == Kind::Source && !source_)
      for (const Band& o : bands_)
        if (o.kind == Kind::Source) return false; // they would change picture
    Runs want(b.runs, b.runs + b.count);
    // The segment columns not stored yet; these would need storing if the background were refused.
    const Runs backgroundIn = Without(segments, want);
    Runs keep = Without(Runs{Run{0, width_, 0}}, segments);
    for (Run& r : keep) { // in steps, as Extend holds them
      r.x0 = (r.x0 / kStep) * kStep;
      r.x1 = std::min(width_, ((r.x1 + kStep - 1) / kStep) * kStep);
    }
    Merge(keep);
    long benefit = 0, cost = 0;
    // Weighs columns spared against columns newly stored. In a band 640 wide with nothing stored,
    // a segment 0 to 512 spares 512 for 128, so the band switches; a segment 0 to 256 spares 256
    // for 384 and is refused.
    for (const Run& r : backgroundIn) benefit += r.x1 - r.x0;
    for (const Run& r : Without(keep, want)) cost += r.x1 - r.x0;
    if (cost >= benefit) return false;
    // Rebuild fills these columns from the old background, so this must happen before kind and
    // fill change below.
    if (cost > 0) {
      want.insert(want.end(), keep.begin(), keep.end());
      Merge(want);
      Limit(want, kRuns);
      Rebuild(b, band, std::move(want));
    }
    b.kind = kind;
    b.fill = fill;
    b.checked = false;
    if (kind == Kind::Source && !source_) {
      source_ = src.source_;
      sourceDx_ = src.sourceDx_ + dx;
      sourceDy_ = src.sourceDy_ + dy;
    }
  }
  // The band's background is src's there now: over whole rows, its runs there go.
  if (whole) {
    // Stored pixels over the segments would hide the new background, so they are dropped. Limit
    // may join runs across a gap and so keep some of them; the loop at the end overwrites those.
    Runs want = Without(Runs(b.runs, b.runs + b.count), segments);
    Limit(want, kRuns);
    if (want.size() != static_cast<std::size_t>(b.count) ||
        !std::equal(want.begin(), want.end(), b.runs,
                    [](const Run& p, const Run& q) { return p.x0 == q.x0 && p.x1 == q.x1; }))
      Rebuild(b, band, std::move(want));
    b.written = true;
  }
  // Stored columns there (all of them over part of the rows; over whole rows, those kept because a
  // band has only so many runs) take the picture.
  const int rowTop = top - BandTop(band);
  // Over part of the rows the runs must stay, as the band's other rows still need them.
  // ReadBackground already yields src's picture here, because the band's background matches it by
  // now.
  for (int i = 0; i < b.count; ++i)
    for (const Run& s : segments) {
      const int a = std::max(s.x0, b.runs[i].x0), c = std::min(s.x1, b.runs[i].x1);
      if (a >= c) continue;
      ReadBackground(b, Rect{a, top, c, bottom}, b.At(rowTop, i, a), b.Stride());
      b.written = b.drawn = true;
      b.checked = false;
      b.wx0 = std::min(b.wx0, a);
      b.wx1 = std::max(b.wx1, c);
    }
  return true;
}

// The corner of srcRect, once clipped to src, lands at (x, y). `changed` is emptied first and then
// covers the pixels found to differ, or whole areas where no comparison is made.
void Surface::CopyFrom(const Surface& src, Rect srcRect, int x, int y, Rect* changed) {
  srcRect = srcRect.Intersect(src.Bounds());
  Rect dst = Rect{x, y, x + srcRect.Width(), y + srcRect.Height()}.Intersect(Bounds());
  if (changed) *changed = Rect{};
  if (dst.Empty()) return;
  // Moves the source corner by what clipping cut off the destination: for x = -5 and srcRect.left
  // 20, dst.left is 0 and sx is 25.
  const int sx = srcRect.left + (dst.left - x), sy = srcRect.top + (dst.top - y);
  const int dx = sx - dst.left, dy = sy - dst.top; // source pixel = destination pixel + (dx, dy)
  if (&src == this) {
    const std::size_t bytes = static_cast<std::size_t>(dst.Width()) *
                              4; // rows run bottom-up when the source lies above
    for (int i = 0; i < dst.Height(); ++i) {
      const int row = dy < 0 ? dst.bottom - 1 - i : dst.top + i;
      // Both rows hold the columns of both first: they may share a band.
      const int a = std::min(dst.left, sx), b = std::max(dst.right, sx + dst.Width());
      Write(row, a, b);
      Write(row + dy, a, b);
      // The columns of both rows are stored by now, so the second Write does not displace the
      // first one's pixels. memmove is needed because the two spans overlap when a row is shifted
      // sideways.
      std::memmove(Write(row, dst.left, dst.right), Write(row + dy, sx, sx + dst.Width()), bytes);
    }
    if (changed) *changed = dst;
    return;
  }
  Runs stored, copy, background;
  for (int band = dst.top >> shift_; band <= (dst.bottom - 1) >> shift_; ++band) {
    Band& b = bands_[static_cast<std::size_t>(band)];
    const int top = std::max(dst.top, BandTop(band)), bottom = std::min(dst.bottom, BandTop(band) + BandRows(band));
    // The usual case (a sprite's pictures, stored where it draws): both sides hold the columns in
    // one run each, and the rows are plain copies, a run of them for each of src's bands.
    const int sbFirst = (top + dy) >> src.shift_, sbLast = (bottom - 1 + dy) >> src.shift_;
    bool plain = b.Within(dst.left, dst.right) >= 0;
    for (int sb = sbFirst; plain && sb <= sbLast; ++sb)
      plain = src.bands_[static_cast<std::size_t>(sb)].Within(sx, sx + dst.Width()) >= 0;
    if (plain) {
      std::uint32_t* const to = Write(top, dst.left, dst.right);
      const auto width = static_cast<std::size_t>(dst.Width());
      Rect c; // columns from dst.left
      for (int row = top; row < bottom;) {
        const int sb = (row + dy) >> src.shift_;
        // The end of src's band in destination rows. src has its own band height, so one
        // destination band may take several passes: a src band ending at row 16 ends at row 12
        // here when dy is 4.
        const int end = std::min(bottom, src.BandTop(sb + 1) - dy);
        const Band& s = src.bands_[static_cast<std::size_t>(sb)];
        const std::uint32_t* from = s.At((row + dy) & src.Mask(), s.Within(sx, sx + dst.Width()), sx);
        std::uint32_t* const at = to + static_cast<std::size_t>(row - top) * b.Stride();
        if (changed)
          CopyChangedRows(at, b.Stride(), from, s.Stride(), width, end - row, row, c);
        else
          CopyRows(at, b.Stride(), from, s.Stride(), width, end - row);
        row = end;
      }
      // `c` counts columns from dst.left, so it is moved into surface coordinates before joining
      // the result.
      if (changed && !c.Empty()) *changed = changed->Union(c.Offset(dst.left, 0));
      continue;
    }
    if (changed) *changed = changed->Union(Rect{dst.left, top, dst.right, bottom}); // not compared
    // Where src stores pixels in these rows (in our columns), and whether its background is
    // one and the same over them.
    stored.clear();
    // Stays true while src's bands over these rows share one background; a Source band without a
    // source counts as solid 0, just as it reads.
    bool one = true;
    Kind kind = Kind::Solid;
    std::uint32_t fill = 0;
    for (int sb = (top + dy) >> src.shift_; sb <= (bottom - 1 + dy) >> src.shift_; ++sb) {
      const Band& s = src.bands_[static_cast<std::size_t>(sb)];
      const Kind k = s.kind == Kind::Source && !src.source_ ? Kind::Solid : s.kind;
      const std::uint32_t f = s.kind == Kind::Source ? 0 : s.fill;
      if (sb == (top + dy) >> src.shift_) {
        kind = k;
        fill = f;
      } else if (k != kind || (k == Kind::Solid && f != fill)) {
        one = false;
      }
      for (int i = 0; i < s.count; ++i) {
        // Turns src's run into destination columns: with dx 10, a run 16 to 32 becomes 6 to 22.
        const int a = std::max(s.runs[i].x0 - dx, dst.left), c = std::min(s.runs[i].x1 - dx, dst.right);
        if (a < c) stored.push_back(Run{a, c, 0});
      }
    }
    copy.clear();
    background.clear();
    if (one) {
      Merge(stored);
      copy = stored;
      background = Without(Runs{Run{dst.left, dst.right, 0}}, stored);
    } else {
      // With differing backgrounds there is none to hand over for the whole band, so all columns
      // are copied as pixels.
      copy.push_back(Run{dst.left, dst.right, 0});
    }
    // Comes before the copying, since it may rebuild the band's buffer. Columns it refuses join
    // those to be copied.
    if (!background.empty() && !PutBackground(b, band, top, bottom, background, kind, fill, src, dx, dy)) {
      copy.insert(copy.end(), background.begin(), background.end());
      Merge(copy);
    }
    for (const Run& c : copy) {
      // The pointer and the stride used below both belong to the band as Write leaves it, which
      // may have stored more columns.
      std::uint32_t* to = Write(top, c.x0, c.x1);
      src.ReadRect(c.x0 + dx, top + dy, c.x1 + dx, bottom + dy, to, b.Stride());
    }
  }
}

// Works band by band, from cheapest to dearest: drop a fully covered band's pixels, make the
// columns background, or write the colour.
void Surface::Fill(Rect r, std::uint32_t rgb) {
  r = r.Intersect(Bounds());
  if (r.Empty()) return;
  Runs segment; // made when first needed: a whole surface filled needs none
  for (int band = r.top >> shift_; band <= (r.bottom - 1) >> shift_; ++band) {
    Band& b = bands_[static_cast<std::size_t>(band)];
    const int top = std::max(r.top, BandTop(band)), bottom = std::min(r.bottom, BandTop(band) + BandRows(band));
    if (!flat_ && r.left == 0 && r.right == width_ && top == BandTop(band) && bottom == BandTop(band) + BandRows(band)) {
      Drop(b, Kind::Solid, rgb);
      b.written = true;
      Touch(band);
      continue;
    }
    if (segment.empty()) segment.push_back(Run{r.left, r.right, 0});
    // A solid fill uses no source, so this surface and zero offsets merely fill the remaining
    // parameters.
    if (PutBackground(b, band, top, bottom, segment, Kind::Solid, rgb, *this, 0, 0)) continue;
    std::uint32_t* p = Write(top, r.left, r.right);
    for (int y = top; y < bottom; ++y) std::fill_n(p + static_cast<std::size_t>(y - top) * b.Stride(), r.Width(), rgb);
  }
}

// Compares the pictures as they read, not how they are stored: a flat surface equals a banded one
// with the same pixels, size and mono flag.
bool Surface::operator==(const Surface& o) const {
  if (width_ != o.width_ || height_ != o.height_ || mono_ != o.mono_) return false;
  std::vector<std::uint32_t> a(static_cast<std::size_t>(width_)), b(static_cast<std::size_t>(width_));
  for (int y = 0; y < height_; ++y) {
    ReadRect(0, y, width_, y + 1, a.data(), a.size());
    o.ReadRect(0, y, width_, y + 1, b.data(), b.size());
    if (a != b) return false;
  }
  return true;
}

// Splits `r`, clipped to the surface, into stored and background rectangles that together cover
// it. Stored parts point into the bands' buffers, so they hold good only until those are rebuilt.
Surface::PartList Surface::Parts(Rect r) const {
  PartList parts;
  r = r.Intersect(Bounds());
  if (r.Empty()) return parts;
  parts.reserve(kMaxPiece / sizeof(Part)); // one piece for a tick's few
  auto background = [&](const Band& b, Rect part) {
    if (part.Empty()) return;
    const Kind kind = b.kind == Kind::Source && !source_ ? Kind::Solid : b.kind;
    const std::uint32_t fill = b.kind == Kind::Source ? 0 : b.fill;
    // Bands of one kind (and colour) over the same columns make one part.
    for (Part& p : parts)
      if (p.kind == kind && p.kind != Kind::Stored && p.rect.bottom == part.top && p.rect.left == part.left &&
          p.rect.right == part.right && (kind != Kind::Solid || p.fill == fill)) {
        // Grows an earlier part downwards: one colour over columns 0 to 100 in rows 0 to 16 and 16
        // to 32 gives a single part of 32 rows.
        p.rect.bottom = part.bottom;
        return;
      }
    parts.push_back(Part{part, kind, nullptr, 0, fill});
  };
  for (int band = r.top >> shift_; band <= (r.bottom - 1) >> shift_; ++band) {
    const Band& b = bands_[static_cast<std::size_t>(band)];
    const int top = std::max(r.top, BandTop(band)), bottom = std::min(r.bottom, BandTop(band) + BandRows(band));
    int x = r.left;
    for (int i = 0; i < b.count && x < r.right; ++i) {
      const Run& run = b.runs[i];
      if (run.x1 <= x) continue;
      if (run.x0 >= r.right) break;
      // When the run starts at or before x, the maximum makes this rectangle empty and the helper
      // ignores it.
      background(b, Rect{x, top, std::max(x, run.x0), bottom});
      x = std::max(x, run.x0);
      const int c = std::min(run.x1, r.right);
      // Stored parts are not joined across bands, because each band has its own buffer and stride.
      parts.push_back(Part{Rect{x, top, c, bottom}, Kind::Stored, b.At(top - BandTop(band), i, x), b.Stride(), 0});
      x = c;
    }
    background(b, Rect{x, top, r.right, bottom});
  }
  return parts;
}

} // namespace plat
