// The sprite engine: packed DIBs, sprite and off-screen records, and the flicker-free move, checked
// by pixels on a window that shows the desktop, by the call trace and by the object census.
#include <vector>

#include "platform/core/backend.h"
#include "saver_fixture.h"
#include "platform/kernel/module.h"
#include "sprite/sprite.h"

namespace {

using zubtest::BirdPose;
using zubtest::DecodePose;

// Runs the sprite code on a platform built afresh for each test, then reads the screen back pixel
// by pixel. SetUp counts live objects before the platform exists and takes the DC of a window
// covering the screen; tests draw through that DC and compare Screen with the Desktop surface.
// TearDown counts the objects again, so a test must free whatever it loads or creates. Faults are
// armed by call name and use number, and stay armed until cleared, so tests clear them before
// checking ordinary behaviour.
class SpriteTest : public testing::Test {
protected:
  // The census comes first, before the platform is built, because TearDown compares against it
  // after the platform is gone. A failed ASSERT only leaves this method; TearDown still runs, then
  // with window_ or dc_ at their initial 0.
  void SetUp() override {
    before_ = plat::TakeCensus();
    platform_ = std::make_unique<plat::test::Platform>();
    instance_ = platform_->Instance();
    window_ = zubtest::CoverScreen(*platform_, "SpriteTestWindow");
    ASSERT_TRUE(window_);
    dc_ = GetDC(window_);
    ASSERT_TRUE(dc_);
    desktop_ = &plat::CurrentBackend()->Desktop();
  }
  // Goes in the reverse order of SetUp: the DC is released while its window still exists, and the
  // platform goes last. Comparing the census as text makes a leak show up by description in the
  // failure message.
  void TearDown() override {
    ReleaseDC(window_, dc_);
    DestroyWindow(window_);
    plat::test::ClearFaults();
    plat::test::TraceStop();
    platform_.reset();
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before_));
  }

  // Gives the colour as 0xRRGGBB, the same form as Desktop, so the two can be compared directly.
  std::uint32_t Screen(int x, int y) {
    return platform_->session().Pixel(static_cast<short>(x), static_cast<short>(y));
  }
  std::uint32_t Desktop(int x, int y) { return desktop_->At(x, y); }

  // A picture's mask has the next resource id, so 101 pairs with 102. The sprite takes both blocks
  // over: DestroySprite frees them, and the caller must not pass them to FreeDib as well.
  HGLOBAL MakeSprite(WORD picture) {
    HGLOBAL mask = LoadDibResource(instance_, static_cast<WORD>(picture + 1));
    HGLOBAL image = LoadDibResource(instance_, picture);
    return CreateSprite(image, mask, 64, 64);
  }

  // Every screen pixel is the desktop, except inside the 64 x 64 box at (bx, by), where it is the
  // pose drawn over the desktop.
  void ExpectDesktopWithPose(const BirdPose& pose, int bx, int by) {
    // Counts every mismatch but prints only the first three. A box hanging over an edge needs no
    // special care, since only real screen pixels are visited: at bx = -21 the columns 21 to 63 of
    // the pose are compared.
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        bool inside = x >= bx && x < bx + 64 && y >= by && y < by + 64;
        std::uint32_t want = inside ? pose.Over(x - bx, y - by, Desktop(x, y)) : Desktop(x, y);
        if (Screen(x, y) != want && ++wrong <= 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << Screen(x, y) << " not " << want;
      }
    EXPECT_EQ(wrong, 0);
  }

  plat::Census before_;
  std::unique_ptr<plat::test::Platform> platform_;
  HINSTANCE instance_ = 0;
  HWND window_ = 0;
  HDC dc_ = 0;
  const plat::Surface* desktop_ = nullptr;
};

