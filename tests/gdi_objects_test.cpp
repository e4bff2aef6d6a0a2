// GDI objects and DCs: selection returns what was selected, deletion refusals, stale handles,
// compatible formats, palettes, saved states, faults and the census.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/objects.h"
#include "platform/core/surface.h"
#include "platform/testing.h"
#include "platform/win16.h"

namespace {

using plat::Surface;

class ObjectsTest : public ::testing::Test {
protected:
  void SetUp() override {
    plat::test::ClearFaults();
    before_ = plat::TakeCensus();
    screenDC_ = plat::CreateSurfaceDC(&screen_, 0, 0, screen_.Bounds(), {});
  }
  void TearDown() override {
    plat::DestroySurfaceDC(screenDC_);
    plat::test::ClearFaults();
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before_));
  }
  int Count(plat::Kind kind) const { return plat::TakeCensus()[static_cast<std::size_t>(kind)]; }
  static const Surface* Pixels(HBITMAP b) {
    auto* bitmap = plat::Find<plat::Bitmap>(b);
    return bitmap ? &bitmap->surface : nullptr;
  }
  HPALETTE MakePalette(WORD entries) {
    std::vector<std::uint8_t> block(4 + 4 * (entries + 1));
    auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = entries;
    return CreatePalette(lp);
  }
  plat::Census before_;
  Surface screen_{16, 16};
  HDC screenDC_ = 0;
};

TEST_F(ObjectsTest, SelectObjectReturnsWhatWasSelectedOfThatKind) {
  HDC dc = CreateCompatibleDC(screenDC_);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HPEN pen = CreatePen(PS_DOT, 1, RGB(4, 5, 6));
  HFONT font = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Helv");
  HBITMAP bitmap = CreateCompatibleBitmap(screenDC_, 4, 4);
  struct Case {
    const char* kind;
    HGDIOBJ object, initial;
  } cases[] = {
      {"brush", brush, GetStockObject(WHITE_BRUSH)},
      {"pen", pen, GetStockObject(BLACK_PEN)},
      {"font", font, GetStockObject(SYSTEM_FONT)},
      {"bitmap", bitmap, 0}, // the DC's own 1 x 1 bitmap: checked below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    HGDIOBJ first = SelectObject(dc, c.object);
    ASSERT_NE(first, 0);
    if (c.initial) {
      EXPECT_EQ(first, c.initial);
    }
    EXPECT_EQ(SelectObject(dc, first), c.object);
    EXPECT_EQ(SelectObject(dc, first), first); // selecting it again hands back itself
  }
  // A bad handle selects nothing and leaves the selection alone.
  EXPECT_EQ(SelectObject(dc, 0), 0);
  EXPECT_EQ(SelectObject(dc, 0xFFF0), 0);
  EXPECT_EQ(SelectObject(dc, dc), 0);                              // a DC is not selectable
  EXPECT_EQ(SelectObject(dc, GetStockObject(DEFAULT_PALETTE)), 0); // palettes go through SelectPalette
  EXPECT_EQ(SelectObject(0, brush), 0);
  EXPECT_EQ(SelectObject(dc, brush), GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  DeleteDC(dc);
  for (HGDIOBJ o : {brush, pen, font, bitmap}) EXPECT_TRUE(DeleteObject(o));
}

TEST_F(ObjectsTest, ABitmapLivesInOneDCAtATimeAndOnlyInMemoryDCs) {
  HDC a = CreateCompatibleDC(screenDC_), b = CreateCompatibleDC(screenDC_);
  HBITMAP bitmap = CreateCompatibleBitmap(screenDC_, 2, 2);
  HGDIOBJ oldA = SelectObject(a, bitmap);
  EXPECT_NE(oldA, 0);
  EXPECT_EQ(SelectObject(b, bitmap), 0);
  EXPECT_EQ(SelectObject(screenDC_, bitmap), 0);
  EXPECT_EQ(SelectObject(b, oldA), 0); // a's own bitmap is a's alone
  SelectObject(a, oldA);
  HGDIOBJ oldB = SelectObject(b, bitmap); // free again
  EXPECT_NE(oldB, 0);
  SelectObject(b, oldB);
  DeleteDC(a);
  DeleteDC(b);
  EXPECT_TRUE(DeleteObject(bitmap));
}

TEST_F(ObjectsTest, DeleteObjectRefusesStockObjectsSelectedBitmapsAndOtherKinds) {
  for (short stock : {short(WHITE_BRUSH), short(LTGRAY_BRUSH), short(GRAY_BRUSH), short(DKGRAY_BRUSH),
                      short(BLACK_BRUSH), short(NULL_BRUSH), short(WHITE_PEN), short(BLACK_PEN), short(NULL_PEN),
                      short(SYSTEM_FONT), short(DEFAULT_PALETTE)}) {
    HGDIOBJ o = GetStockObject(stock);
    ASSERT_NE(o, 0) << stock;
    EXPECT_FALSE(DeleteObject(o)) << stock;
    EXPECT_EQ(GetStockObject(stock), o) << stock; // still there, the same handle
  }
  EXPECT_EQ(GetStockObject(9), 0); // no such stock object

  HDC dc = CreateCompatibleDC(screenDC_);
  HBITMAP bitmap = CreateCompatibleBitmap(screenDC_, 2, 2);
  HGDIOBJ own = SelectObject(dc, bitmap);
  EXPECT_FALSE(DeleteObject(bitmap)); // selected
  EXPECT_FALSE(DeleteObject(own));    // the DC's own
  EXPECT_FALSE(DeleteObject(dc));     // DCs go through DeleteDC
  EXPECT_FALSE(DeleteDC(screenDC_));  // and a surface DC belongs to USER
  EXPECT_FALSE(DeleteObject(LoadCursor(0, IDC_ARROW)));
  SelectObject(dc, own);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(bitmap)); // stale now
  DeleteDC(dc);
}

