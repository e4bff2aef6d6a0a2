// Icon files, LoadIcon, DrawIcon, DestroyIcon, and the stock cursors.
#include "platform/gdi/icon.h"

#include <cstring>
#include <map>
#include <tuple>

#include "platform/gdi/color.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/gdi_state.h"
#include "platform/gdi/objects.h"
#include "platform/kernel/module.h"

namespace plat {

namespace {

// Builds the value from single bytes, low byte first, so neither alignment nor the host's byte
// order matters: 0x20 0x00 gives 32. The caller must know that both bytes are there.
std::uint32_t Le16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace

std::optional<Surface> ParseIco(const std::uint8_t* data, std::size_t size) {
  // The directory header is six bytes: a zero word, the type (1 for icons) and the entry count.
  if (!data || size < 6 || Le16(data) != 0 || Le16(data + 2) != 1) return std::nullopt;
  const std::size_t count = Le16(data + 4);
  // Entries take 16 bytes each, so two of them need 6 + 32 = 38 bytes. Checking this once lets the
  // loop read every entry freely.
  if (count == 0 || 6 + 16 * count > size) return std::nullopt;
  // The 32 x 32 entry with the most bits per pixel.
  const std::uint8_t* best = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = data + 6 + 16 * i;
    if (e[0] != 32 || e[1] != 32) continue;
    // The strict comparison keeps the first of several entries with equal depth. This depth only
    // ranks the entries; the format used for decoding comes from the image's own header.
    if (!best || Le16(e + 6) > Le16(best + 6)) best = e;
  }
  if (!best) return std::nullopt;
  const std::size_t bytes = Le32(best + 8), offset = Le32(best + 12);
  // `offset` is tested first so that `size - offset` cannot wrap. The 40 bytes are what the header
  // reads below rely on.
  if (offset > size || bytes > size - offset || bytes < 40) return std::nullopt;
  const std::uint8_t* img = data + offset;
  const std::uint32_t headerSize = Le32(img);
  const std::int32_t width = static_cast<std::int32_t>(Le32(img + 4));
  const std::int32_t height = static_cast<std::int32_t>(Le32(img + 8));
  const std::uint32_t bpp = Le16(img + 14), compression = Le32(img + 16), clrUsed = Le32(img + 32);
  // The height is 64 for a 32-row icon because it counts the colour rows and the mask rows
  // together.
  if (headerSize < 40 || headerSize > bytes || width != 32 || height != 64 || compression != BI_RGB)
    return std::nullopt;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return std::nullopt;
  // A `clrUsed` of 0 means a full table, so 4 bits per pixel gives 16 colours. Above 8 bits there
  // is no table and the field is ignored.
  std::size_t colours = bpp <= 8 ? (clrUsed ? clrUsed : (1u << bpp)) : 0;
  if (bpp <= 8 && colours > (1u << bpp)) return std::nullopt;
  // Rows are padded to 32 bits: 4 bits per pixel makes 128 bits, or 16 bytes, and 24 bits makes 96
  // bytes. A mask row is exactly 32 bits.
  const std::size_t xorStride = (32 * bpp + 31) / 32 * 4, andStride = 4;
  // With a 40-byte header and 16 colours this is 40 + 64 + 512 + 128 = 744 bytes. The pixel loop
  // does no bounds checks of its own on the data and depends on this one.
  const std::size_t need = headerSize + 4 * colours + xorStride * 32 + andStride * 32;
  if (need > bytes) return std::nullopt;
  const std::uint8_t* table = img + headerSize;
  const std::uint8_t* xorBits = table + 4 * colours;
  const std::uint8_t* andBits = xorBits + xorStride * 32;

  // With 32 bits a pixel the alpha channel decides, unless it is all zero.
  bool useAlpha = false;
  // One nonzero alpha byte is enough, so the scan stops there. If all are zero, obeying them would
  // hide the whole icon, and the mask decides instead.
  if (bpp == 32)
    for (int i = 0; i < 32 * 32 && !useAlpha; ++i) useAlpha = xorBits[4 * i + 3] != 0;

