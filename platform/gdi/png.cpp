/*
 * Encodes a surface as a PNG in memory and can write those bytes to a file. Encode scans the
 * pixels for alpha to choose three or four channels, then gives libpng one converted row at a
 * time, and libpng passes the compressed bytes to a callback that appends them to a vector. An
 * error inside libpng jumps back into Encode, which frees its structures and fails; the partly
 * filled vector is then cleared.
 */
#include "platform/gdi/png.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace plat {

namespace {

void Append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

void NoFlush(png_structp) {}

// libpng reports errors by longjmp; they end the encoding with nothing written.
void Raise(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Quiet(png_structp, png_const_charp) {}

bool HasAlpha(const Surface& s) {
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x)
      if (s.At(x, y) >> 24) return true;
  return false;
}

bool Encode(const Surface& s, std::vector<std::uint8_t>& out) {
  // PNG allows no zero size, so an empty side counts as 1: a 0 x 5 surface becomes 1 x 5 black
  // pixels.
  const int w = std::max(s.Width(), 1), h = std::max(s.Height(), 1);
  const bool alpha = HasAlpha(s);
  const int channels = alpha ? 4 : 3;

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Raise, Quiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(static_cast<std::size_t>(w) * static_cast<std::size_t>(channels));
  // Errors raised further down return here a second time. The row buffer is built before setjmp,
  // so the jump skips no destructor.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &out, Append, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) {
    png_bytep q = row.data();
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = (x < s.Width() && y < s.Height()) ? s.At(x, y) : 0;
      *q++ = static_cast<png_byte>(p >> 16);
      *q++ = static_cast<png_byte>(p >> 8);
      *q++ = static_cast<png_byte>(p);
      if (alpha) *q++ = static_cast<png_byte>(p >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

} // namespace

std::vector<std::uint8_t> EncodePng(const Surface& s) {
  std::vector<std::uint8_t> out;
  if (!Encode(s, out)) out.clear();
  return out;
}

bool WritePng(const Surface& s, const std::string& path) {
  std::vector<std::uint8_t> bytes = EncodePng(s);
  // Checked before the file is opened, so a failed encoding does not truncate an existing file.
  if (bytes.empty()) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!f) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return false;
  // Released first so that the file is not closed twice; fclose can still fail while flushing, and
  // that counts as a failed write.
  return std::fclose(f.release()) == 0;
}

} // namespace plat
