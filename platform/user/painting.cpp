// Update rectangles, WM_PAINT and the DCs USER hands out on windows and on the screen.
#include <algorithm>

#include "platform/core/backend.h"
#include "platform/gdi/dc.h"
#include "platform/user/user_state.h"

using namespace plat;

namespace {

Rect ToRect(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }
RECT ToRECT(const Rect& r) {
  return RECT{static_cast<short>(r.left), static_cast<short>(r.top), static_cast<short>(r.right),
              static_cast<short>(r.bottom)};
}

// Hands out a DC in screen coordinates on the composed picture. With an origin of (-640, 0) the
// DC's own origin sits at column 640, so screen x -640 lands on column 0; the callback shifts a
// drawn rectangle back the other way. The record carries window 0, by which ReleaseDC knows a
// screen DC.
HDC ScreenDC() {
  UserState& u = User();
  Surface& screen = u.compositor.Screen();
  // Its coordinates are the screen's: (0, 0) lies inside the composed screen when monitors lie left
  // of or above the origin.
  const POINT o = u.compositor.Origin();
  HDC dc = CreateSurfaceDC(&screen, -o.x, -o.y, screen.Bounds(),
                           [o](const Rect& r) { User().compositor.ScreenDrawn(r.Offset(o.x, o.y)); });
  if (dc) u.dcs.push_back(DcRecord{dc, 0, false, nullptr});
  return dc;
}

// A DC on the picture of the window's top-level window: client or whole-window coordinates,
// clipped to what of the window shows through its parents, and to `clip` (the same coordinates).
HDC WindowSurfaceDC(HWND window, bool whole, const Rect* clip, bool paint) {
  UserState& u = User();
  Window* w = WindowOf(window);
  HWND topHandle = TopLevelOf(window);
  Window* top = WindowOf(topHandle);
  if (!w || !top || !top->surface) return 0;
  const POINT at = whole ? POINT{static_cast<short>(w->rect.left), static_cast<short>(w->rect.top)} : w->ClientOrigin();
  Rect visible = whole ? (w->IsChild() ? VisibleClient(*WindowOf(w->parent)).Intersect(w->rect) : w->rect)
                       : VisibleClient(*w);
  if (clip) visible = visible.Intersect(clip->Offset(at.x, at.y));
  // The widened saver's own DC draws where its window was asked to be (window.h).
  if (!paint && !w->asked.Empty())
    visible = visible.Intersect(w->asked.Offset(w->ClientOrigin().x, w->ClientOrigin().y));
  // With the top-level window at (100, 50) and the DC's origin at (120, 80) on the screen, drawing
  // starts at (20, 30) in the picture.
  Rect inSurface = visible.Offset(-top->rect.left, -top->rect.top);
  // The callback keeps the handle and looks it up for each drawing, since the window may be gone
  // while the DC lives. The record holds a share of the surface for the same reason.
  HDC dc = CreateSurfaceDC(top->surface.get(), at.x - top->rect.left, at.y - top->rect.top, inSurface,
                           [topHandle](const Rect& r) {
                             if (Window* t = WindowOf(topHandle)) DamageWindow(*t, r);
                           });
  if (dc) u.dcs.push_back(DcRecord{dc, window, paint, top->surface});
  return dc;
}

bool NeedsPaint(const Window& w) { return !w.update.Empty() || w.ncDirty; }

// Depth first, a window before its children. A hidden window ends its branch, so nothing beneath
// it is reported. A filter matches that one window, not its children, yet the walk still passes
// through the parents to reach it.
HWND FindPaintIn(HWND h, HWND filter) {
  Window* w = WindowOf(h);
  if (!w || !w->Visible()) return 0;
  if (NeedsPaint(*w) && (!filter || h == filter)) return h;
  for (HWND c : w->children)
    if (HWND found = FindPaintIn(c, filter)) return found;
  return 0;
}

} // namespace

