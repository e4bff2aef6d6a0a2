// Rect: a rectangle of pixels, right and bottom exclusive, as surfaces, USER and backends use it.
#pragma once

#include <algorithm>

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

// Calls out(part) for each part of `r` outside `cut`: above, below and to either side of it.
template <class Out>
void ForEachOutside(const Rect& r, const Rect& cut, Out out) {
  const Rect in = r.Intersect(cut);
  if (in.Empty()) {
    if (!r.Empty()) out(r);
    return;
  }
  for (const Rect& p : {Rect{r.left, r.top, r.right, in.top}, Rect{r.left, in.bottom, r.right, r.bottom},
                        Rect{r.left, in.top, in.left, in.bottom}, Rect{in.right, in.top, r.right, in.bottom}})
    if (!p.Empty()) out(p);
}

} // namespace plat
