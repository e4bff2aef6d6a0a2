// The GDI objects behind bitmap, brush, pen, palette and cursor handles. Each is a plain record in
// the platform's handle table; DCs refer to them by handle and look them up on every use, so a
// deleted object is never dereferenced.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/rect.h"
#include "platform/core/surface.h"
#include "platform/win16.h"

namespace plat {

// A bitmap: its pixels, and the DC it is selected into (a bitmap lives in at most one DC, and is
// not deleted while it is there). `ownerDC` marks the 1 x 1 bitmap a memory DC starts with: the DC
// frees it, nobody else.
class Bitmap : public Object {
public:
  static constexpr Kind kKind = Kind::Bitmap;
  explicit Bitmap(Surface pixels) : surface(std::move(pixels)) {}
  ~Bitmap() override; // its pixels may serve the next bitmap of the same size
  Surface surface;
  HDC selectedInto = 0;
  HDC ownerDC = 0;
};

// A solid brush; the hollow brush paints nothing.
class Brush : public Object {
public:
  static constexpr Kind kKind = Kind::Brush;
  Brush(COLORREF c, bool isHollow) : color(c), hollow(isHollow) {}
  COLORREF color;
  bool hollow;
};

// A cosmetic pen, one pixel wide: solid, dotted or null.
class Pen : public Object {
public:
  static constexpr Kind kKind = Kind::Pen;
  Pen(short s, COLORREF c) : style(s), color(c) {}
  short style;
  COLORREF color;
};

// A logical palette: its entries as given. On the true-colour surfaces it does not change what
// DIB_RGB_COLORS drawing shows; DCs keep track of which one is selected.
class Palette : public Object {
public:
  static constexpr Kind kKind = Kind::Palette;
  using Entries = std::vector<PALETTEENTRY, PieceAllocator<PALETTEENTRY>>;
  explicit Palette(Entries e) : entries(std::move(e)) {}
  Entries entries;
  int selections = 0; // DCs that have it selected now; it is not deleted while selected
};

// A cursor: only its shape's id; backends draw their own pictures for it.
class Cursor : public Object {
public:
  static constexpr Kind kKind = Kind::Cursor;
  explicit Cursor(WORD i) : id(i) {}
  WORD id;
};

} // namespace plat

namespace plat {

class FontFace;

// A logical font: the face and size the font mapper chose for the request.
// Stock fonts find their face when first drawn with, so a program that draws no text opens none.
class Font : public Object {
public:
  static constexpr Kind kKind = Kind::Font;
  explicit Font(FontFace* f) : face_(f) {}
  explicit Font(FontFace& (*resolve)()) : resolve_(resolve) {}
  FontFace& Face() {
    if (!face_) face_ = &resolve_();
    return *face_;
  }

private:
  FontFace* face_ = nullptr;
  FontFace& (*resolve_)() = nullptr;
};

// The stock objects, made on first use and never deleted (GetStockObject index, or -1).
HGDIOBJ StockObject(int index);
// The index of a stock object's handle, or -1 for any other handle.
int StockIndexOf(HGDIOBJ object);

} // namespace plat