namespace plat {

// windowRect is in the picture's coordinates. It is cut to the surface, so a window without one
// records nothing, then merged into the first dirty rectangle it overlaps or added as a new one. A
// ninth rectangle folds the list into one bounding box.
void DamageWindow(Window& w, const Rect& windowRect) {
  Rect r = windowRect.Intersect(w.surface ? w.surface->Bounds() : Rect{});
  if (r.Empty()) return;
  bool merged = false;
  for (Rect& d : w.pictureDirty)
    if (!d.Intersect(r).Empty()) {
      d = d.Union(r);
      merged = true;
      break;
    }
  if (!merged) w.pictureDirty.push_back(r);
  if (w.pictureDirty.size() > 8) {
    Rect all;
    for (const Rect& d : w.pictureDirty) all = all.Union(d);
    w.pictureDirty.assign(1, all);
  }
  if (w.Visible()) User().compositor.Damage(r.Offset(w.rect.left, w.rect.top));
}

void InvalidateClient(HWND window, const Rect* clientRect, bool erase, bool frame) {
  Window* w = WindowOf(window);
  if (!w) return;
  Rect all = w->ClientArea();
  Rect r = clientRect ? clientRect->Intersect(all) : all;
  // Set even when the client part turns out empty: a child may be touched on its border alone.
  if (frame) w->ncDirty = true;
  if (!r.Empty()) {
    w->update = w->update.Union(r);
    w->erase = w->erase || erase;
  }
  // Without clipping of children, a parent's painting covers them: they paint again after it.
  Rect screenPart = r.Offset(w->ClientOrigin().x, w->ClientOrigin().y);
  for (HWND c : w->children) {
    Window* cw = WindowOf(c);
    if (!cw || !cw->Visible() || cw->rect.Intersect(screenPart).Empty()) continue;
    // Example: a parent client at (100, 100) and a child client at (110, 120). The parent's (0, 0,
    // 50, 50) becomes (-10, -20, 40, 30) for the child, and the recursive call cuts it to the
    // child's client area.
    Rect part = screenPart.Offset(-cw->ClientOrigin().x, -cw->ClientOrigin().y);
    InvalidateClient(c, &part, true, true);
  }
}

void PaintFrameNow(HWND window) {
  Window* w = WindowOf(window);
  if (!w) return;
  // Cleared before the message goes out, so a frame invalidated while WM_NCPAINT is handled stays
  // marked.
  w->ncDirty = false;
  if (VisibleOnScreen(window)) Send(window, WM_NCPAINT, 0, 0);
}

// The window that a WM_PAINT is made for: parents before their children.
HWND FindPaintWindow(HWND filter) {
  for (HWND t : User().topLevels)
    if (HWND h = FindPaintIn(t, filter)) return h;
  return 0;
}

} // namespace plat

void InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  Trace("InvalidateRect", {window, erase});
  UserState& u = User();
  if (!window || window == u.desktop) {
    for (HWND t : std::vector<HWND>(u.topLevels)) InvalidateClient(t, nullptr, erase != 0, true);
    u.compositor.Damage(u.compositor.Bounds());
    return;
  }
  if (!WindowOf(window)) return;
  Rect r = rect ? ToRect(*rect) : Rect{};
  InvalidateClient(window, rect ? &r : nullptr, erase != 0, false);
}

