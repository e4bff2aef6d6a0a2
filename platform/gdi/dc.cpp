// DC creation and the DC's own state: colours, background mode, saved states, clipping, device
// capabilities.
#include "platform/gdi/dc.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/gdi_state.h"
#include "platform/gdi/objects.h"
#include "platform/core/refuse.h"

namespace plat {

namespace {

// Gives a new DC its default objects. The palette counts its selections, so this increment is
// matched by the decrement in the DC's destructor; the bitmap is left for the caller to set.
void InitState(DeviceContext& d) {
  d.state.brush = StockObject(WHITE_BRUSH);
  d.state.pen = StockObject(BLACK_PEN);
  d.state.font = StockObject(SYSTEM_FONT);
  d.state.palette = StockObject(DEFAULT_PALETTE);
  if (Palette* p = Find<Palette>(d.state.palette)) ++p->selections;
}

} // namespace

HDC CreateSurfaceDC(Surface* target, int originX, int originY, const Rect& clip,
                    std::function<void(const Rect&)> damaged) {
  // A DeviceContext with a null target counts as a memory DC, so none may be made here.
  if (!target) return 0;
  auto dc = std::make_unique<DeviceContext>(target, originX, originY, clip, std::move(damaged));
  InitState(*dc);
  return AddObject(std::move(dc), Kind::DC);
}

// Removes surface DCs only; a memory DC's handle is left alone, as DeleteDC is the call for those.
void DestroySurfaceDC(HDC dc) {
  DeviceContext* d = Find<DeviceContext>(dc);
  if (d && !d->IsMemory()) RemoveObject(dc);
}

void SetScreenSize(int width, int height) {
  Gdi().screenWidth = width;
  Gdi().screenHeight = height;
}

} // namespace plat

using namespace plat;

// The DC passed in is only checked, not copied from: the new one starts with stock objects and its
// own 1 x 1 monochrome bitmap. 0 is accepted as well.
HDC CreateCompatibleDC(HDC dc) {
  Trace("CreateCompatibleDC", {dc});
  if (dc && !Find<DeviceContext>(dc)) return 0;
  if (ShouldFail("CreateCompatibleDC")) return 0;
  HBITMAP made = MakeBitmap(1, 1, true);
  if (!made) return 0;
  std::unique_ptr<Object> own = TakeObject(made);
  std::unique_ptr<Object> d = std::make_unique<DeviceContext>();
  // Raw pointers are taken before the objects move into the handle table, as their fields are
  // filled in afterwards.
  Bitmap* b = static_cast<Bitmap*>(own.get());
  DeviceContext* dcRecord = static_cast<DeviceContext*>(d.get());
  HBITMAP ownHandle = AddObject(std::move(own), Kind::Bitmap);
  if (!ownHandle) return 0;
  InitState(*dcRecord);
  dcRecord->state.bitmap = ownHandle;
  dcRecord->defaultBitmap = ownHandle;
  HDC h = AddObject(std::move(d), Kind::DC);
  if (!h) {
    RemoveObject(ownHandle);
    return 0;
  }
  // The DC's handle is known only from here on. ownerDC keeps RestoreDC from selecting this bitmap
  // into another DC.
  b->ownerDC = h;
  b->selectedInto = h;
  return h;
}

BOOL DeleteDC(HDC dc) {
  Trace("DeleteDC", {dc});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d || !d->IsMemory()) return FALSE;
  RemoveObject(dc);
  return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  Trace("SetTextColor", {dc, static_cast<long long>(color)});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d) return CLR_INVALID;
  // Stored colours have a clear top byte, so a previous colour returned here cannot equal
  // CLR_INVALID.
  return std::exchange(d->state.textColor, color & 0x00FFFFFF);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  Trace("SetBkColor", {dc, static_cast<long long>(color)});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d) return CLR_INVALID;
  return std::exchange(d->state.bkColor, color & 0x00FFFFFF);
}