TEST_F(SpriteTest, LoadedBlocksHaveTheirDefaultsFilledIn) {
  struct Case {
    WORD id;
    // The sizes are header, colour table and bits: 40 + 16 * 4 + 64 * 64 / 2 = 2152 for a picture,
    // and 40 + 2 * 4 + 64 * 64 / 8 = 560 for a mask.
    DWORD size, colours, image;
  } cases[] = {{101, 2152, 16, 2048}, {109, 2152, 16, 2048}, {102, 560, 2, 512}, {116, 560, 2, 512}};
  for (const Case& c : cases) {
    HGLOBAL dib = LoadDibResource(instance_, c.id);
    ASSERT_TRUE(dib) << c.id;
    EXPECT_EQ(GlobalSize(dib), c.size) << c.id;
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
    EXPECT_EQ(header->biClrUsed, c.colours) << c.id;
    EXPECT_EQ(header->biSizeImage, c.image) << c.id;
    if (c.colours == 2) {
      auto* table = reinterpret_cast<RGBQUAD*>(header + 1);
      // The OR is 0 only if all three channels are 0, and the AND below is 255 only if all three
      // are 255: entry 0 must be black and entry 1 white, or the mask would not work with SRCAND.
      EXPECT_EQ(table[0].rgbRed | table[0].rgbGreen | table[0].rgbBlue, 0);
      EXPECT_EQ(table[1].rgbRed & table[1].rgbGreen & table[1].rgbBlue, 255);
    }
    GlobalUnlock(dib);
    // The low byte of GlobalFlags is the lock count.
    EXPECT_EQ(GlobalFlags(dib) & 0xFF, 0) << "a packed DIB rests unlocked";
    FreeDib(dib);
  }
  // 101 stores 0 for its image size and 109 the true size: both load to the same bits.
  HGLOBAL a = LoadDibResource(instance_, 101), b = LoadDibResource(instance_, 109);
  ASSERT_TRUE(a && b);
  auto* pa = static_cast<unsigned char*>(GlobalLock(a));
  auto* pb = static_cast<unsigned char*>(GlobalLock(b));
  // The first 24 bytes run through biSizeImage. The next comparison starts at 32, so the two
  // resolution fields in bytes 24 to 31 are left out, and covers 8 bytes of colour counts plus 16
  // table entries of 4 bytes.
  EXPECT_EQ(std::memcmp(pa, pb, 24), 0) << "headers agree up to the resolutions";
  EXPECT_EQ(std::memcmp(pa + 32, pb + 32, 8 + 64), 0) << "colour counts and tables agree";
  GlobalUnlock(a);
  GlobalUnlock(b);
  FreeDib(a);
  FreeDib(b);
}

TEST_F(SpriteTest, LoadFailuresLeaveNothingAllocated) {
  EXPECT_EQ(LoadDibResource(instance_, 117), 0) << "an id the module does not have";
  struct Case {
    const char* call;
    // Which use of the call fails, counted from 1. The loader locks memory more than once, so
    // GlobalLock appears with 1 and with 2 to stop it at different stages.
    int nth;
  } cases[] = {{"LoadResource", 1}, {"LockResource", 1},  {"GlobalAlloc", 1},
               {"GlobalLock", 1},   {"GlobalReAlloc", 1}, {"GlobalLock", 2}};
  for (const Case& c : cases) {
    // Taken anew for each case, so a block left behind is reported against the call that caused
    // it.
    plat::Census start = plat::TakeCensus();
    plat::test::FailCall(c.call, c.nth);
    EXPECT_EQ(LoadDibResource(instance_, 101), 0) << c.call << " #" << c.nth;
    plat::test::ClearFaults();
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(start)) << c.call << " #" << c.nth;
  }
}