TEST_F(ObjectsTest, DeleteDCFreesItsOwnBitmapAndReleasesTheSelectedOne) {
  const int bitmaps = Count(plat::Kind::Bitmap), dcs = Count(plat::Kind::DC);
  HDC dc = CreateCompatibleDC(0);
  EXPECT_EQ(Count(plat::Kind::DC), dcs + 1);
  EXPECT_EQ(Count(plat::Kind::Bitmap), bitmaps + 1); // its 1 x 1 monochrome bitmap
  HBITMAP bitmap = CreateCompatibleBitmap(screenDC_, 2, 2);
  HGDIOBJ own = SelectObject(dc, bitmap);
  const Surface* ownPixels = Pixels(own);
  ASSERT_NE(ownPixels, nullptr);
  EXPECT_TRUE(ownPixels->Mono());
  EXPECT_EQ(ownPixels->Width(), 1);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(Pixels(own), nullptr);
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(bitmap)); // no longer selected anywhere
  EXPECT_EQ(Count(plat::Kind::Bitmap), bitmaps);
}

TEST_F(ObjectsTest, StaleHandlesAreRefusedEverywhere) {
  HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
  HDC dc = CreateCompatibleDC(screenDC_);
  ASSERT_TRUE(DeleteObject(brush));
  ASSERT_TRUE(DeleteDC(dc));
  RECT r{0, 0, 2, 2};
  EXPECT_EQ(SelectObject(screenDC_, brush), 0);
  EXPECT_EQ(FillRect(screenDC_, &r, brush), 0);
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_BRUSH)), 0);
  EXPECT_EQ(CreateCompatibleDC(dc), 0);
  EXPECT_EQ(CreateCompatibleBitmap(dc, 2, 2), 0);
  EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
  EXPECT_EQ(SaveDC(dc), 0);
  EXPECT_EQ(SelectPalette(dc, GetStockObject(DEFAULT_PALETTE), FALSE), 0);
  EXPECT_EQ(RealizePalette(dc), 0);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 0);
  EXPECT_FALSE(UnrealizeObject(brush));
}

TEST_F(ObjectsTest, AnObjectDeletedWhileSelectedIsReplacedByTheStockDefault) {
  Surface s(2, 1, false, 0x123456);
  HDC dc = plat::CreateSurfaceDC(&s, 0, 0, s.Bounds(), {});
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(dc, brush);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(PatBlt(dc, 0, 0, 2, 1, PATCOPY));
  EXPECT_EQ(s.At(0, 0), 0xFFFFFFu); // the white stock brush, never the freed object
  plat::DestroySurfaceDC(dc);
}

