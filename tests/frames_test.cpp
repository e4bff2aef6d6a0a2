// The bird from a fixed start (tests/wine/birdframes.h) on the headless screen: every checkpoint
// shows the background with the right pose composed at the bird's place and nothing else changed.
// With ZUB_WINE_FRAMES naming the record framecheck.exe wrote under Wine, every checkpoint must
// also be the same, pixel for pixel, as Windows' own GDI drew it from the same code.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "saver_fixture.h"
#include "tests/wine/birdframes.h"

namespace {

// Gives the colour as 0x00RRGGBB, the layout the recorded pixels are compared in. A COLORREF keeps
// red in its low byte, so red and blue have to change places. Only x matters, so the stripes are
// vertical and seven pixels wide: x 0 to 6 is stripe 0, x 7 to 13 is stripe 1.
std::uint32_t BackgroundPixel(birdframes::Background background, int x) {
  if (background == birdframes::Black) return 0;
  COLORREF c = birdframes::StripeColour(x / 7);
  return static_cast<std::uint32_t>(GetRValue(c)) << 16 | static_cast<std::uint32_t>(GetGValue(c)) << 8 |
         GetBValue(c);
}

// One checkpoint. The rectangle excludes right and bottom, and pixels holds it row by row from the
// top, so the pixel at x,y is at index (y - top) * (right - left) + (x - left).
struct Record {
  int background, tick, x, y;
  unsigned facing, frame;
  int left, top, right, bottom;
  std::vector<std::uint32_t> pixels;
  std::string Where() const {
    std::ostringstream s;
    s << (background ? "stripes" : "black") << ", tick " << tick << ", bird at " << x << "," << y;
    return s.str();
  }
};

// Each record is ten numbers, then one word per row with six hex digits per pixel. Reading stops
// at the first incomplete header, so a file that cannot be opened gives an empty list, which the
// caller's count check reports.
std::vector<Record> ReadRecords(const std::string& path) {
  std::vector<Record> records;
  std::ifstream in(path);
  Record r;
  while (in >> r.background >> r.tick >> r.x >> r.y >> r.facing >> r.frame >> r.left >> r.top >> r.right >> r.bottom) {
    // The same Record is filled again each time round, so the previous checkpoint's pixels must go
    // first.
    r.pixels.clear();
    for (int y = r.top; y < r.bottom; ++y) {
      std::string row;
      in >> row;
      // A short row only yields fewer pixels here; the size comparison in SameAsUnderWine catches
      // it.
      for (std::size_t i = 0; i + 6 <= row.size(); i += 6)
        r.pixels.push_back(static_cast<std::uint32_t>(std::stoul(row.substr(i, 6), nullptr, 16)));
    }
    records.push_back(r);
  }
  return records;
}

class FramesTest : public testing::Test {
protected:
  void SetUp() override {
    platform_ = std::make_unique<plat::test::Platform>();
    instance_ = platform_->Instance();
    window_ = zubtest::CoverScreen(*platform_, "FramesTestWindow");
    ASSERT_TRUE(window_);
    // Black first, then stripes: records are later matched with Wine's by position, so this order
    // matters.
    for (int run = birdframes::Black; run <= birdframes::Stripes; ++run) {
      birdframes::Run(instance_, window_, static_cast<birdframes::Background>(run), 640, 480,
                      [&](const birdframes::Checkpoint& c) {
                        Record r{run, c.tick, c.x, c.y, c.facing, c.frame, c.left, c.top, c.right, c.bottom, {}};
                        int n = (c.right - c.left) * (c.bottom - c.top);
                        r.pixels.assign(c.pixels, c.pixels + n);
                        records_.push_back(std::move(r));
                      });
    }
  }
  // Runs even when SetUp stopped at its assertion. The window goes before the platform that it
  // belongs to.
  void TearDown() override {
    DestroyWindow(window_);
    SaverWindow = 0;
    platform_.reset();
  }
  std::unique_ptr<plat::test::Platform> platform_;
  HINSTANCE instance_ = 0;
  HWND window_ = 0;
  std::vector<Record> records_;
};

TEST_F(FramesTest, EveryCheckpointShowsThePoseOverTheBackground) {
  ASSERT_EQ(records_.size(), 2u * birdframes::Ticks / birdframes::Every);
  std::set<std::pair<unsigned, unsigned>> poses;
  for (const Record& r : records_) {
    WORD first = r.facing ? IDB_RIGHT_STANDING : IDB_LEFT_STANDING;
    // Bitmaps of one facing are two resource ids apart, so pose 3 is first + 6.
    zubtest::BirdPose pose = zubtest::DecodePose(instance_, static_cast<WORD>(first + 2 * PeckSequence[r.frame]));
    poses.insert({r.facing, PeckSequence[r.frame]});
    int i = 0, wrong = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x, ++i) {
        std::uint32_t want = BackgroundPixel(static_cast<birdframes::Background>(r.background), x);
        // Outside the bird's 64 by 64 square the plain background is expected, so a trail left
        // behind by an earlier position counts as wrong.
        if (x >= r.x && x < r.x + 64 && y >= r.y && y < r.y + 64) want = pose.Over(x - r.x, y - r.y, want);
        // Every mismatch is counted but only the first is described, which keeps a badly wrong
        // picture from flooding the log.
        if (r.pixels[static_cast<std::size_t>(i)] != want && wrong++ == 0)
          ADD_FAILURE() << r.Where() << ": pixel " << x << "," << y << " is " << std::hex
                        << r.pixels[static_cast<std::size_t>(i)] << ", not " << want;
      }
    EXPECT_EQ(wrong, 0) << r.Where();
  }
  // The run is long enough to show the bird in more than one pose and both facings.
  EXPECT_GE(poses.size(), 4u);
}

TEST_F(FramesTest, SameAsUnderWine) {
  const char* path = std::getenv("ZUB_WINE_FRAMES");
  if (!path) GTEST_SKIP() << "ZUB_WINE_FRAMES names no record from Wine (tools/test.sh makes one)";
  std::vector<Record> wine = ReadRecords(path);
  ASSERT_EQ(wine.size(), records_.size()) << "checkpoints in " << path;
  for (std::size_t k = 0; k < records_.size(); ++k) {
    const Record& ours = records_[k];
    const Record& theirs = wine[k];
    // The bird's state is compared before the pixels, since pictures of different moments would
    // differ everywhere and explain nothing.
    ASSERT_EQ(std::tie(theirs.background, theirs.tick, theirs.x, theirs.y, theirs.facing, theirs.frame),
              std::tie(ours.background, ours.tick, ours.x, ours.y, ours.facing, ours.frame))
        << "the walk itself differs at checkpoint " << k;
    ASSERT_EQ(std::tie(theirs.left, theirs.top, theirs.right, theirs.bottom),
              std::tie(ours.left, ours.top, ours.right, ours.bottom));
    // Equal sizes also keep the index into theirs.pixels within bounds below.
    ASSERT_EQ(theirs.pixels.size(), ours.pixels.size()) << ours.Where();
    int width = ours.right - ours.left;
    for (std::size_t i = 0; i < ours.pixels.size(); ++i) {
      if (theirs.pixels[i] == ours.pixels[i]) continue;
      // Turns the index back into screen coordinates: with a width of 70, index 145 is column 5 of
      // row 2, added to left and top.
      FAIL() << ours.Where() << ": pixel " << ours.left + static_cast<int>(i) % width << ","
             << ours.top + static_cast<int>(i) / width << " is " << std::hex << ours.pixels[i] << " here, "
             << theirs.pixels[i] << " under Wine";
    }
  }
}

} // namespace