// Resources that are not bitmaps, or whose header would make the loader read past their end.
TEST_F(SpriteTest, RefusesResourcesThatAreNotSoundBitmaps) {
  // 574 bytes are the 14-byte file header followed by the 560 bytes of the packed DIB, so header
  // field offsets below are 14 more than within BITMAPINFOHEADER.
  const unsigned char* good = zubtest::ResourceBytes(instance_, 102); // a 574-byte mask
  ASSERT_TRUE(good);
  // Copies the first `keep` bytes of the good mask and overwrites one field. The field must lie
  // within the kept part: offset + width may not exceed keep.
  auto patched = [&](std::size_t offset, std::uint32_t value, std::size_t width, std::size_t keep = 574) {
    std::vector<unsigned char> bytes(good, good + keep);
    // Writes the low byte first, as bitmap files store numbers: 600 over 4 bytes becomes 58 02 00
    // 00 in hex.
    for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    return bytes;
  };
  // Each entry spoils one thing. Offsets 10, 14, 18, 28, 34 and 46 are the bit offset, header
  // size, width, bit count, image size and colour count. 0xFD000028 has 40 in its low word, so it
  // is caught only if all 32 bits are compared. The shortened entries rewrite the type with its
  // own value, leaving length as the only change.
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"not BM", patched(0, 0x4D43, 2)},
      {"bits past the end", patched(10, 600, 4)},
      {"image size past the end", patched(34, 100000, 4)},
      {"too many colours", patched(46, 100000, 4)},
      {"odd bit count", patched(28, 7, 2)},
      {"header size other than 40", patched(14, 0xFD000028, 4)}, // found by the fuzzer
      {"absurd width", patched(18, 0x7FFFFFFF, 4)},
      {"cut short", patched(0, 0x4D42, 2, 300)},
      {"header only", patched(0, 0x4D42, 2, 40)},
      {"one byte", {'B'}}, // found by the fuzzer: the type field was read before the size was checked
      {"empty", {}},
  };
  for (Case& c : cases) {
    // The entry points into c.bytes without a copy made here, so the vector has to outlive the
    // module; it is unregistered before the loop moves on.
    plat::ResourceEntry entry{"DIB", 0, nullptr, 101, c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())};
    plat::ModuleDef def{"BADDIB", "bad", nullptr, 0, &entry, 1};
    HINSTANCE bad = plat::RegisterModule(def, "bad");
    ASSERT_TRUE(bad);
    // Taken after registration, so the comparison covers the load alone.
    plat::Census start = plat::TakeCensus();
    EXPECT_EQ(LoadDibResource(bad, 101), 0) << c.what;
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(start)) << c.what;
    plat::UnregisterModule(bad);
  }
}

TEST_F(SpriteTest, MaskAndPictureLayTheBirdIntoTheBackground) {
  BirdPose pose = DecodePose(instance_, 101);
  HGLOBAL mask = LoadDibResource(instance_, 102), image = LoadDibResource(instance_, 101);
  // The mask must go first. ANDing with its black pixels clears the bird's shape to 0 and its
  // white pixels keep the background; the picture can then be ORed in without mixing with what was
  // there.
  DrawDib(dc_, mask, 200, 100, SRCAND);
  int blackened = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      std::uint32_t want = pose.opaque[y * 64 + x] ? 0 : Desktop(200 + x, 100 + y);
      blackened += pose.opaque[y * 64 + x];
      ASSERT_EQ(Screen(200 + x, 100 + y), want) << x << "," << y;
    }
  // Guards against an empty pose, with which the pixel comparison above would pass without testing
  // anything. The box has 4096 pixels.
  EXPECT_GT(blackened, 500);
  DrawDib(dc_, image, 200, 100, SRCPAINT);
  ExpectDesktopWithPose(pose, 200, 100);
  FreeDib(mask);
  FreeDib(image);
}

TEST_F(SpriteTest, DrawDibRestoresThePaletteAndBuildsNothingToKeep) {
  HGLOBAL image = LoadDibResource(instance_, 103);
  // SelectPalette returns the palette it replaces, so selecting a stock one is a way to learn the
  // current one. The next line puts it back before anything is measured.
  HPALETTE before = SelectPalette(dc_, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  SelectPalette(dc_, before, FALSE);
  plat::Census start = plat::TakeCensus();
  DrawDib(dc_, image, 10, 10, SRCCOPY);
  // A null handle must be harmless, and the draws after it must cope with a refused palette and a
  // refused allocation; the census then shows that none of them left an object.
  DrawDib(dc_, 0, 10, 10, SRCCOPY);
  plat::test::FailCall("CreatePalette");
  DrawDib(dc_, image, 10, 10, SRCCOPY);
  plat::test::FailCall("GlobalAlloc", 1);
  DrawDib(dc_, image, 10, 10, SRCCOPY);
  plat::test::ClearFaults();
  EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(start));
  EXPECT_EQ(SelectPalette(dc_, before, FALSE), before) << "the DC holds the palette it held before";
  FreeDib(image);
}

