// The bird: its generator, its start, its walk and wrap, its frame timing, its failures, and long
// runs that leave no stray pixel and nothing allocated.
#include <tuple>
#include <vector>

#include "bird/bird.h"
#include "platform/core/backend.h"
#include "resources/zub.h"
#include "saver_fixture.h"
#include "sprite/sprite.h"

namespace {

// The ten values match the recurrence state * 214013 + 2531011 with bits 16 to 30 returned: from
// seed 1 the state becomes 2745024, and 2745024 >> 16 is 41.
TEST(BirdRandom, FollowsTheLinearCongruence) {
  saver::srand(1);
  const short first[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (short want : first) EXPECT_EQ(saver::rand(), want);
  // A seed taken as a signed 16-bit value would be -1 and fill the upper half of the state with
  // ones.
  saver::srand(0xFFFF);
  EXPECT_EQ(saver::RandState(), 0xFFFFu) << "the seed is zero-extended";
  for (int i = 0; i < 100000; ++i) {
    // Held in a short, a result with bit 15 set would turn negative and fail the lower bound.
    short r = saver::rand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
  }
}

// Sets up the headless platform, the covering window and the globals but no bird, so a test can
// arm a fault or a trace before it calls InitBird.
class BirdTest : public testing::Test {
protected:
  void SetUp() override {
    // Taken before the platform exists and compared after it is gone, so what the platform itself
    // allocates must be returned too.
    before_ = plat::TakeCensus();
    plat::test::Options options;
    // The high word is not 0 either, so a seed made from more than the low word would show up as
    // different draws.
    options.startTick = 0x00010001; // the seed is the low word: 1
    platform_ = std::make_unique<plat::test::Platform>(options);
    instance_ = platform_->Instance();
    AppInstance = instance_;
    SaverWindow = zubtest::CoverScreen(*platform_, "BirdTestWindow");
    ASSERT_TRUE(SaverWindow);
    Bird = nullptr;
  }
  void TearDown() override {
    // The bird goes first, while its window and the platform still exist. Bird may be null here:
    // tests that free it themselves clear the pointer, so it is not freed twice.
    FreeBird(0);
    Bird = nullptr;
    DestroyWindow(SaverWindow);
    SaverWindow = 0;
    plat::test::ClearFaults();
    plat::test::TraceStop();
    platform_.reset();
    EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(before_));
  }
  std::uint32_t Screen(int x, int y) {
    return platform_->session().Pixel(static_cast<short>(x), static_cast<short>(y));
  }

  plat::Census before_;
  std::unique_ptr<plat::test::Platform> platform_;
  HINSTANCE instance_ = 0;
};

TEST_F(BirdTest, ConfigureModeMakesNoBird) {
  plat::test::TraceStart();
  // Emptied first, so that the name found below must have been set by this InitBird call.
  SaverName[0] = 0;
  InitBird(instance_, 1);
  EXPECT_STREQ(SaverName, "Zub");
  EXPECT_EQ(Bird, nullptr);
  EXPECT_EQ(plat::test::TraceCount("FindResource"), 0);
  FreeBird(1);
}

TEST_F(BirdTest, StartsFromTheTickCount) {
  plat::test::TraceStart();
  InitBird(instance_, 0);
  plat::test::TraceStop();
  ASSERT_NE(Bird, nullptr);
  // Seed 1 draws 41, 18467, 6334: X, Y, facing.
  EXPECT_EQ(Bird->X, 41 % 640);
  // 18467 - 38 * 480 = 227, so this start lies inside the screen without any wrapping.
  EXPECT_EQ(Bird->Y, 18467 % 480);
  EXPECT_EQ(Bird->Facing, 0);
  EXPECT_EQ(Bird->Heading, 6);
  EXPECT_EQ(Bird->ScreenWidth, 640);
  EXPECT_EQ(Bird->ScreenHeight, 480);
  EXPECT_EQ(Bird->SaveBuffer, 0);
  EXPECT_EQ(Bird->FrameIndex, 0);
  EXPECT_EQ(Bird->HoldCount, 0);
  // Sixteen lookups, in pairs with the higher id first. The comparison fixes the order as well as
  // the set, so loading the sprites in another order fails.
  std::vector<long long> ids;
  for (const auto& e : plat::test::TraceOf("FindResource")) ids.push_back(e.args[1]);
  EXPECT_EQ(ids,
            (std::vector<long long>{102, 101, 104, 103, 106, 105, 108, 107, 110, 109, 112, 111, 114, 113, 116, 115}));
  for (auto& facing : Bird->Sprites)
    for (HGLOBAL sprite : facing) EXPECT_TRUE(sprite);
  // The low byte of GlobalFlags is the lock count of the block.
  EXPECT_GT(GlobalFlags(GlobalHandle(Bird)) & 0xFF, 0) << "the record stays locked for its life";
}

TEST_F(BirdTest, NoRecordMeansNoBird) {
  // The second round fails the lock after the memory was granted; the census in TearDown then
  // shows that the block was given back.
  for (const char* call : {"GlobalAlloc", "GlobalLock"}) {
    plat::test::FailCall(call, 1);
    InitBird(instance_, 0);
    plat::test::ClearFaults();
    EXPECT_EQ(Bird, nullptr) << call;
    StepBird(); // returns at once
  }
}

// One tick from a given place and heading, with a seed whose first draws turn nothing (41 % 80 and
// 18467 % 10 are not 0).
struct WrapCase {
  // A start place with its heading and facing, and the place after one tick. Sideways steps are 3,
  // up and down steps 2: from x 594 heading 2 reaches 597 and stays, from 597 it would reach 600
  // and comes in at -21. Headings 8 and 0xFFFF move nothing.
  short x, y;
  WORD heading, facing;
  short wantX, wantY;
};

class BirdWrapTest : public BirdTest, public testing::WithParamInterface<WrapCase> {};

TEST_P(BirdWrapTest, StepsAndWraps) {
  const WrapCase c = GetParam();
  InitBird(instance_, 0);
  ASSERT_NE(Bird, nullptr);
  Bird->X = c.x;
  Bird->Y = c.y;
  Bird->Heading = c.heading;
  Bird->Facing = c.facing;
  // InitBird has already drawn from the generator, so the seed is set again just before the tick:
  // 41 % 80 is 41 and 18467 % 10 is 7, hence no turn.
  saver::srand(1);
  StepBird();
  EXPECT_EQ(Bird->X, c.wantX);
  EXPECT_EQ(Bird->Y, c.wantY);
  EXPECT_EQ(Bird->PrevX, c.wantX);
  EXPECT_EQ(Bird->PrevY, c.wantY);
  EXPECT_EQ(Bird->Heading, c.heading);
}

// 640 x 480: the right edge wraps past 597, the bottom past 437, both come in at -21.
INSTANTIATE_TEST_SUITE_P(Table, BirdWrapTest,
                         testing::Values(WrapCase{597, 100, 2, 1, -21, 100}, WrapCase{594, 100, 2, 1, 597, 100},
                                         WrapCase{596, 100, 1, 1, -21, 98}, WrapCase{-21, 100, 6, 0, 597, 100},
                                         WrapCase{-18, 100, 6, 0, -21, 100}, WrapCase{200, -21, 1, 1, 203, 437},
                                         WrapCase{200, -21, 7, 0, 197, 437}, WrapCase{200, 437, 3, 1, 203, -21},
                                         WrapCase{200, 437, 5, 0, 197, -21}, WrapCase{200, 100, 0, 0, 200, 98},
                                         WrapCase{200, 100, 4, 0, 200, 102}, WrapCase{200, 100, 8, 0, 200, 100},
                                         WrapCase{200, 100, 0xFFFF, 1, 200, 100},
                                         // a start drawn from the whole screen lies beyond the wrap line
                                         WrapCase{630, 100, 6, 0, -21, 100}, WrapCase{300, 470, 2, 1, 303, -21}));

// Heading 6 takes 630 to 627, past 597, so the bird lands at -21; the next step gives -24, past
// the left limit, and lands at 597. Seeding before both ticks keeps it from turning.
TEST_F(BirdTest, AStartBeyondTheEdgeComesBackOnTheNextTick) {
  InitBird(instance_, 0);
  Bird->X = 630;
  Bird->Heading = 6;
  Bird->Facing = 0;
  saver::srand(1);
  StepBird();
  EXPECT_EQ(Bird->X, -21);
  saver::srand(1);
  StepBird();
  EXPECT_EQ(Bird->X, 597);
}

TEST_F(BirdTest, FramesFollowThePeckSequenceWithTheirHolds) {
  InitBird(instance_, 0);
  std::vector<int> frames;
  for (int tick = 0; tick < 2000; ++tick) {
    // Read before the step, so the first entry is the frame InitBird left.
    WORD frame = Bird->FrameIndex;
    ASSERT_LT(frame, 8);
    frames.push_back(frame);
    StepBird();
    // a bird facing right only goes up-right, right or down-right; facing left the mirror
    ASSERT_TRUE(Bird->Facing ? Bird->Heading >= 1 && Bird->Heading <= 3 : Bird->Heading >= 5 && Bird->Heading <= 7);
  }
  // Runs of equal frames: the first lasts one tick, every later one 2 to 7, and each run is the
  // next frame, 7 wrapping to 0.
  std::vector<std::pair<int, int>> runs;
  for (int f : frames) {
    if (runs.empty() || runs.back().first != f)
      runs.push_back({f, 1});
    else
      ++runs.back().second;
  }
  // Runs of at most 7 ticks give well over 100 in 2000 ticks; fewer would mean a frame got stuck.
  ASSERT_GT(runs.size(), 100u);
  EXPECT_EQ(runs[0], std::make_pair(0, 1));
  // The last run is left out, since the end of the sampling may cut it short.
  for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
    EXPECT_GE(runs[i].second, 2) << i;
    EXPECT_LE(runs[i].second, 7) << i;
    EXPECT_EQ(runs[i].first, (runs[i - 1].first + 1) % 8) << i;
  }
}

