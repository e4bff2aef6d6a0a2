// Stock objects, object creation, SelectObject and DeleteObject.
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/core/object.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/font_face.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/gdi_state.h"
#include "platform/gdi/objects.h"
#include "platform/core/refuse.h"
#include "platform/gdi/gdi_seams.h"

namespace plat {

namespace {

// The run's stock objects. A handle is checked before it is handed out again.
std::array<HGDIOBJ, kStockCount>& stockTable() { return Gdi().stock; }

Palette::Entries DefaultPaletteEntries() {
  static constexpr BYTE kColours[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                           {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                           {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                           {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                           {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  Palette::Entries out;
  for (const auto& c : kColours) out.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
  return out;
}

// Sets `kind` together with each object it makes, since the type is no longer visible through the
// `Object` pointer. An index without a case gives null and leaves `kind` alone.
std::unique_ptr<Object> MakeStock(int index, Kind& kind) {
  switch (index) {
  case WHITE_BRUSH: kind = Kind::Brush; return std::make_unique<Brush>(RGB(255, 255, 255), false);
  case LTGRAY_BRUSH: kind = Kind::Brush; return std::make_unique<Brush>(RGB(192, 192, 192), false);
  case GRAY_BRUSH: kind = Kind::Brush; return std::make_unique<Brush>(RGB(128, 128, 128), false);
  case DKGRAY_BRUSH: kind = Kind::Brush; return std::make_unique<Brush>(RGB(64, 64, 64), false);
  case BLACK_BRUSH: kind = Kind::Brush; return std::make_unique<Brush>(RGB(0, 0, 0), false);
  case NULL_BRUSH: kind = Kind::Brush; return std::make_unique<Brush>(RGB(0, 0, 0), true);
  case WHITE_PEN: kind = Kind::Pen; return std::make_unique<Pen>(PS_SOLID, RGB(255, 255, 255));
  case BLACK_PEN: kind = Kind::Pen; return std::make_unique<Pen>(PS_SOLID, RGB(0, 0, 0));
  case NULL_PEN: kind = Kind::Pen; return std::make_unique<Pen>(PS_NULL, RGB(0, 0, 0));
  case ANSI_VAR_FONT:
    kind = Kind::Font;
    // The unary plus turns the lambda into a plain function pointer, which selects the Font
    // constructor that resolves its face later. The -11 asks for a character height of 11 pixels.
    return std::make_unique<Font>(+[]() -> FontFace& { return FontFace::Find(-11, FW_NORMAL, "Helv"); });
  case SYSTEM_FONT: kind = Kind::Font; return std::make_unique<Font>(&FontFace::System);
  case DEFAULT_PALETTE: kind = Kind::Palette; return std::make_unique<Palette>(DefaultPaletteEntries());
  default: return nullptr;
  }
}

// The limit is inclusive: 4096 x 4096 is exactly 16,777,216 pixels and passes.
constexpr long kMaxBitmapPixels = 16L * 1024 * 1024;


HBITMAP AddBitmap(int width, int height, bool mono) {
  // Colour pixels are undefined until drawn, as on the platform: no time goes on clearing a buffer
  // about to be filled. Monochrome ones keep to their two values.
  if (std::optional<Surface> reused = Gdi().pixelPool.Take(width, height, mono)) {
    if (mono) reused->Fill(reused->Bounds(), 0);
    return AddObject(std::make_unique<Bitmap>(std::move(*reused)), Kind::Bitmap);
  }
  return AddObject(std::make_unique<Bitmap>(Surface(width, height, mono, 0, Surface::Flat{})), Kind::Bitmap);
}

} // namespace

// Asks for the running state and not `Gdi()`, which would create a new one when a bitmap dies
// during or after StopGdi. Without a state the pixels are simply freed with the surface.
Bitmap::~Bitmap() {
  if (GdiState* gdi = RunningGdi()) gdi->pixelPool.Give(std::move(surface));
}

HGDIOBJ StockObject(int index) {
  if (index < 0 || index >= kStockCount) return 0;
  HGDIOBJ& h = stockTable()[static_cast<std::size_t>(index)];
  if (h) {
    Object* o = FindAnyObject(h);
    // A live object under this handle is not enough: it must still be a stock one, or the slot is
    // filled afresh.
    if (o && o->stock) return h;
  }
  // `Kind::Count` is a placeholder that never reaches the handle table, because MakeStock sets the
  // kind whenever it returns an object.
  Kind kind = Kind::Count;
  std::unique_ptr<Object> o = MakeStock(index, kind);
  h = o ? AddObject(std::move(o), kind, true) : 0;
  return h;
}

int StockIndexOf(HGDIOBJ object) {
  // Slots not made yet hold 0, so without this test a zero handle would match the first of them.
  if (!object) return -1;
  const auto& table = stockTable();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] == object) return static_cast<int>(i);
  return -1;
}

HBITMAP MakeBitmap(int width, int height, bool mono) {
  // Zero is tested before the sign, so 0 x -5 still gives the 1 x 1 monochrome bitmap and is not
  // refused.
  if (width == 0 || height == 0) return AddBitmap(1, 1, true);
  // The product is taken as `long`. The largest one two shorts can give, 32767 x 32767, is below
  // 2^31 and fits.
  if (width < 0 || height < 0 || static_cast<long>(width) * height > kMaxBitmapPixels) return 0;
  return AddBitmap(width, height, mono);
}

} // namespace plat

using namespace plat;

HGDIOBJ GetStockObject(short object) {
  Trace("GetStockObject", {object});
  return StockObject(object);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  Trace("CreateSolidBrush", {static_cast<long long>(color)});
  if (ShouldFail("CreateSolidBrush")) return 0;
  // The mask drops the top byte of the COLORREF, which macros such as PALETTERGB use as a marker,
  // and keeps the three colour bytes.
  return AddObject(std::make_unique<Brush>(color & 0x00FFFFFF, false), Kind::Brush);
}

HPEN CreatePen(short style, short width, COLORREF color) {
  Trace("CreatePen", {style, width, static_cast<long long>(color)});
  if (style != PS_SOLID && style != PS_DOT && style != PS_NULL) {
    Refuse("CreatePen", "pen style", style);
    return 0;
  }
  // Widths 0 and 1 both mean a one-pixel line, so the width is checked but not stored. A null pen
  // draws nothing and may have any width.
  if (style != PS_NULL && (width < 0 || width > 1)) {
    Refuse("CreatePen", "pen width", width);
    return 0;
  }
  if (ShouldFail("CreatePen")) return 0;
  return AddObject(std::make_unique<Pen>(style, color & 0x00FFFFFF), Kind::Pen);
}

HFONT CreateFont(short height, short width, short escapement, short orientation, short weight, BYTE italic,
                 BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                 BYTE pitchAndFamily, LPCSTR face) {
  Trace("CreateFont",
        {height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet, outPrecision,
         clipPrecision, quality, pitchAndFamily},
        face);
  if (escapement || orientation) {
    Refuse("CreateFont", "escapement", escapement ? escapement : orientation);
    return 0;
  }
  if (italic || underline || strikeOut) {
    // Packs the flags into one number for the report: with flags of 1, italic and strike-out
    // together give 1 + 4 = 5.
    Refuse("CreateFont", "style (italic, underline, strike-out)", italic | (underline << 1) | (strikeOut << 2));
    return 0;
  }
  if (ShouldFail("CreateFont")) return 0;
  // A null face name becomes an empty string, because a string_view must not be built from a null
  // pointer. The Font only points at the face, which the registry keeps for the whole run.
  return AddObject(std::make_unique<Font>(&FontFace::Find(height, weight, face ? face : "")), Kind::Font);
}

HBITMAP CreateBitmap(short width, short height, UINT planes, UINT bitsPerPixel, const void* bits) {
  Trace("CreateBitmap", {width, height, planes, bitsPerPixel});
  unsigned depth = planes * bitsPerPixel;
  // Accepts one bit in total, or a single plane of 24 or 32 bits. Four planes of one bit give a
  // depth of 4 and are refused.
  if (depth != 1 && !(planes == 1 && (bitsPerPixel == 24 || bitsPerPixel == 32))) {
    Refuse("CreateBitmap", "bitmap format (planes x bits)", depth);
    return 0;
  }
  if (ShouldFail("CreateBitmap")) return 0;
  HBITMAP h = MakeBitmap(width, height, depth == 1);
  Bitmap* b = Find<Bitmap>(h);
  // A refused size leaves `b` null. A zero size produced a 1 x 1 bitmap that `bits` does not
  // describe, so its handle is returned without reading them.
  if (!b || !bits || width <= 0 || height <= 0) return h;
  const BYTE* src = static_cast<const BYTE*>(bits);
  // Device-dependent bits: rows padded to 16 bits, top row first.
  if (depth == 1) {
    // Width 16 gives 2 bytes a row and width 17 gives 4.
    std::size_t stride = (static_cast<std::size_t>(width) + 15) / 16 * 2;
    for (int y = 0; y < height; ++y) {
      const BYTE* row = src + stride * static_cast<std::size_t>(y);
      std::uint32_t* out = b->surface.Row(y);
      // The leftmost pixel is the highest bit of its byte. A set bit becomes white and a clear one
      // black, the two values a monochrome surface holds.
      for (int x = 0; x < width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFFFFFF : 0;
    }
  } else {
    std::size_t bytes = bitsPerPixel / 8;
    // Rounds up to an even number of bytes: three 24-bit pixels take 9 bytes, stored as 10.
    std::size_t stride = (static_cast<std::size_t>(width) * bytes + 1) / 2 * 2;
    for (int y = 0; y < height; ++y) {
      const BYTE* row = src + stride * static_cast<std::size_t>(y);
      std::uint32_t* out = b->surface.Row(y);
      for (int x = 0; x < width; ++x) {
        const BYTE* p = row + bytes * static_cast<std::size_t>(x);
        // Bytes come as blue, green, red. The fourth byte of a 32-bit pixel is dropped.
        out[x] = (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
      }
    }
  }
  return h;
}

HBITMAP CreateCompatibleBitmap(HDC dc, short width, short height) {
  Trace("CreateCompatibleBitmap", {dc, width, height});
  DeviceContext* d = Find<DeviceContext>(dc);
  if (!d) return 0;
  if (ShouldFail("CreateCompatibleBitmap")) return 0;
  bool mono = false;
  if (d->IsMemory()) {
    Bitmap* b = Find<Bitmap>(d->state.bitmap);
    // A memory DC takes its format from the bitmap selected into it, so one still holding its
    // initial monochrome bitmap yields monochrome results. If the bitmap cannot be found, the
    // answer is monochrome too.
    mono = !b || b->surface.Mono();
  } else if (std::optional<Canvas> c = d->GetCanvas()) {
    mono = c->Mono();
  }
  return MakeBitmap(width, height, mono);
}

// Returns the handle that was selected before, so the caller can put it back, or 0 when nothing
// changed. Bitmaps need extra checks because each may be in only one DC at a time.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Trace("SelectObject", {dc, object});
  DeviceContext* d = Find<DeviceContext>(dc);
  Object* o = FindAnyObject(object);
  if (!d || !o) return 0;
  DeviceContext::State& s = d->state;
  switch (o->kind) {
  case Kind::Bitmap: {
    auto* b = static_cast<Bitmap*>(o);
    if (!d->IsMemory()) return 0;
    // The mark blocks only while the other DC still exists; one left behind by a deleted DC is
    // overridden.
    if (b->selectedInto && b->selectedInto != dc && Find<DeviceContext>(b->selectedInto)) return 0;
    if (b->ownerDC && b->ownerDC != dc) return 0;
    HBITMAP previous = s.bitmap;
    // The old bitmap's mark is cleared before the new one's is set. When the same bitmap is
    // selected again both are one object, and the reverse order would leave it unmarked while
    // still in the DC.
    if (Bitmap* p = Find<Bitmap>(previous); p && p->selectedInto == dc) p->selectedInto = 0;
    b->selectedInto = dc;
    s.bitmap = object;
    return previous;
  }
  // Brushes, pens and fonts carry no mark of the DCs using them, so one of them may be selected
  // into several at once.
  case Kind::Brush: return std::exchange(s.brush, object);
  case Kind::Pen: return std::exchange(s.pen, object);
  case Kind::Font: return std::exchange(s.font, object);
  // Palettes end up here as well: they go through SelectPalette, which keeps their selection
  // count.
  default: return 0;
  }
}

// Refuses stock objects, bitmaps that a living DC holds or owns, and selected palettes. Brushes,
// pens and fonts may go even while selected, because DCs keep only the handle and look it up on
// each use.
BOOL DeleteObject(HGDIOBJ object) {
  Trace("DeleteObject", {object});
  Object* o = FindAnyObject(object);
  if (!o || o->stock) return FALSE;
  switch (o->kind) {
  case Kind::Bitmap: {
    auto* b = static_cast<Bitmap*>(o);
    if (b->selectedInto && Find<DeviceContext>(b->selectedInto)) return FALSE;
    if (b->ownerDC && Find<DeviceContext>(b->ownerDC)) return FALSE;
    break;
  }
  case Kind::Palette:
    // SelectPalette raises and lowers this count, so the palette can be deleted once every DC has
    // switched to another.
    if (static_cast<Palette*>(o)->selections > 0) return FALSE;
    break;
  case Kind::Brush:
  case Kind::Pen:
  case Kind::Font: break;
  // Other kinds, such as icons and cursors, are not deleted through this call.
  default: return FALSE;
  }
  RemoveObject(object);
  return TRUE;
}

plat::test::CacheUse plat::test::PooledBitmapUse() {
  // Uses `Gdi()`, so asking before any other GDI call creates the state.
  const PixelPool& pool = Gdi().pixelPool;
  return {pool.Count(), pool.BytesKept()};
}