// A packed DIB drawn again after it changed in place, after it was re-allocated (and so moved),
// and after it was freed and another loaded, likely into the same memory, shows what it holds now.
TEST_F(SpriteTest, ADibDrawnAgainShowsWhatItHoldsNow) {
  // Compares the 64 x 64 box at (200, 100) with the pose's own colours, black surround included,
  // as SRCCOPY replaces everything. `yellow` is the colour expected wherever the pose has
  // 0xFFFF00, so a changed table entry can be followed onto the screen.
  auto expectPicture = [&](const BirdPose& pose, std::uint32_t yellow, const char* when) {
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        std::uint32_t want = pose.colour[static_cast<std::size_t>(y * 64 + x)];
        if (want == 0xFFFF00) want = yellow;
        wrong += Screen(200 + x, 100 + y) != want;
      }
    EXPECT_EQ(wrong, 0) << when;
  };
  const BirdPose standing = DecodePose(instance_, 101), pecking = DecodePose(instance_, 103);
  HGLOBAL dib = LoadDibResource(instance_, 101);
  DrawDib(dc_, dib, 200, 100, SRCCOPY);
  expectPicture(standing, 0xFFFF00, "loaded");
  DrawDib(dc_, dib, 200, 100, SRCCOPY);
  expectPicture(standing, 0xFFFF00, "drawn again");

  // The colour table starts right after the 40-byte header. Its 4-byte entries are stored blue,
  // green, red, reserved, so entry 11 begins at byte 44 and its blue turns 0xFFFF00 into 0xFFFF44.
  auto* table = static_cast<BYTE*>(GlobalLock(dib)) + 40;
  table[4 * 11 + 0] = 0x44; // yellow's blue
  GlobalUnlock(dib);
  DrawDib(dc_, dib, 200, 100, SRCCOPY);
  expectPicture(standing, 0xFFFF44, "a colour changed in place");

  const DWORD size = GlobalSize(dib);
  // Locked just to learn the address, then unlocked at once: a block that is still locked could
  // not be moved by the re-allocation.
  const void* before = GlobalLock(dib);
  GlobalUnlock(dib);
  // Growing from 2152 to 8608 bytes must keep the handle while the memory moves, so anything
  // remembered by address would now be stale.
  ASSERT_EQ(GlobalReAlloc(dib, size * 4, GMEM_MOVEABLE), dib);
  const void* after = GlobalLock(dib);
  // This is a second lock on the same block, hence the two unlocks below. The table pointer has to
  // be fetched again because the old one refers to the place before the move.
  table = static_cast<BYTE*>(GlobalLock(dib)) + 40;
  table[4 * 11 + 0] = 0x88;
  GlobalUnlock(dib);
  GlobalUnlock(dib);
  EXPECT_NE(before, after) << "the grown block moved";
  DrawDib(dc_, dib, 200, 100, SRCCOPY);
  expectPicture(standing, 0xFFFF88, "re-allocated and changed");
  ASSERT_EQ(GlobalReAlloc(dib, size, GMEM_MOVEABLE), dib);
  FreeDib(dib);

  // Loads 103 and then 101. The second round expects plain yellow again: 0xFFFF88 there would mean
  // that the colours of the freed block were still in use.
  for (int round = 0; round < 2; ++round) {
    HGLOBAL another = LoadDibResource(instance_, static_cast<WORD>(round ? 101 : 103));
    DrawDib(dc_, another, 200, 100, SRCCOPY);
    expectPicture(round ? standing : pecking, 0xFFFF00, round ? "the first picture loaded again" : "another picture");
    FreeDib(another);
  }
}

