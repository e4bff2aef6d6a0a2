// What the surface's files share: the runs of columns a band's pixels are worked out in, and
// comparing colours.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace plat::surface_detail {

inline constexpr std::uint32_t kColour = 0x00FFFFFF;

// Whether n pixels show the same colours (stored pixels that do go back to the source's picture,
// which they then are again).
inline bool SameColours(const std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
  std::uint32_t differ = 0;
  for (std::size_t i = 0; i < n; ++i) differ |= (a[i] ^ b[i]) & kColour;
  return differ == 0;
}

// Sorts runs and joins those that overlap or touch.
template <class Runs>
void Merge(Runs& runs) {
  using Run = typename Runs::value_type;
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.x0 < b.x0; });
  std::size_t n = 0;
  for (const Run& r : runs) {
    if (r.x1 <= r.x0) continue;
    if (n > 0 && r.x0 <= runs[n - 1].x1) {
      runs[n - 1].x1 = std::max(runs[n - 1].x1, r.x1);
      continue;
    }
    runs[n++] = r;
  }
  runs.resize(n);
}

// At most `limit` runs: the two nearest become one, holding the columns between them.
template <class Runs>
void Limit(Runs& runs, std::size_t limit) {
  while (runs.size() > limit) {
    std::size_t best = 0;
    for (std::size_t i = 1; i + 1 < runs.size(); ++i)
      if (runs[i + 1].x0 - runs[i].x1 < runs[best + 1].x0 - runs[best].x1) best = i;
    runs[best].x1 = runs[best + 1].x1;
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(best) + 1);
  }
}

// The columns of `runs` outside `cut` (both sorted and apart).
template <class Runs>
Runs Without(const Runs& runs, const Runs& cut) {
  using Run = typename Runs::value_type;
  Runs out;
  for (const Run& r : runs) {
    int x = r.x0;
    for (const Run& c : cut) {
      if (c.x1 <= x || c.x0 >= r.x1) continue;
      if (c.x0 > x) out.push_back(Run{x, c.x0, 0});
      x = std::max(x, c.x1);
    }
    if (x < r.x1) out.push_back(Run{x, r.x1, 0});
  }
  return out;
}

} // namespace plat::surface_detail