TEST_F(ObjectsTest, CompatibleBitmapsTakeTheDCsColourFormat) {
  HDC monoDC = CreateCompatibleDC(screenDC_); // holds its 1 x 1 monochrome bitmap
  HDC colourDC = CreateCompatibleDC(screenDC_);
  HBITMAP colour = CreateCompatibleBitmap(screenDC_, 3, 2);
  HGDIOBJ old = SelectObject(colourDC, colour);
  struct Case {
    const char* name;
    HDC dc;
    short w, h;
    bool made, mono;
    int width, height;
  } cases[] = {
      {"surface DC", screenDC_, 5, 4, true, false, 5, 4},
      {"memory DC with its own monochrome bitmap", monoDC, 5, 4, true, true, 5, 4},
      {"memory DC with a colour bitmap", colourDC, 5, 4, true, false, 5, 4},
      {"zero width", screenDC_, 0, 4, true, true, 1, 1},
      {"zero height", screenDC_, 4, 0, true, true, 1, 1},
      {"negative width", screenDC_, -1, 4, false, false, 0, 0},
      {"negative height", screenDC_, 4, -7, false, false, 0, 0},
      {"absurd size", screenDC_, 32767, 32767, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HBITMAP b = CreateCompatibleBitmap(c.dc, c.w, c.h);
    ASSERT_EQ(b != 0, c.made);
    if (!b) continue;
    const Surface* px = Pixels(b);
    EXPECT_EQ(px->Mono(), c.mono);
    EXPECT_EQ(px->Width(), c.width);
    EXPECT_EQ(px->Height(), c.height);
    EXPECT_TRUE(DeleteObject(b));
  }
  SelectObject(colourDC, old);
  DeleteObject(colour);
  DeleteDC(monoDC);
  DeleteDC(colourDC);
}

// Bitmaps deleted lately may lend their memory to the next of the same size: a new one must still
// start as a new one, and what is kept stays within its limits.
TEST_F(ObjectsTest, ABitmapMadeAfterOneWasDeletedStartsAsNew) {
  HDC dc = CreateCompatibleDC(screenDC_);
  for (int round = 0; round < 3; ++round) {
    HBITMAP mono = CreateBitmap(8, 8, 1, 1, nullptr);
    ASSERT_TRUE(mono);
    int white = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) white += Pixels(mono)->At(x, y) != 0;
    EXPECT_EQ(white, 0) << "a new monochrome bitmap is black, round " << round;
    HGDIOBJ old = SelectObject(dc, mono);
    PatBlt(dc, 0, 0, 8, 8, WHITENESS);
    SelectObject(dc, old);
    DeleteObject(mono);

    const BYTE bgr[2 * 6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}; // rows of 6 bytes
    HBITMAP colour = CreateBitmap(2, 2, 1, 24, bgr);
    ASSERT_TRUE(colour);
    EXPECT_EQ(Pixels(colour)->At(0, 0), 0x332211u);
    EXPECT_EQ(Pixels(colour)->At(1, 1), 0xCCBBAAu);
    old = SelectObject(dc, colour);
    PatBlt(dc, 0, 0, 2, 2, BLACKNESS);
    SelectObject(dc, old);
    DeleteObject(colour);
  }
  // A memory DC's own 1 x 1 bitmap starts monochrome black too.
  HDC fresh = CreateCompatibleDC(screenDC_);
  EXPECT_EQ(GetPixel(fresh, 0, 0), RGB(0, 0, 0));
  DeleteDC(fresh);
  for (short size = 8; size <= 400; size = static_cast<short>(size + 24)) {
    HBITMAP b = CreateCompatibleBitmap(screenDC_, size, size);
    ASSERT_TRUE(b);
    DeleteObject(b);
    plat::test::CacheUse kept = plat::test::PooledBitmapUse();
    ASSERT_LE(kept.entries, 4u);
    ASSERT_LE(kept.bytes, 256u * 1024);
  }
  DeleteDC(dc);
}

