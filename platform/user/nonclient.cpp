// The non-client area in the classic look, and the system metrics it is measured by.
//
// Metrics (VGA, as the classic platform had them): SM_CXBORDER/SM_CYBORDER 1 (the thin black line),
// SM_CXDLGFRAME/SM_CYDLGFRAME 4 (a dialog frame: a black outline and three pixels in the caption's
// colour), SM_CXFRAME/SM_CYFRAME 4 (a sizing frame: black, two grey, black), SM_CYCAPTION 20 (the
// caption bar of 19 pixels and the black line under it), SM_CYMENU 18, SM_CXVSCROLL/SM_CYHSCROLL 17,
// icons and cursors 32 x 32, SM_CXDOUBLECLK/SM_CYDOUBLECLK 4.
//
// A window's frame, from the outside in: the dialog or sizing frame (WS_DLGFRAME alone, a modal
// dialog frame, or WS_THICKFRAME), then the border line (WS_BORDER, part of WS_CAPTION), then the
// caption (WS_CAPTION) with the system-menu box at its left (WS_SYSMENU).
#include <algorithm>

#include "platform/core/backend.h"
#include "platform/gdi/dc.h"
#include "platform/user/user_state.h"

using namespace plat;

namespace {

constexpr int kCaptionBar = 19;
constexpr int kSysMenuBox = 18;

std::uint32_t Pixel(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// Draws rectangles onto a top-level window's picture, clipped to what of a window may be drawn.
class FramePainter {
public:
  FramePainter(Window& top, Rect clip) : top_(top), clip_(clip) {}
  void Fill(Rect r, std::uint32_t rgb) {
    r = r.Intersect(clip_);
    if (r.Empty()) return;
    top_.surface->Fill(r, rgb);
  }
  // A ring `inset` pixels inside r, one pixel wide.
  void Ring(const Rect& r, int inset, std::uint32_t rgb) {
    Rect i{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
    if (i.Empty()) return;
    Fill({i.left, i.top, i.right, i.top + 1}, rgb);
    Fill({i.left, i.bottom - 1, i.right, i.bottom}, rgb);
    Fill({i.left, i.top, i.left + 1, i.bottom}, rgb);
    Fill({i.right - 1, i.top, i.right, i.bottom}, rgb);
  }
  void Text(const std::string& text, Rect r, COLORREF colour) {
    Rect clip = r.Intersect(clip_);
    if (clip.Empty() || text.empty()) return;
    HDC dc = CreateSurfaceDC(top_.surface.get(), 0, 0, clip, nullptr);
    if (!dc) return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    RECT rc{static_cast<short>(r.left), static_cast<short>(r.top), static_cast<short>(r.right),
            static_cast<short>(r.bottom)};
    DrawText(dc, text.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (old) SelectObject(dc, old);
    DestroySurfaceDC(dc);
  }

private:
  Window& top_;
  Rect clip_;
};

} // namespace

namespace plat {

FrameLayout LayoutFor(DWORD style, DWORD exStyle) {
  FrameLayout f;
  bool child = (style & WS_CHILD) != 0;
  // DS_MODALFRAME shares its bit with control styles, so it counts only on top-level windows.
  f.modal = (exStyle & WS_EX_DLGMODALFRAME) || (!child && (style & DS_MODALFRAME));
  f.caption = (style & WS_CAPTION) == WS_CAPTION;
  f.thick = (style & WS_THICKFRAME) != 0;
  bool dialogFrame = f.modal || (style & WS_CAPTION) == WS_DLGFRAME;
  f.frame = dialogFrame || f.thick ? 4 : 0;
  f.border = (style & WS_BORDER) ? 1 : 0;
  f.sysMenu = f.caption && (style & WS_SYSMENU);
  return f;
}

Rect ClientFor(DWORD style, DWORD exStyle, const Rect& window) {
  FrameLayout f = LayoutFor(style, exStyle);
  Rect c{window.left + f.side(), window.top + f.top(), window.right - f.side(), window.bottom - f.side()};
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

Rect SysMenuBox(const Window& w) {
  FrameLayout f = LayoutFor(w.style, w.exStyle);
  if (!f.sysMenu) return Rect{};
  int x = w.rect.left + f.side(), y = w.rect.top + f.side();
  return Rect{x, y, x + kSysMenuBox, y + kCaptionBar};
}

void DrawFrame(HWND window) {
  Window* w = WindowOf(window);
  Window* top = WindowOf(TopLevelOf(window));
  if (!w || !top || !top->surface) return;
  FrameLayout f = LayoutFor(w->style, w->exStyle);
  if (!f.frame && !f.border && !f.caption) return;
  // Everything in the top-level window's pixels.
  Rect r = w->rect.Offset(-top->rect.left, -top->rect.top);
  Rect clip = r;
  if (w->IsChild())
    if (Window* p = WindowOf(w->parent)) clip = VisibleClient(*p).Offset(-top->rect.left, -top->rect.top).Intersect(r);
  FramePainter paint(*top, clip);
  bool active = w->ncActive;
  std::uint32_t black = Pixel(GetSysColor(COLOR_WINDOWFRAME));
  int inset = 0;
  if (f.frame) {
    std::uint32_t band = f.thick && !f.modal ? Pixel(GetSysColor(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER))
                                             : Pixel(GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    paint.Ring(r, 0, black);
    for (int i = 1; i < f.frame; ++i) paint.Ring(r, i, band);
    if (f.thick && !f.modal) paint.Ring(r, f.frame - 1, black);
    inset = f.frame;
  }
  if (f.border) {
    paint.Ring(r, inset, black);
    inset += f.border;
  }
  if (f.caption) {
    Rect bar{r.left + inset, r.top + inset, r.right - inset, r.top + inset + kCaptionBar};
    paint.Fill(bar, Pixel(GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION)));
    paint.Fill({bar.left, bar.bottom, bar.right, bar.bottom + 1}, black);
    Rect title = bar;
    if (f.sysMenu) {
      Rect box{bar.left, bar.top, bar.left + kSysMenuBox, bar.bottom};
      paint.Fill(box, Pixel(GetSysColor(COLOR_BTNFACE)));
      paint.Fill({box.right, box.top, box.right + 1, box.bottom}, black);
      // The bar of the space key that opens the menu, with its shadow.
      int bx = box.left + 3, by = box.top + 8;
      paint.Fill({bx + 1, by + 1, bx + 14, by + 4}, black);
      paint.Fill({bx, by, bx + 13, by + 3}, 0xFFFFFF);
      title.left = box.right + 1;
    }
    paint.Text(w->text, title, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  }
  // Only the frame changed; the client area is the window's own to draw.
  Rect c = w->client.Offset(-top->rect.left, -top->rect.top);
  DamageWindow(*top, Rect{clip.left, clip.top, clip.right, c.top}.Intersect(clip));
  DamageWindow(*top, Rect{clip.left, c.bottom, clip.right, clip.bottom}.Intersect(clip));
  DamageWindow(*top, Rect{clip.left, c.top, c.left, c.bottom}.Intersect(clip));
  DamageWindow(*top, Rect{c.right, c.top, clip.right, c.bottom}.Intersect(clip));
}

short HitTest(HWND window, POINT p) {
  Window* w = WindowOf(window);
  if (!w || !w->rect.Contains(p.x, p.y)) return HTNOWHERE;
  if (w->client.Contains(p.x, p.y)) return HTCLIENT;
  FrameLayout f = LayoutFor(w->style, w->exStyle);
  if (f.caption) {
    if (SysMenuBox(*w).Contains(p.x, p.y)) return HTSYSMENU;
    int top = w->rect.top + f.side();
    if (p.y >= top && p.y < top + kCaptionBar && p.x >= w->rect.left + f.side() && p.x < w->rect.right - f.side())
      return HTCAPTION;
  }
  return HTBORDER;
}

} // namespace plat

short GetSystemMetrics(short index) {
  Trace("GetSystemMetrics", {index});
  UserState& u = User();
  Backend* b = CurrentBackend();
  // The size of the monitor whose top-left corner is the origin (the primary one, else the one with
  // the pointer; the screen when there is one), as the old system answered its primary monitor's.
  // The saver's centring (its password dialog at SM_CXSCREEN / 2 less half the dialog's width) and
  // the message boxes' thus land on that monitor's centre, never across two; the bird walks and
  // wraps within it; and the saver's popup of this size at the origin is widened to every monitor
  // (windows.cpp).
  const Rect m = b ? b->Monitor() : u.compositor.Bounds();
  short cx = static_cast<short>(m.Width());
  short cy = static_cast<short>(m.Height());
  switch (index) {
  case SM_CXSCREEN: return cx;
  case SM_CYSCREEN: return cy;
  case SM_CXVSCROLL:
  case SM_CYHSCROLL: return 17;
  case SM_CYCAPTION: return 20;
  case SM_CXBORDER:
  case SM_CYBORDER: return 1;
  case SM_CXDLGFRAME:
  case SM_CYDLGFRAME: return 4;
  case SM_CXICON:
  case SM_CYICON:
  case SM_CXCURSOR:
  case SM_CYCURSOR: return 32;
  case SM_CYMENU: return 18;
  case SM_CXFULLSCREEN: return cx;
  case SM_CYFULLSCREEN: return static_cast<short>(cy - 20);
  case SM_MOUSEPRESENT: return 1;
  case SM_CXFRAME:
  case SM_CYFRAME: return 4;
  case SM_CXDOUBLECLK:
  case SM_CYDOUBLECLK: return 4;
  case SM_PENWINDOWS: return static_cast<short>(u.penModule);
  default: return 0;
  }
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  Trace("AdjustWindowRectEx", {static_cast<long long>(style), menu, static_cast<long long>(exStyle)});
  if (!rect) return FALSE;
  FrameLayout f = LayoutFor(style, exStyle);
  rect->left = static_cast<short>(rect->left - f.side());
  rect->right = static_cast<short>(rect->right + f.side());
  rect->bottom = static_cast<short>(rect->bottom + f.side());
  rect->top = static_cast<short>(rect->top - f.top() - (menu ? 18 : 0));
  return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
  Trace("AdjustWindowRect", {static_cast<long long>(style), menu});
  return AdjustWindowRectEx(rect, style, menu, 0);
}