  Surface out(32, 32, false, 0);
  for (int row = 0; row < 32; ++row) {
    const int y = 31 - row; // rows are stored bottom-up
    const std::uint8_t* xr = xorBits + xorStride * static_cast<std::size_t>(row);
    const std::uint8_t* ar = andBits + andStride * static_cast<std::size_t>(row);
    for (int x = 0; x < 32; ++x) {
      std::uint32_t rgb = 0;
      std::size_t index = 0;
      switch (bpp) {
      case 1: index = (xr[x >> 3] >> (7 - (x & 7))) & 1; break;
      // The left pixel of each pair sits in the high half: 0x5A gives 5 for even x and 10 for odd
      // x.
      case 4: index = (x & 1) ? xr[x >> 1] & 0x0F : xr[x >> 1] >> 4; break;
      case 8: index = xr[x]; break;
      default: {
        const std::uint8_t* p = xr + static_cast<std::size_t>(x) * (bpp / 8);
        rgb = PixelFromRgb(p[2], p[1], p[0]);
      }
      }
      if (bpp <= 8) {
        // A table may be shorter than the depth allows. With 10 colours at 4 bits per pixel, index
        // 12 would read past it, so the whole icon is refused.
        if (index >= colours) return std::nullopt;
        const std::uint8_t* q = table + 4 * index;
        rgb = PixelFromRgb(q[2], q[1], q[0]);
      }
      // Alpha is cut to on or off: 127 is transparent, 128 opaque. In the mask a set bit means
      // transparent.
      bool transparent = useAlpha ? xr[4 * x + 3] < 128 : ((ar[x >> 3] >> (7 - (x & 7))) & 1) != 0;
      out.Set(x, y, transparent ? 0 : (0xFF000000u | rgb));
    }
  }
  return out;
}

const Surface* IconPixels(HICON icon) {
  Icon* i = Find<Icon>(icon);
  return i ? &i->pixels : nullptr;
}

const Surface* ModuleIconPixels(HINSTANCE instance) {
  const ModuleDef* module = FindModule(instance);
  if (!module) return nullptr;
  for (int i = 0; i < module->resourceCount; ++i) {
    const ResourceEntry& e = module->resources[i];
    // Only the first icon entry with a numeric type counts. If it does not parse, later ones are
    // not tried.
    if (e.typeName || e.typeId != reinterpret_cast<std::uintptr_t>(RT_ICON)) continue;
    // Read-only resource data: its pixels are the same for every run.
    static std::map<const ResourceEntry*, std::optional<Surface>> parsed;
    auto it = parsed.find(&e);
    // A failed parse is stored too, as an empty optional, so it is not repeated. Map nodes do not
    // move, so pointers returned earlier stay valid as entries are added.
    if (it == parsed.end()) it = parsed.emplace(&e, ParseIco(e.data, e.size)).first;
    return it->second ? &*it->second : nullptr;
  }
  return nullptr;
}

WORD CursorShape(HCURSOR cursor) {
  Cursor* c = Find<Cursor>(cursor);
  return c ? c->id : 0;
}

} // namespace plat

using namespace plat;

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
  const bool byId = IS_INTRESOURCE(name);
  const WORD id = byId ? static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)) : 0;
  Trace("LoadIcon", {instance, id}, byId ? nullptr : name);
  GdiState& reg = Gdi(); // the run's icons, so that one resource gives one handle
  if (instance == 0) {
    if (!byId) return 0;
    // `h` refers to the map's slot, so assigning to it below records the new handle. A failed
    // drawing leaves 0 there, and the next call tries again.
    HICON& h = reg.stockIcons[id];
    if (Find<Icon>(h)) return h;
    std::optional<Surface> pixels = DrawStockIcon(id);
    h = pixels ? AddObject(std::make_unique<Icon>(std::move(*pixels)), Kind::Icon, true) : 0;
    return h;
  }
  if (ShouldFail("LoadIcon")) return 0;
  const ResourceEntry* e = FindResourceEntry(instance, name, RT_ICON);
  if (!e) return 0;
  // The key is the resource entry and not the name, so two names that lead to one entry share a
  // handle.
  HICON& h = reg.moduleIcons[{instance, e}];
  if (Find<Icon>(h)) return h;
  std::optional<Surface> pixels = ParseIco(e->data, e->size);
  h = pixels ? AddObject(std::make_unique<Icon>(std::move(*pixels)), Kind::Icon, true) : 0;
  return h;
}

BOOL DrawIcon(HDC dc, short x, short y, HICON icon) {
  Trace("DrawIcon", {dc, x, y, icon});
  DeviceContext* d = Find<DeviceContext>(dc);
  Icon* i = Find<Icon>(icon);
  if (!d || !i) return FALSE;
  std::optional<Canvas> c = d->GetCanvas();
  if (!c) return FALSE;
  Rect changed;
  for (int iy = 0; iy < i->pixels.Height(); ++iy)
    for (int ix = 0; ix < i->pixels.Width(); ++ix) {
      std::uint32_t p = i->pixels.At(ix, iy);
      int sx = x + c->originX + ix, sy = y + c->originY + iy;
      // The canvas origin is already added here, because the clip is in surface pixels.
      if (!(p >> 24) || !c->clip.Contains(sx, sy)) continue;
      p &= kPixelMask;
      c->surface->Set(sx, sy, c->Mono() ? MonoFromPixel(p) : p);
      changed = changed.Union(Rect{sx, sy, sx + 1, sy + 1});
    }
  d->Damaged(changed);
  return TRUE;
}

// Icons belong to their module or to the platform (see icon.h): there is nothing to destroy.
BOOL DestroyIcon(HICON icon) {
  Trace("DestroyIcon", {icon});
  return FALSE;
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
  const bool byId = IS_INTRESOURCE(name);
  const WORD id = byId ? static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)) : 0;
  Trace("LoadCursor", {instance, id}, byId ? nullptr : name);
  if (instance != 0 || !byId) return 0; // the program has no cursor resources
  // `name` is known to hold an integer id here, so comparing the pointers compares the ids.
  if (name != IDC_ARROW && name != IDC_IBEAM) return 0;
  HCURSOR& h = Gdi().stockCursors[id];
  if (!Find<Cursor>(h)) h = AddObject(std::make_unique<Cursor>(id), Kind::Cursor, true);
  return h;
}