// A memory DC made right after one was deleted (whose records may serve it again) is a new DC in
// every way: new handles, the stock objects and default colours, its own black 1 x 1 bitmap,
// nothing saved, no clip, and nothing of the old one's drawing or selections.
TEST_F(ObjectsTest, AMemoryDCMadeAfterOneWasDeletedStartsAsNew) {
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HPEN pen = CreatePen(PS_DOT, 1, RGB(4, 5, 6));
  HFONT font = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Helv");
  HPALETTE pal = MakePalette(4);
  HBITMAP picture = CreateCompatibleBitmap(screenDC_, 4, 4);
  std::vector<HGDIOBJ> seen; // every handle a DC or its own bitmap had
  for (int round = 0; round < 6; ++round) {
    const int dcs = Count(plat::Kind::DC), bitmaps = Count(plat::Kind::Bitmap);
    HDC dc = CreateCompatibleDC(screenDC_);
    ASSERT_TRUE(dc);
    EXPECT_EQ(Count(plat::Kind::DC), dcs + 1);
    EXPECT_EQ(Count(plat::Kind::Bitmap), bitmaps + 1);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0)) << "its own bitmap is black, round " << round;
    EXPECT_EQ(SelectObject(dc, red), GetStockObject(WHITE_BRUSH)) << round;
    EXPECT_EQ(SelectObject(dc, pen), GetStockObject(BLACK_PEN)) << round;
    EXPECT_EQ(SelectObject(dc, font), GetStockObject(SYSTEM_FONT)) << round;
    EXPECT_EQ(SelectPalette(dc, pal, FALSE), GetStockObject(DEFAULT_PALETTE)) << round;
    EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), RGB(0, 0, 0)) << round;
    EXPECT_EQ(SetBkColor(dc, RGB(4, 5, 6)), RGB(255, 255, 255)) << round;
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE) << round;
    EXPECT_FALSE(RestoreDC(dc, -1)) << "nothing saved, round " << round;
    EXPECT_EQ(IntersectClipRect(dc, 0, 0, 1, 1), SIMPLEREGION) << "no clip yet, round " << round;
    // Its own bitmap drawn white, then another picture selected, a state saved and a clip that
    // leaves nothing: none of it may reach the next DC.
    PatBlt(dc, 0, 0, 1, 1, WHITENESS);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    HGDIOBJ own = SelectObject(dc, picture);
    ASSERT_TRUE(own);
    for (HGDIOBJ h : seen) {
      EXPECT_NE(h, static_cast<HGDIOBJ>(dc)) << "a handle of an earlier DC came back, round " << round;
      EXPECT_NE(h, own) << "a handle of an earlier DC's bitmap came back, round " << round;
    }
    seen.push_back(dc);
    seen.push_back(own);
    SaveDC(dc);
    IntersectClipRect(dc, 5, 5, 5, 5);
    if (round % 2) SelectObject(dc, own); // deleted with its own bitmap selected, or another
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(Count(plat::Kind::DC), dcs);
    EXPECT_EQ(Count(plat::Kind::Bitmap), bitmaps);
    EXPECT_FALSE(DeleteDC(dc)) << "the deleted handle stays dead";
    EXPECT_FALSE(DeleteObject(own));
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
  }
  // What the DCs held is free again.
  EXPECT_TRUE(DeleteObject(picture));
  EXPECT_TRUE(DeleteObject(pal));
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(font));
  // Many at once, more than are kept, all as new.
  std::vector<HDC> many;
  for (int i = 0; i < 10; ++i) many.push_back(CreateCompatibleDC(screenDC_));
  for (HDC dc : many) {
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(SetTextColor(dc, 0), RGB(0, 0, 0));
  }
  for (HDC dc : many) EXPECT_TRUE(DeleteDC(dc));
}

