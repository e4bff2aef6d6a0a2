// The PNG writer: a file that a decoder accepts, read back here to the same pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

#include <algorithm>

#include "platform/gdi/png.h"
#include "platform/core/surface.h"

namespace {

// PNG stores its numbers high byte first: 00 00 00 0D is 13, the length of an IHDR.
std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// The CRC-32 that PNG uses, worked bit by bit without a table, so it does not lean on the writer's
// own checksum code. It starts from all ones and ends inverted. The term 0u - (c & 1) is all ones
// when the low bit is set and 0 otherwise, which applies the polynomial only when a 1 is shifted
// out.
std::uint32_t Crc(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// Reads back what EncodePng writes: its chunks walked here, checking every checksum and that the
// file ends with IEND, and its pixels decoded by libpng's reader.
plat::Surface Decode(const std::vector<std::uint8_t>& png) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // An empty surface is returned after the failure is recorded, so the caller's comparison still
  // has something to work with.
  if (png.size() < 8) {
    ADD_FAILURE() << "only " << png.size() << " bytes";
    return plat::Surface(0, 0);
  }
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
            std::vector<std::uint8_t>(kSignature, kSignature + 8));
  std::size_t pos = 8;
  bool ended = false;
  // A chunk takes 12 bytes besides its data: length, type and checksum, 4 each.
  while (pos + 12 <= png.size()) {
    std::uint32_t len = Be32(&png[pos]);
    std::string type(png.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                     png.begin() + static_cast<std::ptrdiff_t>(pos + 8));
    // The checksum covers the type and the data but not the length, hence len + 4 bytes starting
    // at pos + 4.
    EXPECT_EQ(Be32(&png[pos + 8 + len]), Crc(&png[pos + 4], len + 4)) << type;
    if (type == "IHDR") {
      // The bit depth is the ninth byte of IHDR's data, after the 4-byte width and height.
      EXPECT_EQ(png[pos + 8 + 8], 8) << "8 bits a channel";
    }
    if (type == "IEND") ended = true;
    pos += 12 + len;
  }
  EXPECT_TRUE(ended);
  // Fewer than 12 stray bytes at the end would stop the loop early and leave pos short of the
  // size.
  EXPECT_EQ(pos, png.size());

  struct Reader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at;
  } reader{&png, 0};
  png_structp rp = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(rp);
  plat::Surface out(0, 0);
  // With no error handler given above, libpng reports an error by jumping back here, where setjmp
  // then returns non-zero.
  if (setjmp(png_jmpbuf(rp))) {
    png_destroy_read_struct(&rp, &info, nullptr);
    ADD_FAILURE() << "libpng cannot read the file";
    return plat::Surface(0, 0);
  }
  // Feeds libpng from memory, starting at byte 0 so that it checks the signature too. Asking for
  // more than is left ends in png_error, which does not return, so the copy never runs past the
  // vector.
  png_set_read_fn(rp, &reader, [](png_structp p, png_bytep data, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    if (r->at + n > r->bytes->size()) png_error(p, "short file");
    std::copy_n(r->bytes->data() + r->at, n, data);
    r->at += n;
  });
  png_read_info(rp, info);
  const int width = static_cast<int>(png_get_image_width(rp, info));
  const int height = static_cast<int>(png_get_image_height(rp, info));
  const int colourType = png_get_color_type(rp, info);
  EXPECT_TRUE(colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA) << colourType;
  EXPECT_EQ(png_get_interlace_type(rp, info), PNG_INTERLACE_NONE);
  const int channels = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
  out = plat::Surface(width, height);
  std::vector<png_byte> row(png_get_rowbytes(rp, info));
  // Equal sizes mean one byte per channel and no filler, which the pixel indexing below relies on.
  EXPECT_EQ(row.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(channels));
  for (int y = 0; y < height; ++y) {
    png_read_row(rp, row.data(), nullptr);
    for (int x = 0; x < width; ++x) {
      const png_byte* q = &row[static_cast<std::size_t>(x * channels)];
      // PNG gives red first, and it goes to bits 16 to 23. Without an alpha channel the top byte
      // stays 0.
      std::uint32_t px = (static_cast<std::uint32_t>(q[0]) << 16) | (q[1] << 8) | q[2];
      if (channels == 4) px |= static_cast<std::uint32_t>(q[3]) << 24;
      out.Set(x, y, px);
    }
  }
  png_read_end(rp, nullptr);
  png_destroy_read_struct(&rp, &info, nullptr);
  return out;
}

TEST(PngTest, PicturesOfAnySizeReadBackExactly) {
  // Small, and large enough to need several stored blocks.
  for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{300, 100}}) {
    // At 300 x 100 the raw pixels are 90000 bytes, more than the 65535 one stored deflate block
    // can hold. The 0xFFFFFF mask below keeps the top byte 0, so these pictures carry no alpha.
    plat::Surface s(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s.Set(x, y, static_cast<std::uint32_t>(x * 7919 + y * 104729) & 0xFFFFFF);
    EXPECT_EQ(Decode(plat::EncodePng(s)), s) << w << "x" << h;
  }
}

TEST(PngTest, PicturesAreCompressed) {
  // A screen-sized picture of flat areas, like a dialog or the saver over black.
  plat::Surface s(640, 480, false, 0xC0C0C0);
  s.Fill({100, 100, 400, 300}, 0x000080);
  s.Fill({120, 120, 380, 140}, 0xFFFFFF);
  std::vector<std::uint8_t> png = plat::EncodePng(s);
  EXPECT_EQ(Decode(png), s);
  // The limit works out at 9216 bytes, a hundredth of the 921600 the raw pixels take.
  EXPECT_LT(png.size(), 640u * 480u * 3u / 100u) << "flat colours take a few bytes, not three a pixel";
}

TEST(PngTest, IconPixelsKeepTheirAlpha) {
  // One opaque and one fully transparent pixel. Decode puts alpha back in the top byte, so losing
  // it would make the first pixel 0x00123456 and fail the comparison.
  plat::Surface s(2, 1);
  s.Set(0, 0, 0xFF123456);
  s.Set(1, 0, 0x00000000);
  EXPECT_EQ(Decode(plat::EncodePng(s)), s);
}

TEST(PngTest, WritesTheFileAndReportsFailure) {
  plat::Surface s(4, 4, false, 0x808080);
  std::string path = ::testing::TempDir() + "zub_png_test.png";
  ASSERT_TRUE(plat::WritePng(s, path));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<std::uint8_t> bytes(4096);
  // Shrinks the buffer to what was actually read, so the comparison below covers the length as
  // well as the contents.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_EQ(bytes, plat::EncodePng(s));
  EXPECT_FALSE(plat::WritePng(s, "/nonexistent-folder/x.png"));
}

} // namespace
