// Icons: .ico files of every depth read back exactly, truncated files refused, LoadIcon from a
// module's RT_ICON resource and from the platform's stock, DrawIcon's mask, cursors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/icon.h"
#include "platform/core/surface.h"
#include "platform/kernel/module.h"
#include "platform/testing.h"
#include "platform/win16.h"

namespace {

using plat::Surface;

// Appends the low 16 bits of x, low byte first, as .ico files store their numbers: 0x1234 goes in
// as 34 12.
void Put16(std::vector<std::uint8_t>& v, unsigned x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
// Low word first, so all four bytes are little-endian. A colour 0xRRGGBB therefore lands as blue,
// green, red, 0, the order of a DIB colour table entry.
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

const std::uint32_t kColours[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
                                    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// The test picture: colour index per pixel (1 bpp uses indices 0 and 1 only) and a round mask.
int IndexAt(int x, int y, int bpp) { return bpp == 1 ? ((x / 4 + y / 4) & 1) : (x + 2 * y) % 16; }
// True outside a disc of radius 14 round (16, 16). At (2, 16) the sum is exactly 196, not more, so
// that pixel is still opaque; (0, 0) gives 512 and is cut out.
bool Transparent(int x, int y) { return (x - 16) * (x - 16) + (y - 16) * (y - 16) > 14 * 14; }

// A whole .ico file with one 32 x 32 image (and, optionally, a 16 x 16 one before it to skip).
std::vector<std::uint8_t> MakeIco(int bpp, bool withSmallFirst = false) {
  std::vector<std::uint8_t> img;
  // Only depths up to 8 bpp carry a colour table. At 8 bpp it has 256 entries, the sixteen colours
  // repeated, though the pixels use just the first sixteen.
  const std::size_t colours = bpp <= 8 ? (std::size_t{1} << bpp) : 0;
  Put32(img, 40);
  Put32(img, 32);
  // An icon's header counts the colour rows and the mask rows together, so 32 rows are written as
  // 64.
  Put32(img, 64);
  Put16(img, 1);
  Put16(img, static_cast<unsigned>(bpp));
  // Compression, image size, resolution and colour counts: zero means uncompressed with a full
  // colour table. These 24 bytes bring the header to the 40 it declares.
  for (int i = 0; i < 6; ++i) Put32(img, 0);
  for (std::size_t i = 0; i < colours; ++i) Put32(img, kColours[i % 16]);
  // Rows are padded to whole 4-byte units: 4 bytes at 1 bpp, 16 at 4 bpp, 96 at 24 bpp.
  const std::size_t stride = (32 * static_cast<std::size_t>(bpp) + 31) / 32 * 4;
  for (int row = 0; row < 32; ++row) {
    // DIB rows are stored bottom up, so the first row written is y = 31.
    const int y = 31 - row;
    std::vector<std::uint8_t> line(stride, 0);
    for (int x = 0; x < 32; ++x) {
      int index = IndexAt(x, y, bpp);
      std::uint32_t rgb = kColours[index];
      switch (bpp) {
      // Where pixels share a byte, the leftmost takes the high bits: x = 0 sets bit 7 here, and
      // below an even x takes the upper four.
      case 1: line[x / 8] |= static_cast<std::uint8_t>(index << (7 - x % 8)); break;
      case 4: line[x / 2] |= static_cast<std::uint8_t>(index << ((x & 1) ? 0 : 4)); break;
      case 8: line[x] = static_cast<std::uint8_t>(index); break;
      default:
        line[x * (bpp / 8)] = static_cast<std::uint8_t>(rgb);
        line[x * (bpp / 8) + 1] = static_cast<std::uint8_t>(rgb >> 8);
        line[x * (bpp / 8) + 2] = static_cast<std::uint8_t>(rgb >> 16);
        if (bpp == 32) line[x * 4 + 3] = Transparent(x, y) ? 0 : 255;
      }
    }
    img.insert(img.end(), line.begin(), line.end());
  }
  // The mask follows the colour rows, also bottom up, with a set bit for transparent. Colours
  // under it were written as usual, so a reader that ignores the mask gives itself away.
  for (int row = 0; row < 32; ++row) {
    std::uint8_t mask[4] = {0, 0, 0, 0};
    for (int x = 0; x < 32; ++x)
      if (Transparent(x, 31 - row)) mask[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    img.insert(img.end(), mask, mask + 4);
  }

  const int count = withSmallFirst ? 2 : 1;
  std::vector<std::uint8_t> file;
  Put16(file, 0);
  Put16(file, 1);
  Put16(file, static_cast<unsigned>(count));
  // The image starts after the 6-byte header and 16 bytes per directory entry: at 22 alone, at 38
  // behind the small entry.
  const std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * count);
  if (withSmallFirst) { // a 16 x 16 entry pointing at junk that must not be read
    file.insert(file.end(), {16, 16, 0, 0});
    Put16(file, 1);
    Put16(file, 4);
    Put32(file, 8);
    Put32(file, 0);
  }
  file.insert(file.end(), {32, 32, static_cast<std::uint8_t>(bpp == 4 ? 16 : 0), 0});
  Put16(file, 1);
  Put16(file, static_cast<unsigned>(bpp));
  Put32(file, static_cast<std::uint32_t>(img.size()));
  Put32(file, offset);
  file.insert(file.end(), img.begin(), img.end());
  return file;
}

// A transparent pixel must read as plain 0 whatever colour the file holds there; an opaque one has
// 0xFF in its top byte.
std::uint32_t Expected(int x, int y, int bpp) {
  return Transparent(x, y) ? 0u : 0xFF000000u | kColours[IndexAt(x, y, bpp)];
}

TEST(IcoTest, EveryDepthReadsBackExactlyWithItsMask) {
  for (int bpp : {1, 4, 8, 24, 32})
    for (bool smallFirst : {false, true}) {
      SCOPED_TRACE(::testing::Message() << bpp << " bpp, small entry first " << smallFirst);
      std::vector<std::uint8_t> ico = MakeIco(bpp, smallFirst);
      std::optional<Surface> s = plat::ParseIco(ico.data(), ico.size());
      ASSERT_TRUE(s);
      ASSERT_EQ(s->Width(), 32);
      ASSERT_EQ(s->Height(), 32);
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(s->At(x, y), Expected(x, y, bpp)) << x << "," << y;
    }
}

TEST(IcoTest, TruncatedOrMalformedFilesAreRefused) {
  const std::vector<std::uint8_t> ico = MakeIco(4);
  // The 4 bpp file is 22 + 40 + 64 + 512 + 128 = 766 bytes, with the mask last, so even losing one
  // mask byte must be refused.
  for (std::size_t n = 0; n < ico.size(); ++n) ASSERT_FALSE(plat::ParseIco(ico.data(), n)) << "cut at " << n;
  // Each case changes a single byte of a good file. Offsets below 22 hit the header or directory
  // entry, those written as 22 + n hit byte n of the image header. Byte 6 + 15 is the top byte of
  // the image offset, which turns 22 into 0x7F000016.
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
  } cases[] = {
      {"not an icon file (type 2 is a cursor)", 2, 2},
      {"no 32 x 32 entry", 6, 48},
      {"image offset past the end", 6 + 15, 0x7F},
      {"header's height not doubled", 22 + 8, 32},
      {"compressed", 22 + 16, 1},
      {"16 bits per pixel", 22 + 14, 16},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bad = ico;
    bad[c.offset] = c.value;
    EXPECT_FALSE(plat::ParseIco(bad.data(), bad.size())) << c.name;
  }
  EXPECT_FALSE(plat::ParseIco(nullptr, 100));
}

class LoadIconTest : public ::testing::Test {
protected:
  // The resource entries are given a pointer into ico_, so it is filled first and must not be
  // reassigned or resized afterwards. The census is taken once the module is registered, so the
  // module itself is not seen as a difference.
  void SetUp() override {
    ico_ = MakeIco(4);
    resources_[0] = plat::ResourceEntry{nullptr, 3 /* RT_ICON */, nullptr,
                                        100,     ico_.data(),     static_cast<std::uint32_t>(ico_.size())};
    resources_[1] = plat::ResourceEntry{nullptr, 3, nullptr, 101, ico_.data(), 40}; // truncated
    def_ = plat::ModuleDef{"ICONTEST", "icon test", nullptr, 0, resources_, 2};
    instance_ = plat::RegisterModule(def_, "icontest");
    before_ = plat::TakeCensus();
  }
  void TearDown() override {
    // Compared while the module is still registered, matching the moment SetUp counted. A module
    // icon loaded by a test and never destroyed must not show up here.
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before_));
    plat::UnregisterModule(instance_);
    plat::test::ClearFaults();
  }
  std::vector<std::uint8_t> ico_;
  plat::ResourceEntry resources_[2];
  plat::ModuleDef def_{};
  HINSTANCE instance_ = 0;
  plat::Census before_;
};