TEST_F(SpriteTest, TrueColourBitmapHasNoColourTable) {
  // 3 x 2 pixels of 24 bits, bottom-up, rows padded to 12 bytes.
  std::vector<unsigned char> file(54 + 24, 0);
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
  };
  put(0, 0x4D42, 2);
  put(2, static_cast<std::uint32_t>(file.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, 3, 4);
  put(22, 2, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  // Rows from top to bottom as 0xRRGGBB, the order in which the screen is read back.
  const std::uint32_t colours[2][3] = {{0x102030, 0x405060, 0x708090}, {0xA0B0C0, 0xD0E0F0, 0x010203}};
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < 3; ++x) {
      std::uint32_t c = colours[1 - row][x]; // the first stored row is the bottom one
      std::size_t at = 54 + static_cast<std::size_t>(row * 12 + x * 3);
      // Each pixel is stored blue, green, red: 0x102030 becomes the bytes 30 20 10 in hex.
      file[at] = c & 0xFF, file[at + 1] = (c >> 8) & 0xFF, file[at + 2] = (c >> 16) & 0xFF;
    }
  plat::ResourceEntry entry{"DIB", 0, nullptr, 7, file.data(), static_cast<std::uint32_t>(file.size())};
  plat::ModuleDef def{"TRUECOLOUR", "24", nullptr, 0, &entry, 1};
  HINSTANCE module = plat::RegisterModule(def, "24");
  HGLOBAL dib = LoadDibResource(module, 7);
  ASSERT_TRUE(dib);
  // The 14-byte file header is dropped and no table is added. The image size, 0 in the file, must
  // be filled in as 24, while the colour count stays 0 because 24-bit pixels carry their own
  // colours.
  EXPECT_EQ(GlobalSize(dib), 40u + 24u);
  auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(dib));
  EXPECT_EQ(header->biClrUsed, 0u);
  EXPECT_EQ(header->biSizeImage, 24u);
  GlobalUnlock(dib);
  for (bool refusePalette : {false, true}) {
    // Without a colour table the pixels must come out the same whether or not a palette can be
    // made.
    if (refusePalette) plat::test::FailCall("CreatePalette");
    DrawDib(dc_, dib, 300, 300, SRCCOPY);
    plat::test::ClearFaults();
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(Screen(300 + x, 300 + y), colours[y][x]) << x << "," << y;
  }
  FreeDib(dib);
  plat::UnregisterModule(module);
}

TEST_F(SpriteTest, RecordsAndTheirFailures) {
  HGLOBAL image = LoadDibResource(instance_, 101), mask = LoadDibResource(instance_, 102);
  for (const char* call : {"GlobalAlloc", "GlobalLock"}) {
    plat::Census start = plat::TakeCensus();
    // Armed separately for each of the two calls, since the first one uses up the failing
    // occurrence.
    plat::test::FailCall(call, 1);
    EXPECT_EQ(CreateSprite(image, mask, 64, 64), 0) << call;
    plat::test::FailCall(call, 1);
    EXPECT_EQ(CreateOffscreen(dc_, 5, 6), 0) << call;
    plat::test::ClearFaults();
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(start)) << call;
  }
  EXPECT_EQ(GlobalSize(image), 2152u) << "a failed CreateSprite leaves the bitmaps with the caller";

  HGLOBAL buffer = CreateOffscreen(dc_, 70, 33);
  ASSERT_TRUE(buffer);
  // The width is in the low word and the height in the high word: 33 * 65536 + 70 = 2162758.
  EXPECT_EQ(OffscreenSize(buffer), static_cast<DWORD>(MAKELONG(70, 33)));
  EXPECT_TRUE(OffscreenDC(buffer));
  // With no use number every GlobalLock fails, so the size, the DC and the destruction below all
  // meet the fault.
  plat::test::FailCall("GlobalLock");
  EXPECT_EQ(OffscreenSize(buffer), 0u);
  EXPECT_EQ(OffscreenDC(buffer), 0);
  DestroyOffscreen(buffer); // cannot lock: does nothing
  plat::test::ClearFaults();
  EXPECT_EQ(OffscreenSize(buffer), static_cast<DWORD>(MAKELONG(70, 33))) << "still there";

  // A grab followed by a put at the same place leaves the DC as it was.
  GrabToOffscreen(dc_, buffer, 600, 450);
  PutOffscreen(dc_, buffer, 600, 450);
  for (int y = 450; y < 480; ++y)
    for (int x = 600; x < 640; ++x) ASSERT_EQ(Screen(x, y), Desktop(x, y));
  // The buffer holds colour: put elsewhere, it shows the same colours.
  PutOffscreen(dc_, buffer, 0, 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(Screen(x, y), Desktop(600 + x, 450 + y));

  plat::test::TraceStart();
  DestroyOffscreen(buffer);
  plat::test::TraceStop();
  // The buffer's bitmap is deleted only after the previous bitmap went back into the memory DC.
  const auto& log = plat::test::TraceLog();
  // Both hold the index of the first such call, or -1 if there was none. As select must be at
  // least 0 and remove greater than it, the two checks also prove that both calls happened.
  int select = -1, remove = -1;
  for (int i = 0; i < static_cast<int>(log.size()); ++i) {
    if (log[i].call == "SelectObject" && select < 0) select = i;
    if (log[i].call == "DeleteObject" && remove < 0) remove = i;
  }
  EXPECT_GE(select, 0);
  EXPECT_GT(remove, select);

  // The sprite owns the image alone, so the mask is still the test's to free.
  HGLOBAL sprite = CreateSprite(image, 0, 64, 64);
  DestroySprite(sprite); // frees only the bitmap it holds
  FreeDib(mask);
}

