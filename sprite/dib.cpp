// Bitmaps of the custom resource type "DIB", kept as packed DIBs: one moveable block holding the
// info header, the colour table and the bits.
#include <cstring>

#include "sprite/sprite.h"

namespace {

// Turns bitmap resources into packed DIBs and draws them. LoadDibResource lets HeaderFits check
// the sizes before it copies anything, then fills in the colour count and image size where the
// header leaves them at zero. DrawDib depends on the filled-in colour count to find the bits
// behind the table. The caller owns the returned block and releases it with FreeDib.
const DWORD HeaderSize = sizeof(BITMAPINFOHEADER);
const DWORD FileHeaderSize = sizeof(BITMAPFILEHEADER);
const DWORD MaxPackedSize = 16UL * 1024 * 1024;

// Gives 2, 16 and 256 entries for 1, 4 and 8 bits, and 0 for 24. Going through short would make
// only the 15-bit result negative, and HeaderFits refuses that depth.
DWORD DefaultColours(WORD bitCount) {
  // 1 shifted within a 16-bit word: 24 bits leave it, so a true-colour bitmap has no table.
  WORD word = bitCount < 16 ? static_cast<WORD>(1U << bitCount) : 0;
  return static_cast<DWORD>(static_cast<LONG>(static_cast<short>(word)));
}

LONG DefaultImageSize(const BITMAPINFOHEADER& h) {
  LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight; // a top-down bitmap has the same size
  // Rows are padded to whole 32-bit units: 64 pixels at 4 bits are 256 bits, so 8 units or 32
  // bytes a row, and 64 rows take 2048 bytes.
  return ((h.biWidth * h.biBitCount + 31) / 32) * height * 4;
}

// The loaded header must describe bits that lie inside the resource and a block of sane size.
bool HeaderFits(const BYTE* file, DWORD fileSize) {
  if (fileSize < FileHeaderSize + HeaderSize) return false;
  BITMAPFILEHEADER fh;
  BITMAPINFOHEADER h;
  // The info header starts at offset 14, which is not a multiple of 4, so both headers are copied
  // out rather than read in place.
  std::memcpy(&fh, file, sizeof fh);
  std::memcpy(&h, file + FileHeaderSize, sizeof h);
  // The packed block keeps the colour table right after a 40-byte header.
  if (h.biSize != HeaderSize) return false;
  if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24) return false;
  // DrawDib narrows width and height to short, so neither may exceed 32767 in size. This also
  // keeps the negation of a top-down height from overflowing.
  if (h.biWidth <= 0 || h.biWidth > 32767 || h.biHeight == 0 || h.biHeight > 32767 || h.biHeight < -32767) return false;
  // The sums are done in 64 bits because biClrUsed and biSizeImage are arbitrary 32-bit values
  // from the resource and could wrap in a DWORD.
  unsigned long long colours = h.biClrUsed ? h.biClrUsed : DefaultColours(h.biBitCount);
  if (h.biBitCount <= 8 && colours > (1ULL << h.biBitCount)) return false;
  unsigned long long height = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
  unsigned long long needed = ((static_cast<unsigned long long>(h.biWidth) * h.biBitCount + 31) / 32) * 4 * height;
  unsigned long long image = h.biSizeImage ? h.biSizeImage : needed;
  // A stated size may exceed what the dimensions need but not fall short, since drawing reads as
  // many bytes as the dimensions call for.
  if (image < needed) return false;
  if (FileHeaderSize + HeaderSize + 4 * colours > fileSize) return false;
  if (static_cast<unsigned long long>(fh.bfOffBits) + image > fileSize) return false;
  return HeaderSize + 4 * colours + image <= MaxPackedSize;
}

} // namespace