TEST_F(LoadIconTest, AModuleIconIsReadFromItsResourceAndSharedByEveryLoad) {
  ASSERT_NE(instance_, 0);
  HICON icon = LoadIcon(instance_, MAKEINTRESOURCE(100));
  ASSERT_NE(icon, 0);
  EXPECT_EQ(LoadIcon(instance_, MAKEINTRESOURCE(100)), icon);
  const Surface* px = plat::IconPixels(icon);
  ASSERT_NE(px, nullptr);
  // The index is (16 + 2 * 16) % 16 = 0, black, so this pixel is 0xFF000000 and only its alpha
  // tells it from the transparent corner below.
  EXPECT_EQ(px->At(16, 16), Expected(16, 16, 4));
  EXPECT_EQ(px->At(0, 0), 0u);
  EXPECT_FALSE(DestroyIcon(icon)); // the module's: it stays
  EXPECT_NE(plat::IconPixels(icon), nullptr);

  EXPECT_EQ(LoadIcon(instance_, MAKEINTRESOURCE(101)), 0); // truncated
  EXPECT_EQ(LoadIcon(instance_, MAKEINTRESOURCE(102)), 0); // missing
  EXPECT_EQ(LoadIcon(instance_, "NAMED"), 0);
  EXPECT_EQ(plat::IconPixels(0), nullptr);
  EXPECT_EQ(plat::IconPixels(instance_), nullptr); // not an icon
  // The same call succeeded above, so the 0 can only come from the injected fault. TearDown clears
  // it for later tests.
  plat::test::FailCall("LoadIcon");
  EXPECT_EQ(LoadIcon(instance_, MAKEINTRESOURCE(100)), 0);
}