short SetBkMode(HDC dc, short mode) {
  Trace("SetBkMode", {dc, mode});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(d->state.bkMode, mode);
}

short SaveDC(HDC dc) {
  Trace("SaveDC", {dc});
  DeviceContext* d = Find<DeviceContext>(dc);
  // The level is returned as a short, so the stack stops at 32767.
  if (!d || d->saved.size() >= 32767) return 0;
  d->saved.push_back(d->state);
  return static_cast<short>(d->saved.size());
}

BOOL RestoreDC(HDC dc, short savedLevel) {
  Trace("RestoreDC", {dc, savedLevel});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d) return FALSE;
  int count = static_cast<int>(d->saved.size());
  // Negative levels count back from the newest: with 3 saved, -1 gives 3 and -3 gives 1. 0 fails
  // the check below.
  int level = savedLevel < 0 ? count + 1 + savedLevel : savedLevel;
  if (level < 1 || level > count) return FALSE;
  // Copied first, because the resize discards this level together with those above it.
  DeviceContext::State s = d->saved[static_cast<std::size_t>(level - 1)];
  d->saved.resize(static_cast<std::size_t>(level - 1));

  // The saved bitmap comes back only if it still exists and no other DC holds it.
  if (s.bitmap != d->state.bitmap) {
    Bitmap* wanted = Find<Bitmap>(s.bitmap);
    // A bitmap whose selectedInto names a DC that is gone counts as free.
    bool available = wanted && (!wanted->selectedInto || !Find<DeviceContext>(wanted->selectedInto)) &&
                     (!wanted->ownerDC || wanted->ownerDC == dc);
    if (available) {
      if (Bitmap* cur = Find<Bitmap>(d->state.bitmap); cur && cur->selectedInto == dc) cur->selectedInto = 0;
      wanted->selectedInto = dc;
    } else {
      s.bitmap = d->state.bitmap;
    }
  }
  // Moves the selection count while both handles are still known; the assignment below overwrites
  // the old one.
  if (s.palette != d->state.palette) {
    if (Palette* p = Find<Palette>(d->state.palette)) --p->selections;
    if (Palette* p = Find<Palette>(s.palette)) ++p->selections;
  }
  d->state = s;
  return TRUE;
}

short IntersectClipRect(HDC dc, short left, short top, short right, short bottom) {
  Trace("IntersectClipRect", {dc, left, top, right, bottom});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d) return RGN_ERROR;
  Rect r{left, top, right, bottom};
  // Clips only shrink here: {0,0,100,100} then {50,50,200,200} leaves {50,50,100,100}. An empty
  // result stays set, so it blocks drawing rather than lifting the clip.
  d->state.userClip = d->state.userClip ? d->state.userClip->Intersect(r) : (r.Empty() ? Rect{} : r);
  std::optional<Canvas> c = d->GetCanvas();
  return c && !c->clip.Empty() ? SIMPLEREGION : NULLREGION;
}

short GetDeviceCaps(HDC dc, short index) {
  Trace("GetDeviceCaps", {dc, index});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d) return 0;
  switch (index) {
  case BITSPIXEL: return 24;
  case PLANES: return 1;
  case LOGPIXELSX:
  case LOGPIXELSY: return 96;
  case SIZEPALETTE: return 0;
  case NUMCOLORS: return -1;
  case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV;
  case HORZRES:
  case VERTRES: {
    // Without a screen size a DC answers with its surface's, so a fresh memory DC reports 1 x 1.
    if (const GdiState& g = Gdi(); g.screenWidth > 0 && g.screenHeight > 0)
      return static_cast<short>(index == HORZRES ? g.screenWidth : g.screenHeight);
    std::optional<Canvas> c = d->GetCanvas();
    if (!c) return 0;
    return static_cast<short>(index == HORZRES ? c->surface->Width() : c->surface->Height());
  }
  default: Refuse("GetDeviceCaps", "index", index); return 0;
  }
}