struct MoveGeometry {
  short fromX, fromY, toX, toY;
  // The size of the smallest box around both places, the distance moved plus 64 each way: 100 to
  // 103 gives 67 and 100 to 98 gives 66.
  int workWidth, workHeight;
};

class MoveSpriteTest : public SpriteTest, public testing::WithParamInterface<MoveGeometry> {};

// The first move saves what lay under the new place; the second restores the old place and draws
// the new one through a work buffer spanning both, with one copy to the DC.
TEST_P(MoveSpriteTest, RestoresTheOldPlaceAndDrawsTheNew) {
  const MoveGeometry g = GetParam();
  HGLOBAL sprite = MakeSprite(101);
  BirdPose pose = DecodePose(instance_, 101);

  // With no save buffer there is no old place to restore, so the old position must be ignored; the
  // absurd values would show up if it were used.
  HGLOBAL save = MoveSprite(dc_, sprite, g.fromX, g.fromY, 0, 12345, -999);
  ASSERT_TRUE(save);
  EXPECT_EQ(OffscreenSize(save), static_cast<DWORD>(MAKELONG(64, 64)));
  ExpectDesktopWithPose(pose, g.fromX, g.fromY);

  plat::test::TraceStart();
  // The same handle comes back: the buffer is refilled rather than replaced, and the caller goes
  // on owning it.
  EXPECT_EQ(MoveSprite(dc_, sprite, g.toX, g.toY, save, g.fromX, g.fromY), save);
  plat::test::TraceStop();
  ExpectDesktopWithPose(pose, g.toX, g.toY);

  auto bitmaps = plat::test::TraceOf("CreateCompatibleBitmap");
  ASSERT_EQ(bitmaps.size(), 1u) << "only the work buffer is made on a later move";
  EXPECT_EQ(bitmaps[0].args[1], g.workWidth);
  EXPECT_EQ(bitmaps[0].args[2], g.workHeight);
  int copiesToDc = 0;
  // The first argument of BitBlt is the destination. Building the picture takes further copies
  // between memory DCs, but a second copy to the window's DC would be visible as flicker.
  for (const auto& e : plat::test::TraceOf("BitBlt")) copiesToDc += e.args[0] == dc_;
  EXPECT_EQ(copiesToDc, 1);

  // The save buffer holds the desktop under the new place, never the bird.
  HGLOBAL check = CreateOffscreen(dc_, 64, 64);
  PutOffscreen(OffscreenDC(check), save, 0, 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      int sx = g.toX + x, sy = g.toY + y;
      // Pixels of the box beyond the screen have no desktop to compare with.
      if (sx < 0 || sy < 0 || sx >= 640 || sy >= 480) continue;
      ASSERT_EQ(GetPixel(OffscreenDC(check), static_cast<short>(x), static_cast<short>(y)) & 0xFFFFFF,
                [&] {
                  // Swaps red and blue, so a desktop pixel 0x102030 is expected as the COLORREF
                  // 0x302010.
                  std::uint32_t d = Desktop(sx, sy); // COLORREF is 0x00BBGGRR
                  return ((d & 0xFF) << 16) | (d & 0xFF00) | ((d >> 16) & 0xFF);
                }())
          << x << "," << y;
    }
  DestroyOffscreen(check);
  DestroyOffscreen(save);
  DestroySprite(sprite);
}

// Apart from the stay in place, each move has overlapping boxes or, for the wrap, boxes far apart:
// 597 to -21 is 618 + 64 = 682, wider than the screen, so the work buffer is not clipped to it.
INSTANTIATE_TEST_SUITE_P(Moves, MoveSpriteTest,
                         testing::Values(MoveGeometry{100, 100, 103, 98, 67, 66},    // a walking step
                                         MoveGeometry{300, 200, 300, 200, 64, 64},   // same place
                                         MoveGeometry{597, 200, -21, 200, 682, 64},  // a wrap
                                         MoveGeometry{-30, -40, -27, -42, 67, 66},   // off the top left
                                         MoveGeometry{600, 440, 603, 442, 67, 66})); // off the bottom right