TEST_F(LoadIconTest, DrawIconDrawsThroughItsMask) {
  HICON icon = LoadIcon(instance_, MAKEINTRESOURCE(100));
  Surface screen(40, 40, false, 0x336699);
  HDC dc = plat::CreateSurfaceDC(&screen, 0, 0, screen.Bounds(), {});
  EXPECT_TRUE(DrawIcon(dc, 4, 6, icon));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      // Maps a screen pixel back into the icon: (20, 22) is the icon's (16, 16). Pixels outside
      // the icon or under its mask must keep the background, and the alpha is stripped because the
      // screen holds bare colours.
      int ix = x - 4, iy = y - 6;
      bool inIcon = ix >= 0 && ix < 32 && iy >= 0 && iy < 32 && !Transparent(ix, iy);
      ASSERT_EQ(screen.At(x, y), inIcon ? Expected(ix, iy, 4) & 0xFFFFFF : 0x336699u) << x << "," << y;
    }
  // Drawn after the comparison, since it would paint over the pixels checked there.
  EXPECT_TRUE(DrawIcon(dc, -20, 30, icon)); // clipped, not refused
  EXPECT_FALSE(DrawIcon(dc, 0, 0, 0));
  EXPECT_FALSE(DrawIcon(0, 0, 0, icon));
  plat::DestroySurfaceDC(dc);
}

TEST(StockIconTest, TheStockIconsAreRoundSignsWithTheirColours) {
  struct Case {
    LPCSTR id;
    std::uint32_t face; // a colour the sign must show plenty of
  } cases[] = {
      {IDI_HAND, 0xFF0000},     {IDI_EXCLAMATION, 0xFFFF00}, {IDI_QUESTION, 0x008000},
      {IDI_ASTERISK, 0x0000FF}, {IDI_APPLICATION, 0x000080},
  };
  const plat::Census before = plat::TakeCensus();
  for (const Case& c : cases) {
    HICON icon = LoadIcon(0, c.id);
    ASSERT_NE(icon, 0);
    EXPECT_EQ(LoadIcon(0, c.id), icon);
    const Surface* px = plat::IconPixels(icon);
    ASSERT_NE(px, nullptr);
    int face = 0, opaque = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        std::uint32_t p = px->At(x, y);
        // Fully transparent or fully opaque, nothing between.
        ASSERT_TRUE((p >> 24) == 0 || (p >> 24) == 0xFF);
        opaque += (p >> 24) != 0;
        face += p == (0xFF000000u | c.face);
      }
    // The id is a number held in a pointer, so it is printed as a number; streamed as it is, it
    // would be read as text.
    EXPECT_GT(face, 20) << reinterpret_cast<std::uintptr_t>(c.id);
    EXPECT_GT(opaque, 400);
    EXPECT_LT(opaque, 1024); // the corners show through
  }
  // The first number after the five stock icons, then a stock name given as a string: neither
  // finds anything.
  EXPECT_EQ(LoadIcon(0, MAKEINTRESOURCE(0x7F05)), 0);
  EXPECT_EQ(LoadIcon(0, "IDI_HAND"), 0);
  EXPECT_EQ(plat::TakeCensus(), before); // the platform's own, not counted
}

TEST(CursorTest, TheArrowAndTheIBeamAreTheStockCursors) {
  HCURSOR arrow = LoadCursor(0, IDC_ARROW), beam = LoadCursor(0, IDC_IBEAM);
  ASSERT_NE(arrow, 0);
  ASSERT_NE(beam, 0);
  EXPECT_NE(arrow, beam);
  EXPECT_EQ(LoadCursor(0, IDC_ARROW), arrow);
  // The shape is the cursor's resource number, and 0 stands for no cursor.
  EXPECT_EQ(plat::CursorShape(arrow), 0x7F00);
  EXPECT_EQ(plat::CursorShape(beam), 0x7F01);
  EXPECT_EQ(plat::CursorShape(0), 0);
  // 32514 is 0x7F02, the number after the I-beam: a stock number that is not provided gives 0, not
  // the arrow.
  EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(32514)), 0);
}

} // namespace
