// Rectangle arithmetic on the API's 16-bit RECT.
#include <algorithm>

#include "platform/core/object.h"
#include "platform/win16.h"

using plat::Trace;

void SetRect(LPRECT rect, short left, short top, short right, short bottom) {
  Trace("SetRect", {left, top, right, bottom});
  if (rect) *rect = RECT{left, top, right, bottom};
}

void SetRectEmpty(LPRECT rect) {
  Trace("SetRectEmpty", {});
  if (rect) *rect = RECT{0, 0, 0, 0};
}

void CopyRect(LPRECT dst, const RECT* src) {
  Trace("CopyRect", {});
  // With either pointer null the destination keeps its old value.
  if (dst && src) *dst = *src;
}

BOOL IsRectEmpty(const RECT* rect) {
  Trace("IsRectEmpty", {});
  // A null rectangle counts as empty, and so does one with reversed edges.
  return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

// An empty rectangle takes no part in a union; the union of two empty ones is empty.
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  Trace("UnionRect", {});
  if (!dst || !a || !b) return FALSE;
  // Both inputs are judged before anything is written, so `dst` may be the same rectangle as `a`
  // or `b`.
  bool emptyA = IsRectEmpty(a), emptyB = IsRectEmpty(b);
  if (emptyA && emptyB) {
    *dst = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (emptyA) {
    *dst = *b;
  } else if (emptyB) {
    *dst = *a;
  } else {
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return TRUE;
}

BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  Trace("IntersectRect", {});
  if (!dst || !a || !b) return FALSE;
  // Built in a local so that `dst` may also be one of the inputs.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // Rectangles that only touch do not intersect: 0..10 and 10..20 give left = right = 10, so the
  // result is zeroed.
  if (r.right <= r.left || r.bottom <= r.top) {
    *dst = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *dst = r;
  return TRUE;
}

BOOL PtInRect(const RECT* rect, POINT point) {
  Trace("PtInRect", {point.x, point.y});
  // Left and top belong to the rectangle, right and bottom do not: 0..10 holds 0 and 9 but not 10.
  return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

void OffsetRect(LPRECT rect, short dx, short dy) {
  Trace("OffsetRect", {dx, dy});
  if (!rect) return;
  // The sum is made as int and cut back to 16 bits, so 32767 + 1 wraps to -32768.
  rect->left = static_cast<short>(rect->left + dx);
  rect->right = static_cast<short>(rect->right + dx);
  rect->top = static_cast<short>(rect->top + dy);
  rect->bottom = static_cast<short>(rect->bottom + dy);
}

void InflateRect(LPRECT rect, short dx, short dy) {
  Trace("InflateRect", {dx, dy});
  if (!rect) return;
  // Each side moves by the full amount: 10..20 inflated by 3 is 7..23. Negative amounts shrink and
  // may cross the edges: by -6 it is 16..14, which IsRectEmpty calls empty.
  rect->left = static_cast<short>(rect->left - dx);
  rect->right = static_cast<short>(rect->right + dx);
  rect->top = static_cast<short>(rect->top - dy);
  rect->bottom = static_cast<short>(rect->bottom + dy);
}

BOOL EqualRect(const RECT* a, const RECT* b) {
  Trace("EqualRect", {});
  // Compares coordinates only, so two empty rectangles may differ; a null equals nothing, not even
  // another null.
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
