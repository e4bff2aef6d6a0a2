// The sparse store's memory: bands' pixels, and what goes back once it is the source's picture
// again.
#include "platform/core/surface.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <vector>

#include "platform/core/surface_runs.h"

namespace plat {

using namespace surface_detail;

namespace {
std::atomic<long> g_storedPixels{0}, g_peakPixels{0};

// Band memory given back lately, to serve the next band of that size: a sprite moving over a
// sparse screen stores a band of rows where it enters and gives one back where it leaves, of about
// the same size, every few ticks. A few small ones only (at most 128 kB), for the process. With
// them the X11 saver's tick makes some 0.25 allocations of band memory at 640 x 480 and none at
// 3840 x 2160, against 0.8 without (bench/x11/allocs.sh -v).
struct SpareBands {
  // At most kMost of them, each of kMostPixels at most, kMostTogether together (128 kB).
  static constexpr std::size_t kMost = 4, kMostPixels = 16 * 1024, kMostTogether = 32 * 1024;
#if defined(__SANITIZE_ADDRESS__)
  static constexpr bool kKeep = false; // a use after freeing is still caught
#else
  static constexpr bool kKeep = true;
#endif
  std::uint32_t* at[kMost] = {};
  std::size_t size[kMost] = {};
  std::size_t count = 0, pixels = 0;
  void DropOldest() {
    delete[] at[0];
    pixels -= size[0];
    --count;
    at[0] = at[count];
    size[0] = size[count];
  }
  ~SpareBands();
};
thread_local SpareBands g_spare;
// Set once the thread's list is gone (pixels freed later go at once): a flag of its own, since
// what a destructor writes into its own object may never be stored.
thread_local bool g_spareGone = false;
SpareBands::~SpareBands() {
  g_spareGone = true;
  for (std::size_t i = 0; i < count; ++i) delete[] at[i];
}
} // namespace

std::uint32_t* Surface::Pixels::Take(std::size_t n, std::size_t& room) {
  if (g_spareGone) {
    room = n;
    return new std::uint32_t[n];
  }
  SpareBands& s = g_spare;
  std::size_t best = s.count; // the smallest that holds n, at most twice n
  for (std::size_t i = 0; i < s.count; ++i)
    if (s.size[i] >= n && s.size[i] <= 2 * n && (best == s.count || s.size[i] < s.size[best])) best = i;
  if (best == s.count) {
    room = n;
    return new std::uint32_t[room];
  }
  std::uint32_t* p = s.at[best];
  room = s.size[best];
  s.pixels -= room;
  --s.count;
  s.at[best] = s.at[s.count];
  s.size[best] = s.size[s.count];
  return p;
}

// In steps of two of a band's steps (16 rows of 64 columns each).
std::size_t Surface::Pixels::BandRoom(std::size_t n) {
  constexpr std::size_t kGrain = 2048;
  return n <= SpareBands::kMostPixels ? (n + kGrain - 1) / kGrain * kGrain : n;
}

void Surface::Pixels::Give(std::uint32_t* p, std::size_t room) noexcept {
  if (!p) return;
  SpareBands& s = g_spare;
  if (SpareBands::kKeep && !g_spareGone && room <= SpareBands::kMostPixels) {
    while (s.count == SpareBands::kMost || (s.count && s.pixels + room > SpareBands::kMostTogether)) s.DropOldest();
    s.at[s.count] = p;
    s.size[s.count++] = room;
    s.pixels += room;
    return;
  }
  delete[] p;
}

void Surface::Pixels::Count(long pixels) {
  if (pixels == 0) return;
  const long now = g_storedPixels.fetch_add(pixels, std::memory_order_relaxed) + pixels;
  long peak = g_peakPixels.load(std::memory_order_relaxed);
  while (now > peak && !g_peakPixels.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

std::size_t Surface::AllStoredBytes() { return static_cast<std::size_t>(g_storedPixels.load()) * 4; }
std::size_t Surface::PeakStoredBytes() { return static_cast<std::size_t>(g_peakPixels.load()) * 4; }
void Surface::ResetPeakStoredBytes() { g_peakPixels.store(g_storedPixels.load()); }

std::size_t Surface::ReleaseClean() { // (what it keeps changes, not a pixel: nobody need know)
  if (flat_) return 0;
  std::size_t freed = 0;
  // The source's pixels to compare with, kept from call to call (a band's rows over the columns
  // compared: some 8 kB by a sprite's side): a saver's tick calls here every time.
  thread_local std::vector<std::uint32_t> picture;
  Runs want;
  // Only the bands stored or written lately; the range left is those that still are.
  const int lo = activeLo_, hi = activeHi_;
  activeLo_ = activeHi_ = 0;
  for (int band = lo; band < hi; ++band) {
    Band& b = bands_[static_cast<std::size_t>(band)];
    ReleaseBand(b, band, picture, want, freed);
    if (b.pixels || b.written || b.quiet || b.px1 >= 0) Touch(band);
  }
  return freed;
}

void Surface::ReleaseBand(Band& b, int band, std::vector<std::uint32_t>& picture, Runs& want, std::size_t& freed) {
  const int rows = BandRows(band), top = BandTop(band);
  if (b.pixels && !b.drawn) { // a copy of what the band shows anyway
    freed += static_cast<std::size_t>(rows) * b.Stride() * 4;
    Drop(b, b.kind, b.fill);
    return;
  }
  if (!source_) return;
  const bool look = b.pixels && b.kind == Kind::Source && b.quiet && !b.written && !b.checked;
  if (b.pixels && b.kind == Kind::Source && b.written) freed += TrimEdges(b, band, picture);
  b.quiet = b.written;
  b.written = false;
  b.px0 = b.wx0;
  b.px1 = b.wx1;
  b.wx0 = INT32_MAX;
  b.wx1 = -1;
  if (!look) return;
  // Each run keeps the columns that differ from the picture, in steps.
  want.clear();
  for (int k = 0; k < b.count; ++k) {
    const Run& r = b.runs[k];
    const int w = r.x1 - r.x0;
    const auto uw = static_cast<std::size_t>(w);
    picture.resize(static_cast<std::size_t>(rows) * uw);
    ReadSource(Rect{r.x0, top, r.x1, top + rows}, picture.data(), uw);
    int first = INT32_MAX, last = -1;
    for (int y = 0; y < rows; ++y) {
      const std::uint32_t* have = b.At(y, k, r.x0);
      const std::uint32_t* want0 = picture.data() + static_cast<std::size_t>(y) * uw;
      if (SameColours(have, want0, uw)) continue;
      for (int x = 0; x < w; ++x)
        if ((have[x] ^ want0[x]) & kColour) {
          first = std::min(first, x);
          break;
        }
      for (int x = w - 1; x >= 0; --x)
        if ((have[x] ^ want0[x]) & kColour) {
          last = std::max(last, x);
          break;
        }
    }
    if (last >= 0)
      want.push_back(Run{r.x0 + (first / kStep) * kStep, std::min(r.x1, r.x0 + ((last + kStep) / kStep) * kStep), 0});
  }
  const std::size_t before = static_cast<std::size_t>(rows) * b.Stride() * 4;
  if (want.empty()) {
    Drop(b, Kind::Source, 0);
    freed += before;
    return;
  }
  if (want.size() != static_cast<std::size_t>(b.count) ||
      !std::equal(want.begin(), want.end(), b.runs,
                  [](const Run& p, const Run& q) { return p.x0 == q.x0 && p.x1 == q.x1; })) {
    Rebuild(b, band, want);
    freed += before - static_cast<std::size_t>(rows) * b.Stride() * 4;
  }
  b.checked = true;
}

std::size_t Surface::TrimEdges(Band& b, int band, std::vector<std::uint32_t>& picture) {
  // Only parts of two steps or more, or runs wholly away from the drawing: a sprite walking on
  // leaves one step behind every few ticks, and each look is a read of the source.
  const int keep0 = (std::min(b.wx0, b.px0) / kStep) * kStep;
  const int keep1 = std::min(width_, ((std::max(b.wx1, b.px1) + kStep - 1) / kStep) * kStep);
  if (keep0 >= keep1) return 0;
  if (keep0 == b.triedX0 && keep1 == b.triedX1) return 0; // looked there already
  const int rows = BandRows(band), top = BandTop(band);
  auto clean = [&](int k, int from, int to) { // columns [from, to) of run k equal the source's picture
    const auto w = static_cast<std::size_t>(to - from);
    picture.resize(static_cast<std::size_t>(rows) * w);
    ReadSource(Rect{from, top, to, top + rows}, picture.data(), w);
    for (int y = 0; y < rows; ++y)
      if (!SameColours(b.At(y, k, from), picture.data() + static_cast<std::size_t>(y) * w, w)) return false;
    return true;
  };
  Runs cut;
  for (int k = 0; k < b.count; ++k) {
    const Run r = b.runs[k];
    const bool away = r.x1 <= keep0 || r.x0 >= keep1;
    if (away) {
      if (clean(k, r.x0, r.x1)) cut.push_back(Run{r.x0, r.x1, 0});
      continue;
    }
    if (keep0 - r.x0 >= 2 * kStep && clean(k, r.x0, keep0)) cut.push_back(Run{r.x0, keep0, 0});
    if (r.x1 - keep1 >= 2 * kStep && clean(k, keep1, r.x1)) cut.push_back(Run{keep1, r.x1, 0});
  }
  if (cut.empty()) {
    b.triedX0 = keep0;
    b.triedX1 = keep1;
    return 0;
  }
  const std::size_t before = static_cast<std::size_t>(rows) * b.Stride();
  Rebuild(b, band, Without(Runs(b.runs, b.runs + b.count), cut));
  if (!b.pixels) b.drawn = false;
  return (before - static_cast<std::size_t>(rows) * b.Stride()) * 4;
}

std::size_t Surface::StoredBytes() const {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < bands_.size(); ++i)
    bytes += static_cast<std::size_t>(BandRows(static_cast<int>(i))) * bands_[i].Stride() * 4;
  return bytes;
}

std::vector<Rect> Surface::StoredRuns(int y) const {
  std::vector<Rect> runs;
  const int band = y >> shift_;
  const Band& b = bands_[static_cast<std::size_t>(band)];
  for (int i = 0; i < b.count; ++i)
    runs.push_back(Rect{b.runs[i].x0, BandTop(band), b.runs[i].x1, BandTop(band) + BandRows(band)});
  return runs;
}

} // namespace plat
