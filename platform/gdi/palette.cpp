// Logical palettes. The surfaces are true colour, so a palette never changes the colours that
// DIB_RGB_COLORS drawing shows; what the platform keeps exact is which palette each DC holds.
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/objects.h"

using namespace plat;

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  Trace("CreatePalette", {palette ? palette->palVersion : 0, palette ? palette->palNumEntries : 0});
  if (!palette || palette->palVersion != 0x300) return 0;
  if (ShouldFail("CreatePalette")) return 0;
  Palette::Entries entries(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return AddObject(std::make_unique<Palette>(std::move(entries)), Kind::Palette);
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background) {
  Trace("SelectPalette", {dc, palette, background});
  DeviceContext* d = Find<DeviceContext>(dc);
  Palette* p = Find<Palette>(palette);
  if (!d || !p) return 0;
  HPALETTE previous = d->state.palette;
  if (previous == palette) return previous;
  if (Palette* old = Find<Palette>(previous)) --old->selections;
  ++p->selections;
  d->state.palette = palette;
  return previous;
}

UINT RealizePalette(HDC dc) {
  Trace("RealizePalette", {dc});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d) return 0;
  Palette* p = Find<Palette>(d->state.palette);
  return p ? static_cast<UINT>(p->entries.size()) : 0;
}

BOOL UnrealizeObject(HGDIOBJ object) {
  Trace("UnrealizeObject", {object});
  return Find<Palette>(object) || Find<Brush>(object) ? TRUE : FALSE;
}