TEST_F(BirdTest, TheSameSeedRepeatsTheRun) {
  // Both runs go through InitBird, which seeds from the tick count. No time is passed in between,
  // so the second gets the same seed as the first.
  auto run = [&] {
    std::vector<std::tuple<short, short, WORD, WORD>> steps;
    InitBird(instance_, 0);
    for (int tick = 0; tick < 1500; ++tick) {
      StepBird();
      steps.emplace_back(Bird->X, Bird->Y, Bird->Facing, Bird->FrameIndex);
    }
    FreeBird(0);
    Bird = nullptr;
    return steps;
  };
  auto first = run();
  auto second = run();
  EXPECT_EQ(first, second);
  // The walk is random, not a straight line: it turns at least once in 1500 ticks.
  bool turned = false;
  // Element 2 of the tuple is Facing, so a turn here means a change between left and right, not
  // just a new heading.
  for (std::size_t i = 1; i < first.size(); ++i) turned |= std::get<2>(first[i]) != std::get<2>(first[i - 1]);
  EXPECT_TRUE(turned);
}

TEST_F(BirdTest, ATickWithoutADeviceContextChangesNothing) {
  InitBird(instance_, 0);
  StepBird();
  BirdState was = *Bird;
  // An equal state afterwards proves that the failed tick drew no random number, so the walk goes
  // on as if that tick had not happened.
  DWORD state = saver::RandState();
  plat::test::FailCall("GetDC");
  StepBird();
  plat::test::ClearFaults();
  EXPECT_EQ(saver::RandState(), state);
  EXPECT_EQ(Bird->X, was.X);
  EXPECT_EQ(Bird->FrameIndex, was.FrameIndex);
  EXPECT_EQ(Bird->HoldCount, was.HoldCount);
}

