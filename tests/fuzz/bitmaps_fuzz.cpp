// The drawing calls of bitmaps, through the platform's own API only: StretchDIBits, BitBlt and
// PatBlt with every raster operation the platform carries out (and refused ones), from and into
// every kind of surface it has (a monochrome bitmap, a colour bitmap, the screen), with any DIB
// header and any rectangle. Nothing reads or writes outside what it was given, a refused call
// changes nothing, what must hold of the result holds, and every object made is gone afterwards.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/object.h"
#include "platform/testing.h"
#include "platform/win16.h"

namespace {

constexpr DWORD kRops[] = {SRCCOPY, SRCPAINT, SRCAND, SRCINVERT, PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS};

// The fuzzer's bytes, taken in order; zeros once they run out.
struct Bytes {
  const std::uint8_t* at;
  std::size_t left;
  std::uint8_t Byte() {
    if (!left) return 0;
    --left;
    return *at++;
  }
  short Small(int span, int from) { return static_cast<short>(Byte() % span + from); }
  DWORD Word() {
    return static_cast<DWORD>(Byte()) | static_cast<DWORD>(Byte()) << 8 | static_cast<DWORD>(Byte()) << 16 |
           static_cast<DWORD>(Byte()) << 24;
  }
};

// A surface to draw into or from: its DC and how big it is.
struct Target {
  HDC dc = 0;
  HBITMAP bitmap = 0, old = 0;
  short width = 0, height = 0;
  bool mono = false, screen = false;
};

Target MakeTarget(int kind, short width, short height) {
  Target t;
  if (kind == 2) {
    t.dc = GetDC(0);
    t.width = static_cast<short>(GetDeviceCaps(t.dc, HORZRES));
    t.height = static_cast<short>(GetDeviceCaps(t.dc, VERTRES));
    t.screen = true;
    return t;
  }
  t.dc = CreateCompatibleDC(0);
  t.mono = kind == 0;
  if (t.mono) {
    t.bitmap = CreateBitmap(width, height, 1, 1, nullptr);
  } else {
    HDC screen = GetDC(0);
    t.bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(0, screen);
  }
  t.old = static_cast<HBITMAP>(SelectObject(t.dc, t.bitmap));
  t.width = width;
  t.height = height;
  return t;
}

void Free(Target& t) {
  if (t.screen) {
    ReleaseDC(0, t.dc);
    return;
  }
  SelectObject(t.dc, t.old);
  DeleteObject(t.bitmap);
  DeleteDC(t.dc);
}

// What a pixel a raster operation without a source set must be afterwards, where it has one.
bool CheckFill(const Target& t, DWORD rop, short x, short y, short w, short h) {
  if (rop != BLACKNESS && rop != WHITENESS) return true;
  if (w <= 0 || h <= 0) return true;
  // A pixel inside both the rectangle and the surface.
  const short px = static_cast<short>(x + w / 2), py = static_cast<short>(y + h / 2);
  if (px < 0 || py < 0 || px >= t.width || py >= t.height) return true;
  return GetPixel(t.dc, px, py) == (rop == BLACKNESS ? 0x000000u : 0xFFFFFFu);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One small headless screen for the whole run.
  static plat::test::Platform* platform = [] {
    plat::test::Options options;
    options.width = 96;
    options.height = 64;
    return new plat::test::Platform(options);
  }();
  (void)platform;
  Bytes in{data, size};
  plat::Census before = plat::TakeCensus();

  const int kinds[2] = {in.Byte() % 3, in.Byte() % 3};
  Target targets[2];
  for (int i = 0; i < 2; ++i) targets[i] = MakeTarget(kinds[i], in.Small(70, 1), in.Small(50, 1));
  HBRUSH brush = CreateSolidBrush(in.Word() & 0xFFFFFF);
  HGDIOBJ oldBrush[2];
  for (int i = 0; i < 2; ++i) {
    oldBrush[i] = SelectObject(targets[i].dc, brush);
    SetTextColor(targets[i].dc, in.Word() & 0xFFFFFF);
    SetBkColor(targets[i].dc, in.Word() & 0xFFFFFF);
  }

  for (int ops = in.Byte() % 6 + 1; ops-- > 0;) {
    const std::uint8_t what = in.Byte();
    Target& dst = targets[what & 1];
    Target& src = targets[(what >> 1) & 1];
    // A raster operation of the platform's, or now and then any code at all (refused).
    DWORD rop = (what & 0x80) ? in.Word() : kRops[in.Byte() % 9];
    const short x = in.Small(120, -20), y = in.Small(90, -20), w = in.Small(110, -5), h = in.Small(80, -5);
    const short sx = in.Small(120, -20), sy = in.Small(90, -20);
    bool known = false;
    for (DWORD r : kRops) known = known || r == rop;
    // A pixel to see unchanged after a refused call.
    const short qx = static_cast<short>(x + 1), qy = static_cast<short>(y + 1);
    const COLORREF was = GetPixel(dst.dc, qx, qy);
    switch ((what >> 2) % 3) {
    case 0: { // a DIB of any header, with a colour table and bits as large as the header says
      BITMAPINFOHEADER header{};
      header.biSize = (in.Byte() & 0x40) ? in.Word() % 160 : 40;
      header.biWidth = static_cast<LONG>(in.Small(80, -4));
      header.biHeight = static_cast<LONG>(in.Small(120, -60));
      header.biPlanes = 1;
      static constexpr WORD kBpp[] = {1, 4, 8, 24, 32, 16, 0, 2};
      header.biBitCount = kBpp[in.Byte() % 8];
      header.biCompression = (in.Byte() & 0x20) ? in.Byte() % 4 : 0;
      header.biClrUsed = (in.Byte() & 0x10) ? in.Word() : 0;
      // Room for the largest header and a full colour table after it, whatever the header says.
      // Colours and bits repeat a few of the fuzzer's bytes, so that one draw does not use them all up.
      std::uint8_t pattern[16];
      const std::size_t patternSize = in.Byte() % 16 + 1;
      for (std::size_t i = 0; i < patternSize; ++i) pattern[i] = in.Byte();
      std::vector<std::uint8_t> info(124 + 256 * sizeof(RGBQUAD));
      for (std::size_t i = 0; i < info.size(); ++i) info[i] = pattern[i % patternSize];
      std::memcpy(info.data(), &header, sizeof header);
      const std::size_t width = header.biWidth > 0 ? static_cast<std::size_t>(header.biWidth) : 0;
      const std::size_t rows = static_cast<std::size_t>(std::abs(header.biHeight));
      std::vector<std::uint8_t> bits((width * 32 + 31) / 32 * 4 * rows + 1);
      for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = pattern[(i * 7 + 3) % patternSize];
      const std::uint8_t how = in.Byte();
      const bool stretch = (how & 7) == 0;
      short dx = x, dy = y, dw = w, dh = h, fx = sx, fy = sy;
      if (how & 0x10) { // the whole picture, as a sprite is drawn
        fx = fy = 0;
        dw = static_cast<short>(header.biWidth);
        dh = static_cast<short>(std::abs(header.biHeight));
      }
      const short sw = stretch ? in.Small(100, -5) : dw, sh = stretch ? in.Small(100, -5) : dh;
      const UINT usage = (in.Byte() & 0x08) ? DIB_PAL_COLORS : DIB_RGB_COLORS;
      const auto* bmi = reinterpret_cast<const BITMAPINFO*>(info.data());
      if (how & 0x20) { // a mask and a picture over it, as a sprite is drawn; then the picture again
        StretchDIBits(dst.dc, dx, dy, dw, dh, fx, fy, sw, sh, bits.data(), bmi, usage, SRCAND);
        StretchDIBits(dst.dc, dx, dy, dw, dh, fx, fy, sw, sh, bits.data(), bmi, usage, SRCPAINT);
      }
      short lines = StretchDIBits(dst.dc, dx, dy, dw, dh, fx, fy, sw, sh, bits.data(), bmi, usage, rop);
      if (how & 0x40) StretchDIBits(dst.dc, dx, dy, dw, dh, fx, fy, sw, sh, bits.data(), bmi, usage, rop);
      if (!known && lines != 0) std::abort(); // an operation it does not carry out is refused
      if (lines == 0 && !(how & 0x60) && GetPixel(dst.dc, qx, qy) != was) std::abort();
      break;
    }
    case 1: {
      BOOL ok = BitBlt(dst.dc, x, y, w, h, src.dc, sx, sy, rop);
      if (!known && ok) std::abort();
      if (!ok && &src != &dst && GetPixel(dst.dc, qx, qy) != was) std::abort();
      if (ok && !CheckFill(dst, rop, x, y, w, h)) std::abort();
      break;
    }
    case 2: {
      BOOL ok = PatBlt(dst.dc, x, y, w, h, rop);
      if (!known && ok) std::abort();
      if (!ok && GetPixel(dst.dc, qx, qy) != was) std::abort();
      if (ok && !CheckFill(dst, rop, x, y, w, h)) std::abort();
      break;
    }
    }
    // A monochrome bitmap holds black and white only.
    for (const Target& t : targets) {
      if (!t.mono) continue;
      const COLORREF c = GetPixel(t.dc, static_cast<short>(in.Byte() % t.width),
                                  static_cast<short>(in.Byte() % t.height));
      if (c != 0x000000 && c != 0xFFFFFF) std::abort();
    }
  }

  for (int i = 0; i < 2; ++i) SelectObject(targets[i].dc, oldBrush[i]);
  DeleteObject(brush);
  for (Target& t : targets) Free(t);
  if (plat::TakeCensus() != before) std::abort();
  return 0;
}