TEST_F(ObjectsTest, CreateBitmapTakesMonochromeAndColourBits) {
  const BYTE mono[4] = {0x80, 0x00, 0x40, 0x00}; // two rows of 16 bits: pixel 0 white, then pixel 1 white
  HBITMAP m = CreateBitmap(2, 2, 1, 1, mono);
  ASSERT_NE(m, 0);
  EXPECT_EQ(Pixels(m)->At(0, 0), 0xFFFFFFu);
  EXPECT_EQ(Pixels(m)->At(1, 0), 0u);
  EXPECT_EQ(Pixels(m)->At(1, 1), 0xFFFFFFu);
  const BYTE bgr[4] = {0x11, 0x22, 0x33, 0}; // one pixel, its row padded to 16 bits
  HBITMAP c = CreateBitmap(1, 1, 1, 24, bgr);
  ASSERT_NE(c, 0);
  EXPECT_FALSE(Pixels(c)->Mono());
  EXPECT_EQ(Pixels(c)->At(0, 0), 0x332211u);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CreateBitmap(2, 2, 1, 4, nullptr), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("CreateBitmap"), std::string::npos);
  EXPECT_EQ(CreateBitmap(-2, 2, 1, 1, nullptr), 0);
  DeleteObject(m);
  DeleteObject(c);
}

TEST_F(ObjectsTest, EachDCStartsWithTheDefaultPaletteAndGetsBackWhatItHeld) {
  HDC dc = CreateCompatibleDC(screenDC_);
  const HPALETTE standard = GetStockObject(DEFAULT_PALETTE);
  HPALETTE pal = MakePalette(16);
  HPALETTE empty = MakePalette(0); // a 24-bit DIB's palette has no entries
  ASSERT_NE(pal, 0);
  ASSERT_NE(empty, 0);
  EXPECT_EQ(RealizePalette(dc), 20u);
  // The draw's dance: select, realise, select back, delete.
  EXPECT_TRUE(UnrealizeObject(pal));
  EXPECT_EQ(SelectPalette(dc, pal, FALSE), standard);
  EXPECT_EQ(RealizePalette(dc), 16u);
  EXPECT_FALSE(DeleteObject(pal)); // still selected
  EXPECT_EQ(SelectPalette(dc, empty, FALSE), pal);
  EXPECT_EQ(RealizePalette(dc), 0u);
  EXPECT_EQ(SelectPalette(dc, standard, FALSE), empty);
  EXPECT_EQ(SelectPalette(dc, 0, FALSE), 0); // refused: the selection stays
  EXPECT_EQ(SelectPalette(dc, standard, FALSE), standard);
  EXPECT_TRUE(DeleteObject(pal));
  EXPECT_TRUE(DeleteObject(empty));
  EXPECT_EQ(SelectPalette(dc, pal, FALSE), 0);
  DeleteDC(dc);

  LOGPALETTE wrong{0x200, 0, {}};
  EXPECT_EQ(CreatePalette(&wrong), 0);
  EXPECT_EQ(CreatePalette(nullptr), 0);
}

// A palette made and deleted for every draw reuses the memory of the one before: the deleted one's
// handle must still be refused everywhere, and the new one hold its own entries.
TEST_F(ObjectsTest, APaletteMadeWhereADeletedOneWasIsNewAndTheDeletedHandleStaysDead) {
  HDC dc = CreateCompatibleDC(screenDC_);
  HPALETTE old = MakePalette(16);
  ASSERT_NE(old, 0);
  ASSERT_TRUE(DeleteObject(old));
  for (WORD entries : {16, 2, 16, 0, 256}) {
    SCOPED_TRACE(entries);
    HPALETTE next = MakePalette(entries);
    ASSERT_NE(next, 0);
    EXPECT_NE(next, old);
    EXPECT_EQ(SelectPalette(dc, old, FALSE), 0) << "the deleted palette is not selected";
    EXPECT_FALSE(UnrealizeObject(old));
    EXPECT_FALSE(DeleteObject(old));
    HPALETTE previous = SelectPalette(dc, next, FALSE);
    EXPECT_EQ(previous, GetStockObject(DEFAULT_PALETTE));
    EXPECT_EQ(RealizePalette(dc), entries);
    EXPECT_FALSE(DeleteObject(next)) << "a selected palette is not deleted";
    EXPECT_EQ(SelectPalette(dc, previous, FALSE), next);
    EXPECT_TRUE(DeleteObject(next));
    old = next;
  }
  DeleteDC(dc);
}