TEST_F(BirdTest, AFailedMoveStartsAfreshWithoutLeaking) {
  InitBird(instance_, 0);
  for (int i = 0; i < 5; ++i) StepBird();
  ASSERT_TRUE(Bird->SaveBuffer);
  // Taken while a save buffer is held. The equal census at the end means the old buffer was
  // released and just one new one took its place.
  plat::Census start = plat::TakeCensus();
  plat::test::FailCall("GlobalAlloc", 1); // the move's work buffer
  StepBird();
  plat::test::ClearFaults();
  EXPECT_EQ(Bird->SaveBuffer, 0);
  EXPECT_EQ(Bird->PrevX, Bird->X);
  StepBird();
  EXPECT_TRUE(Bird->SaveBuffer) << "the next move takes a new save buffer";
  EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(start));
}

TEST_F(BirdTest, AHundredThousandTicksLeaveNothingBehind) {
  // Taken before InitBird, so the record and the sprites count as well as what the ticks allocate.
  plat::Census start = plat::TakeCensus();
  InitBird(instance_, 0);
  for (int tick = 0; tick < 100000; ++tick) StepBird();
  FreeBird(0);
  Bird = nullptr;
  EXPECT_EQ(plat::DescribeCensus(plat::TakeCensus()), plat::DescribeCensus(start));
}

// The whole program for 2,000 ticks: afterwards the screen is the starting picture everywhere but
// inside the bird's box.
class BirdRunTest : public testing::TestWithParam<bool> {};

TEST_P(BirdRunTest, LeavesNoStrayPixel) {
  bool clear = GetParam();
  zubtest::TempWindir windir;
  windir.Write(std::string("[Screen Saver.Zub]\r\nClear=") + (clear ? "1" : "0") + "\r\n");
  // Stays -1 if the checking step is not reached, which then fails the comparison with 0.
  int wrong = -1;
  bool sawBird = false;
  std::vector<plat::test::Step> steps(2000, [](plat::test::Session& s) { s.Ticks(1); });
  steps.push_back([&](plat::test::Session& s) {
    // A failed ASSERT leaves just this step; the run goes on to the key press, and wrong is still
    // -1.
    ASSERT_NE(Bird, nullptr);
    const plat::Surface& desktop = plat::CurrentBackend()->Desktop();
    wrong = 0;
    int bx = Bird->X, by = Bird->Y;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        // The box may reach beyond the screen, for instance from x -21 to 42; the loops visit its
        // visible part. Inside it a single differing pixel is enough to count as seeing the bird.
        bool inBox = x >= bx && x < bx + 64 && y >= by && y < by + 64;
        std::uint32_t want = clear ? 0 : desktop.At(x, y);
        std::uint32_t got = s.Pixel(static_cast<short>(x), static_cast<short>(y));
        if (inBox)
          sawBird |= got != want;
        else if (got != want && ++wrong <= 3)
          ADD_FAILURE() << "stray pixel at " << x << "," << y;
      }
  });
  steps.push_back([](plat::test::Session& s) { s.Press(VK_SPACE); });
  plat::test::RunResult result = zubtest::RunSaver("/s", steps);
  // An early end would leave steps over, so this also shows that the saver ran until the space
  // key.
  EXPECT_TRUE(result.finished) << result.stepsLeft << " steps left";
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(sawBird);
}

INSTANTIATE_TEST_SUITE_P(ClearOffAndOn, BirdRunTest, testing::Bool());

} // namespace