TEST_F(SpriteTest, SamePlaceWithAnotherPoseLeavesNoRemains) {
  HGLOBAL standing = MakeSprite(101), pecking = MakeSprite(103);
  HGLOBAL save = MoveSprite(dc_, standing, 250, 150, 0, 0, 0);
  // Old and new box coincide, so the saved desktop must be restored before the second pose is
  // drawn; otherwise parts of the first would show wherever the second is transparent.
  EXPECT_EQ(MoveSprite(dc_, pecking, 250, 150, save, 250, 150), save);
  ExpectDesktopWithPose(DecodePose(instance_, 103), 250, 150);
  DestroyOffscreen(save);
  DestroySprite(standing);
  DestroySprite(pecking);
}

TEST_F(SpriteTest, MoveFailures) {
  HGLOBAL sprite = MakeSprite(105);
  HGLOBAL save = MoveSprite(dc_, sprite, 50, 50, 0, 0, 0);
  ASSERT_TRUE(save);

  plat::test::FailCall("GlobalLock", 1); // the sprite's record
  // A result of 0 does not mean the save buffer is gone. The caller still owns it, so storing the
  // result over the only copy of the handle would lose it.
  EXPECT_EQ(MoveSprite(dc_, sprite, 53, 50, save, 50, 50), 0);
  plat::test::FailCall("GlobalAlloc", 1); // the work buffer
  plat::Census start = plat::TakeCensus();
  EXPECT_EQ(MoveSprite(dc_, sprite, 53, 50, save, 50, 50), 0);
  EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(start));
  plat::test::ClearFaults();
  ExpectDesktopWithPose(DecodePose(instance_, 105), 50, 50); // nothing drawn
  EXPECT_EQ(OffscreenSize(save), static_cast<DWORD>(MAKELONG(64, 64))) << "the save buffer is untouched";

  // The first allocation, the work buffer, succeeds here, so the failing move has to release it
  // again for the census to match.
  plat::test::FailCall("GlobalAlloc", 2); // the new save buffer of a first move
  start = plat::TakeCensus();
  EXPECT_EQ(MoveSprite(dc_, sprite, 400, 50, 0, 0, 0), 0);
  plat::test::ClearFaults();
  EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(start));
  DestroyOffscreen(save);
  DestroySprite(sprite);
}

TEST_F(SpriteTest, MissingBitmapsAreSkipped) {
  BirdPose pose = DecodePose(instance_, 107);
  struct Case {
    bool mask, image;
  } cases[] = {{false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    HGLOBAL sprite = CreateSprite(c.image ? LoadDibResource(instance_, 107) : 0,
                                  c.mask ? LoadDibResource(instance_, 108) : 0, 64, 64);
    HGLOBAL save = MoveSprite(dc_, sprite, 100, 300, 0, 0, 0);
    ASSERT_TRUE(save);
    save = MoveSprite(dc_, sprite, 103, 302, save, 100, 300);
    ASSERT_TRUE(save);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        std::uint32_t under = Desktop(103 + x, 302 + y);
        int i = y * 64 + x;
        // A mask alone leaves a black silhouette, a picture alone is ORed into the desktop, and
        // with neither the desktop stays as it was.
        std::uint32_t want = c.mask && c.image ? pose.Over(x, y, under)
                             : c.mask          ? (pose.opaque[i] ? 0 : under)
                             : c.image         ? (under | pose.colour[i])
                                               : under;
        ASSERT_EQ(Screen(103 + x, 302 + y), want) << c.mask << c.image << " " << x << "," << y;
      }
    // Restoring the old place works without bitmaps too.
    EXPECT_EQ(Screen(100, 300), Desktop(100, 300));
    // Puts the saved desktop back where the sprite now stands, since the next case again expects
    // an untouched desktop.
    PutOffscreen(dc_, save, 103, 302); // clean up for the next case
    DestroyOffscreen(save);
    DestroySprite(sprite);
  }
}

} // namespace