void ValidateRect(HWND window, const RECT* rect) {
  Trace("ValidateRect", {window});
  Window* w = WindowOf(window);
  if (!w) return;
  if (!rect) {
    w->update = Rect{};
    w->erase = false;
    return;
  }
  // Only what leaves a rectangle can be taken away; anything else stays to be painted.
  Rect v = ToRect(*rect);
  Rect u = w->update;
  // Example: with (0, 0, 100, 100) pending, validating (0, 0, 100, 40) leaves (0, 40, 100, 100),
  // while (0, 0, 50, 50) would leave an L shape and changes nothing. The inner tests leave the
  // update alone when the rectangle misses it.
  if (v.Intersect(u) == u) {
    u = Rect{};
  } else if (v.left <= u.left && v.right >= u.right) {
    if (v.top <= u.top && v.bottom > u.top)
      u.top = v.bottom;
    else if (v.bottom >= u.bottom && v.top < u.bottom)
      u.bottom = v.top;
  } else if (v.top <= u.top && v.bottom >= u.bottom) {
    if (v.left <= u.left && v.right > u.left)
      u.left = v.right;
    else if (v.right >= u.right && v.left < u.right)
      u.right = v.left;
  }
  w->update = u.Empty() ? Rect{} : u;
  if (w->update.Empty()) w->erase = false;
}

void UpdateWindow(HWND window) {
  Trace("UpdateWindow", {window});
  Window* w = WindowOf(window);
  if (!w || !VisibleOnScreen(window)) return;
  if (w->ncDirty) PaintFrameNow(window);
  // Looked up again, as the WM_NCPAINT handler may have destroyed the window.
  if ((w = WindowOf(window)) && !w->update.Empty()) Send(window, WM_PAINT, 0, 0);
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  Trace("BeginPaint", {window});
  Window* w = WindowOf(window);
  if (!w || !paint) return 0;
  if (w->ncDirty) {
    PaintFrameNow(window);
    if (!(w = WindowOf(window))) return 0;
  }
  // The pending area is taken and cleared before any client drawing, so what gets invalidated from
  // here on, even by WM_ERASEBKGND, waits for another WM_PAINT. The DC is clipped to the area
  // taken.
  Rect update = w->update;
  bool erase = w->erase;
  w->update = Rect{};
  w->erase = false;
  HDC dc = WindowSurfaceDC(window, false, &update, true);
  paint->hdc = dc;
  paint->rcPaint = ToRECT(update);
  paint->fErase = FALSE;
  // fErase tells the program whether the background is still its job: TRUE when WM_ERASEBKGND
  // answered 0.
  if (erase && dc) paint->fErase = Send(window, WM_ERASEBKGND, dc, 0) ? FALSE : TRUE;
  return dc;
}

void EndPaint(HWND window, const PAINTSTRUCT* paint) {
  Trace("EndPaint", {window});
  if (!paint) return;
  UserState& u = User();
  DcRecord* r = u.FindDc(paint->hdc);
  // Accepts just a DC that BeginPaint recorded for this same window; one from GetDC is left alone.
  if (!r || !r->paint || r->window != window) return;
  DestroySurfaceDC(paint->hdc);
  u.ForgetDc(r);
}

HDC GetDC(HWND window) {
  Trace("GetDC", {window});
  UserState& u = User();
  if (!u.running || (window && !WindowOf(window))) return 0;
  if (ShouldFail("GetDC")) return 0;
  if (!window || window == u.desktop) return ScreenDC();
  return WindowSurfaceDC(window, false, nullptr, false);
}

HDC GetWindowDC(HWND window) {
  Trace("GetWindowDC", {window});
  UserState& u = User();
  if (!u.running || (window && !WindowOf(window))) return 0;
  if (ShouldFail("GetWindowDC")) return 0;
  if (!window || window == u.desktop) return ScreenDC();
  return WindowSurfaceDC(window, true, nullptr, false);
}

short ReleaseDC(HWND window, HDC dc) {
  Trace("ReleaseDC", {window, dc});
  UserState& u = User();
  DcRecord* r = u.FindDc(dc);
  if (!r || r->paint) return 0;
  HWND owner = r->window;
  // A screen DC is recorded under window 0, but GetDC also gives it for the desktop handle, so
  // either may be passed back.
  bool screen = owner == 0 && (window == 0 || window == u.desktop);
  if (owner != window && !screen) return 0;
  DestroySurfaceDC(dc);
  u.ForgetDc(r);
  return 1;
}