TEST_F(ObjectsTest, RestoreDCBringsBackObjectsColoursAndPalette) {
  HDC dc = CreateCompatibleDC(screenDC_);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HPALETTE pal = MakePalette(4);
  short level = SaveDC(dc);
  EXPECT_EQ(level, 1);
  SelectObject(dc, red);
  SelectPalette(dc, pal, FALSE);
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkMode(dc, TRANSPARENT);
  EXPECT_EQ(SaveDC(dc), 2);
  SetTextColor(dc, RGB(7, 7, 7));
  EXPECT_TRUE(RestoreDC(dc, -1));
  EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), RGB(1, 2, 3));
  EXPECT_TRUE(RestoreDC(dc, level));
  EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_BRUSH)), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SetTextColor(dc, 0), RGB(0, 0, 0));
  EXPECT_EQ(SetBkMode(dc, OPAQUE), OPAQUE);
  EXPECT_EQ(RealizePalette(dc), 20u);
  EXPECT_TRUE(DeleteObject(pal)); // no longer selected
  EXPECT_FALSE(RestoreDC(dc, 1)); // nothing saved any more
  EXPECT_FALSE(RestoreDC(dc, -1));
  DeleteDC(dc);
  DeleteObject(red);
}

TEST_F(ObjectsTest, CreationsFailWhenTheFaultIsInjectedAndLeaveNothingBehind) {
  struct Case {
    const char* call;
    std::function<HANDLE()> make;
  } cases[] = {
      {"CreateCompatibleDC", [&] { return CreateCompatibleDC(screenDC_); }},
      {"CreateCompatibleBitmap", [&] { return CreateCompatibleBitmap(screenDC_, 4, 4); }},
      {"CreateBitmap", [] { return CreateBitmap(4, 4, 1, 1, nullptr); }},
      {"CreateSolidBrush", [] { return CreateSolidBrush(0); }},
      {"CreatePen", [] { return CreatePen(PS_SOLID, 1, 0); }},
      {"CreateFont", [] { return CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Helv"); }},
      {"CreatePalette", [&] { return MakePalette(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const plat::Census before = plat::TakeCensus();
    plat::test::FailCall(c.call, 2); // the second use only
    HANDLE first = c.make();
    EXPECT_NE(first, 0);
    EXPECT_EQ(c.make(), 0);
    HANDLE third = c.make();
    EXPECT_NE(third, 0);
    for (HANDLE h : {first, third}) {
      if (!DeleteObject(h)) {
        EXPECT_TRUE(DeleteDC(h));
      }
    }
    EXPECT_EQ(plat::TakeCensus(), before);
    plat::test::ClearFaults();
  }
}

TEST_F(ObjectsTest, PensAndFontsThatCannotBeDrawnExactlyAreRefused) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CreatePen(1 /* PS_DASH */, 1, 0), 0);
  EXPECT_EQ(CreatePen(PS_SOLID, 3, 0), 0);
  EXPECT_EQ(CreateFont(-11, 0, 900, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Helv"), 0);
  EXPECT_EQ(CreateFont(-11, 0, 0, 0, FW_NORMAL, 1, 0, 0, 0, 0, 0, 0, 0, "Helv"), 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("CreatePen"), std::string::npos);
  EXPECT_NE(err.find("CreateFont"), std::string::npos);
  HPEN nullPen = CreatePen(PS_NULL, 0, 0);
  EXPECT_NE(nullPen, 0);
  DeleteObject(nullPen);
}

TEST_F(ObjectsTest, DeviceCapsDescribeATrueColourScreen) {
  struct Case {
    short index, value;
  } cases[] = {{BITSPIXEL, 24}, {PLANES, 1}, {LOGPIXELSX, 96}, {LOGPIXELSY, 96}, {SIZEPALETTE, 0}};
  for (const Case& c : cases) EXPECT_EQ(GetDeviceCaps(screenDC_, c.index), c.value) << c.index;
  short caps = GetDeviceCaps(screenDC_, RASTERCAPS);
  EXPECT_TRUE(caps & RC_BITBLT);
  EXPECT_TRUE(caps & RC_DIBTODEV);
  EXPECT_FALSE(caps & RC_PALETTE);
  EXPECT_FALSE(caps & RC_STRETCHDIB); // only one-to-one DIB drawing is exact
}

} // namespace