HGLOBAL LoadDibResource(HINSTANCE instance, WORD id) {
  HRSRC found = FindResource(instance, MAKEINTRESOURCE(id), "DIB");
  if (!found) return 0;
  HGLOBAL resource = LoadResource(instance, found);
  if (!resource) return 0;
  const BYTE* file = static_cast<const BYTE*>(LockResource(resource));
  if (!file) {
    FreeResource(resource);
    return 0;
  }
  // The size first: a resource shorter than the type field must not be read past its end.
  DWORD size = SizeofResource(instance, found);
  WORD type = 0;
  if (size >= sizeof type) std::memcpy(&type, file, sizeof type);
  if (type != 0x4D42 || !HeaderFits(file, size)) {
    FreeResource(resource);
    return 0;
  }

  // The block starts as the header alone; the defaults are worked out inside it, and they decide
  // how far it must grow.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, HeaderSize);
  if (!block) {
    FreeResource(resource);
    return 0;
  }
  BITMAPINFOHEADER* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
  if (!header) {
    GlobalFree(block);
    FreeResource(resource);
    return 0;
  }
  std::memcpy(header, file + FileHeaderSize, HeaderSize);
  if (header->biClrUsed == 0) header->biClrUsed = DefaultColours(header->biBitCount);
  if (header->biSizeImage == 0) header->biSizeImage = static_cast<DWORD>(DefaultImageSize(*header));
  DWORD colours = header->biClrUsed;
  DWORD imageSize = header->biSizeImage;
  DWORD fullSize = HeaderSize + 4 * colours + imageSize;
  // Growing the block may move it, so it must be unlocked first. The header pointer is useless
  // from here on, which is why the sizes were copied out.
  GlobalUnlock(block);

  if (!GlobalReAlloc(block, fullSize, GMEM_MOVEABLE | GMEM_ZEROINIT)) {
    GlobalFree(block);
    FreeResource(resource);
    return 0;
  }
  BYTE* packed = static_cast<BYTE*>(GlobalLock(block));
  if (!packed) {
    GlobalFree(block);
    FreeResource(resource);
    return 0;
  }
  DWORD offBits;
  // Offset 10 holds bfOffBits. In the file the bits may start later than the end of the colour
  // table; in the packed block they follow it directly.
  std::memcpy(&offBits, file + 10, sizeof offBits);
  std::memcpy(packed + HeaderSize, file + FileHeaderSize + HeaderSize, 4 * colours);
  hmemcpy(packed + HeaderSize + 4 * colours, file + offBits, static_cast<LONG>(imageSize));
  GlobalUnlock(block);
  FreeResource(resource);
  return block;
}

void DrawDib(HDC dc, HGLOBAL dib, short x, short y, DWORD rop) {
  if (!dib) return;
  BYTE* packed = static_cast<BYTE*>(GlobalLock(dib));
  if (!packed) return;
  const BITMAPINFOHEADER* header = reinterpret_cast<const BITMAPINFOHEADER*>(packed);
  DWORD colours = header->biClrUsed;

  HPALETTE palette = 0, previous = 0;
  // Version and count take 4 bytes and each entry takes 4, so 16 colours need 68 bytes; this
  // allocates 72. If the palette cannot be made, the bitmap is still drawn, with whatever palette
  // the DC has.
  HGLOBAL paletteBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4 * (colours + 2));
  LOGPALETTE* logical = paletteBlock ? static_cast<LOGPALETTE*>(GlobalLock(paletteBlock)) : nullptr;
  if (logical) {
    logical->palVersion = 0x300;
    logical->palNumEntries = static_cast<WORD>(colours);
    const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(packed + HeaderSize);
    for (DWORD i = 0; i < colours; ++i) {
      PALETTEENTRY& e = logical->palPalEntry[i];
      e.peRed = table[i].rgbRed;
      e.peGreen = table[i].rgbGreen;
      e.peBlue = table[i].rgbBlue;
      e.peFlags = 0;
    }
    palette = CreatePalette(logical);
    if (palette) {
      // Makes RealizePalette map the colours afresh instead of reusing an earlier mapping.
      UnrealizeObject(palette);
      previous = SelectPalette(dc, palette, FALSE);
      RealizePalette(dc);
    }
  }
  if (paletteBlock) {
    if (logical) GlobalUnlock(paletteBlock);
    GlobalFree(paletteBlock);
  }

  short width = static_cast<short>(header->biWidth);
  short height = static_cast<short>(header->biHeight);
  StretchDIBits(dc, x, y, width, height, 0, 0, width, height, packed + HeaderSize + 4 * colours,
                reinterpret_cast<const BITMAPINFO*>(packed), DIB_RGB_COLORS, rop);

  if (palette) {
    UnrealizeObject(previous);
    // Selecting the previous palette back returns ours, which may be deleted only once the DC no
    // longer holds it.
    HPALETTE ours = SelectPalette(dc, previous, FALSE);
    DeleteObject(ours);
    RealizePalette(dc);
  }
  GlobalUnlock(dib);
}

void FreeDib(HGLOBAL dib) { GlobalFree(dib); }
