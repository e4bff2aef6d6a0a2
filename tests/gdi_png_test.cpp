// The PNG writer: a file that a decoder accepts, read back here to the same pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/core/surface.h"

namespace {

std::uint32_t Be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

std::uint32_t Crc(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// Reads back what EncodePng writes (stored deflate blocks only), checking every checksum.
plat::Surface Decode(const std::vector<std::uint8_t>& png) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8), std::vector<std::uint8_t>(kSignature, kSignature + 8));
  std::size_t pos = 8;
  int width = 0, height = 0, colourType = 0;
  std::vector<std::uint8_t> z;
  bool ended = false;
  while (pos + 12 <= png.size()) {
    std::uint32_t len = Be32(&png[pos]);
    std::string type(png.begin() + static_cast<std::ptrdiff_t>(pos + 4), png.begin() + static_cast<std::ptrdiff_t>(pos + 8));
    const std::uint8_t* body = &png[pos + 8];
    EXPECT_EQ(Be32(body + len), Crc(&png[pos + 4], len + 4)) << type;
    if (type == "IHDR") {
      width = static_cast<int>(Be32(body));
      height = static_cast<int>(Be32(body + 4));
      EXPECT_EQ(body[8], 8);
      colourType = body[9];
    } else if (type == "IDAT") {
      z.insert(z.end(), body, body + len);
    } else if (type == "IEND") {
      ended = true;
    }
    pos += 12 + len;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(pos, png.size());
  // zlib: header, stored blocks, Adler-32.
  EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
  std::vector<std::uint8_t> raw;
  std::size_t p = 2;
  for (bool last = false; !last;) {
    last = z[p] & 1;
    EXPECT_EQ(z[p] & 6, 0); // stored
    unsigned n = z[p + 1] | (z[p + 2] << 8), nn = z[p + 3] | (z[p + 4] << 8);
    EXPECT_EQ(n ^ 0xFFFF, nn);
    raw.insert(raw.end(), z.begin() + static_cast<std::ptrdiff_t>(p + 5), z.begin() + static_cast<std::ptrdiff_t>(p + 5 + n));
    p += 5 + n;
  }
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  EXPECT_EQ(Be32(&z[p]), (b << 16) | a);
  const int channels = colourType == 6 ? 4 : 3;
  EXPECT_EQ(raw.size(), static_cast<std::size_t>(height) * (1 + static_cast<std::size_t>(width) * channels));
  plat::Surface out(width, height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = &raw[static_cast<std::size_t>(y) * (1 + static_cast<std::size_t>(width) * channels)];
    EXPECT_EQ(row[0], 0);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* q = row + 1 + x * channels;
      std::uint32_t px = (static_cast<std::uint32_t>(q[0]) << 16) | (q[1] << 8) | q[2];
      if (channels == 4) px |= static_cast<std::uint32_t>(q[3]) << 24;
      out.Set(x, y, px);
    }
  }
  return out;
}

TEST(PngTest, PicturesOfAnySizeReadBackExactly) {
  // Small, and large enough to need several stored blocks.
  for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{300, 100}}) {
    plat::Surface s(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s.Set(x, y, static_cast<std::uint32_t>(x * 7919 + y * 104729) & 0xFFFFFF);
    EXPECT_EQ(Decode(plat::EncodePng(s)), s) << w << "x" << h;
  }
}

TEST(PngTest, IconPixelsKeepTheirAlpha) {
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
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_EQ(bytes, plat::EncodePng(s));
  EXPECT_FALSE(plat::WritePng(s, "/nonexistent-folder/x.png"));
}

} // namespace
