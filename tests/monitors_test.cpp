// The saver on a screen of several monitors: the platform's origin is one monitor's top-left corner
// (the primary one, else the one with the pointer), others lie at negative coordinates or beyond.
// The saver's window covers them all, while the bird, its password dialog and the pointer rule keep
// to the monitor the saver was sized for, at any scale.
#include "saver_fixture.h"

#include <map>

#include "platform/backend/headless/headless_backend.h"

namespace {

using plat::Rect;
using plat::test::RunResult;
using plat::test::Session;
using plat::test::Step;

struct MonitorCase {
  const char* name;
  short width, height; // device pixels
  int scale;
  std::vector<Rect> monitors; // device pixels
  int primary;
  short pointerX, pointerY; // platform pixels from the device's top-left (options.pointerX)
  Rect chosen;              // the monitor the saver is sized for, device pixels
  POINT other;              // a device pixel on another monitor, for the pointer rule
};

std::vector<MonitorCase> Cases() {
  const Rect left{0, 0, 800, 600}, right{800, 0, 1600, 600};
  const Rect tall{0, 0, 600, 700}, lowRight{600, 200, 1400, 700};
  const Rect wideLeft{0, 0, 1280, 960}, wideRight{1280, 0, 2560, 960}; // 640 x 480 at scale 2
  return {
      {"primary left", 1600, 600, 1, {left, right}, 0, 700, 300, left, {900, 500}},
      {"primary right", 1600, 600, 1, {left, right}, 1, 100, 300, right, {20, 30}},
      {"primary below and right of a taller one", 1400, 700, 1, {tall, lowRight}, 1, 100, 100, lowRight, {40, 20}},
      {"no primary, the pointer on the left", 1600, 600, 1, {left, right}, -1, 200, 500, left, {1500, 100}},
      {"no primary, the pointer on the right", 1600, 600, 1, {left, right}, -1, 1400, 100, right, {30, 580}},
      {"primary right at scale 2", 2560, 960, 2, {wideLeft, wideRight}, 1, 50, 50, wideRight, {60, 800}},
  };
}

// A plain desktop: any pixel the saver leaves uncovered shows as not black.
const plat::Surface& Teal(const MonitorCase& c) {
  static std::map<std::pair<int, int>, plat::Surface> pictures;
  return pictures.try_emplace({c.width, c.height}, c.width, c.height, false, 0x008080u).first->second;
}

plat::test::Options OptionsFor(const MonitorCase& c) {
  plat::test::Options o;
  o.desktop = &Teal(c);
  o.width = c.width;
  o.height = c.height;
  o.scale = c.scale;
  o.monitors = c.monitors;
  o.primary = c.primary;
  o.pointerX = c.pointerX;
  o.pointerY = c.pointerY;
  return o;
}

// The device pixels that are not black.
Rect LitBox(const plat::Surface& shown) {
  Rect box;
  for (int y = 0; y < shown.Height(); ++y) {
    const std::uint32_t* row = shown.Row(y);
    for (int x = 0; x < shown.Width(); ++x)
      if ((row[x] & 0xFFFFFF) != 0) box = box.Union(Rect{x, y, x + 1, y + 1});
  }
  return box;
}

bool Within(const Rect& inner, const Rect& outer) { return inner.Intersect(outer) == inner; }

std::string Show(const Rect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

class MonitorsTest : public testing::TestWithParam<MonitorCase> {};

// Over black: the bird on the chosen monitor frame after frame, through wraps at both edges; the
// saver's window over the whole screen; pointer moves on another monitor under the 3-pixel rule.
TEST_P(MonitorsTest, TheSaverCoversEveryMonitorAndTheBirdKeepsToOne) {
  const MonitorCase& c = GetParam();
  zubtest::TempWindir windir;
  windir.Write("[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=0\r\n");
  const int s = c.scale;
  const Rect origin{c.chosen.left / s, c.chosen.top / s, 0, 0}; // the platform's (0, 0), device / scale
  short cx = 0, cy = 0;
  RECT saver{};
  Rect screen;
  int frames = 0, birdFrames = 0, xWraps = 0, yWraps = 0;
  std::vector<std::string> strays;
  std::vector<Step> steps;
  steps.push_back([&](Session& session) {
    session.Ticks(1);
    cx = GetSystemMetrics(SM_CXSCREEN);
    cy = GetSystemMetrics(SM_CYSCREEN);
    GetWindowRect(SaverWindow, &saver);
    screen = session.Backend().ScreenRect();
    ASSERT_NE(Bird, nullptr);
    // Near the bottom-right corner, heading down and right: both wraps come within a few frames.
    Bird->Facing = 1;
    Bird->Heading = 3;
    Bird->X = static_cast<short>(Bird->ScreenWidth - 49);
    Bird->Y = static_cast<short>(Bird->ScreenHeight - 48);
  });
  for (int i = 0; i < 30; ++i)
    steps.push_back([&](Session& session) {
      const short x = Bird->X, y = Bird->Y;
      session.Ticks(1);
      xWraps += Bird->X < x - 100 || Bird->X > x + 100;
      yWraps += Bird->Y < y - 100 || Bird->Y > y + 100;
      const Rect lit = LitBox(session.Screen());
      ++frames;
      birdFrames += !lit.Empty();
      if (!Within(lit, c.chosen))
        strays.push_back("bird at " + std::to_string(Bird->X) + "," + std::to_string(Bird->Y) + " lights " + Show(lit));
    });
  bool keptAfterThree = false;
  POINT at{};
  steps.push_back([&](Session& session) {
    MouseAnchored = 0; // the next move anchors
    session.MoveTo(c.other.x, c.other.y);
    GetCursorPos(&at);
  });
  // Device pixels: the rule counts platform pixels.
  steps.push_back([s](Session& session) { session.MoveBy(static_cast<short>(3 * s), 0); });
  steps.push_back([s](Session& session) { session.MoveBy(static_cast<short>(-3 * s), static_cast<short>(3 * s)); });
  steps.push_back([&](Session&) { keptAfterThree = IsWindow(SaverWindow) && !CloseInProgress; });
  steps.push_back([s](Session& session) { session.MoveBy(static_cast<short>(4 * s), 0); });
  RunResult r = zubtest::RunSaver("/s", steps, OptionsFor(c));

  EXPECT_EQ(cx, c.chosen.Width() / s) << "SM_CXSCREEN is the monitor's width";
  EXPECT_EQ(cy, c.chosen.Height() / s);
  EXPECT_EQ(screen, Rect({-origin.left, -origin.top, c.width / s - origin.left, c.height / s - origin.top}));
  EXPECT_EQ(Rect({saver.left, saver.top, saver.right, saver.bottom}), screen) << "the saver covers every monitor";
  EXPECT_EQ(frames, 30);
  EXPECT_GE(birdFrames, 25) << "the bird shows";
  EXPECT_GE(xWraps, 1) << "the bird wrapped at the side";
  EXPECT_GE(yWraps, 1) << "the bird wrapped at the bottom";
  EXPECT_TRUE(strays.empty()) << strays.size() << " frames lit outside " << Show(c.chosen) << ", the first "
                              << (strays.empty() ? "" : strays.front());
  EXPECT_EQ(at.x, c.other.x / s - origin.left) << "the pointer in the platform's coordinates";
  EXPECT_EQ(at.y, c.other.y / s - origin.top);
  EXPECT_TRUE(keptAfterThree) << "moves of 3 pixels keep the saver";
  EXPECT_TRUE(r.finished) << "a move of 4 ends it; " << r.stepsLeft << " steps left";
  EXPECT_EQ(r.exitCode, 0);
}

// Without clearing, every monitor keeps showing the desktop under the saver's window, at the
// desktop's own resolution; only the bird differs, on the monitor.
TEST_P(MonitorsTest, UnclearedEveryMonitorShowsTheDesktop) {
  const MonitorCase& c = GetParam();
  zubtest::TempWindir windir;
  windir.Write("[Screen Saver.Zub]\r\nClear=0\r\nPWProtected=0\r\n");
  plat::test::Options o = OptionsFor(c);
  o.desktop = nullptr; // the built-in picture, with detail finer than a block
  Rect changed;
  long count = 0;
  RunResult r = zubtest::RunSaver("/s",
                                  {[](Session& session) { session.Ticks(3); },
                                   [&](Session& session) {
                                     const plat::Surface& shown = session.Screen();
                                     const plat::Surface& desktop = *session.Backend().DeviceDesktop();
                                     for (int y = 0; y < shown.Height(); ++y) {
                                       const std::uint32_t *row = shown.Row(y), *under = desktop.Row(y);
                                       for (int x = 0; x < shown.Width(); ++x)
                                         if (row[x] != under[x]) {
                                           changed = changed.Union(Rect{x, y, x + 1, y + 1});
                                           ++count;
                                         }
                                     }
                                   },
                                   [](Session& session) { session.Press(VK_SPACE); }},
                                  o);
  EXPECT_TRUE(r.finished);
  EXPECT_GT(count, 0) << "the bird shows";
  EXPECT_LE(count, 64L * 64 * c.scale * c.scale) << "nothing but the bird differs from the desktop";
  EXPECT_TRUE(Within(changed, c.chosen)) << Show(changed);
}

// The password dialog, centred by the saver's own arithmetic, lies wholly on the monitor.
TEST_P(MonitorsTest, ThePasswordDialogLiesOnTheMonitor) {
  const MonitorCase& c = GetParam();
  zubtest::TempWindir windir;
  windir.Write("[Screen Saver.Zub]\r\nClear=1\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=" + zubtest::Encoded("x") +
               "\r\n");
  const int s = c.scale;
  RECT dialog{}, incorrect{};
  Rect monitor, lit;
  RunResult r = zubtest::RunSaver("/s",
                                  {[](Session& session) { session.Ticks(2); },
                                   [](Session& session) { session.Press('K'); },
                                   [&](Session& session) {
                                     session.Ticks(1);
                                     HWND active = GetActiveWindow();
                                     ASSERT_TRUE(active && active != SaverWindow);
                                     GetWindowRect(active, &dialog);
                                     monitor = session.Backend().Monitor();
                                     lit = LitBox(session.Screen());
                                     session.Type("no");
                                     session.Press(VK_RETURN);
                                   },
                                   [&](Session& session) {
                                     session.Ticks(1);
                                     GetWindowRect(GetActiveWindow(), &incorrect);
                                     session.Press(VK_RETURN);
                                   },
                                   [](Session& session) { session.Ticks(2); }},
                                  OptionsFor(c));
  (void)r;
  const Rect d{dialog.left, dialog.top, dialog.right, dialog.bottom};
  EXPECT_GT(d.Width(), 100);
  EXPECT_EQ(monitor, Rect({0, 0, c.chosen.Width() / s, c.chosen.Height() / s}));
  EXPECT_TRUE(Within(d, monitor)) << Show(d) << " not within " << Show(monitor);
  // The dialog and the bird, nothing else.
  EXPECT_GE(lit.Width(), (d.Width() - 2) * s); // its outer frame is black
  EXPECT_TRUE(Within(lit, c.chosen)) << "the screen lights " << Show(lit) << ", not only " << Show(c.chosen);
  const Rect box{incorrect.left, incorrect.top, incorrect.right, incorrect.bottom};
  EXPECT_FALSE(box.Empty());
  EXPECT_NE(box, d) << "the incorrect-password box is another window";
  EXPECT_TRUE(Within(box, monitor)) << "the incorrect-password box at " << Show(box);
}

// Without an owner the configuration dialog is placed from the origin; the change-password dialog
// and the message boxes centre by SM_CXSCREEN: all on the monitor.
TEST_P(MonitorsTest, TheConfigurationDialogsLieOnTheMonitor) {
  const MonitorCase& c = GetParam();
  zubtest::TempWindir windir;
  windir.Write("[Screen Saver.Zub]\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=" + zubtest::Encoded("old") + "\r\n");
  std::vector<Rect> seen;
  auto look = [&seen] {
    RECT r{};
    GetWindowRect(GetActiveWindow(), &r);
    seen.push_back(Rect{r.left, r.top, r.right, r.bottom});
  };
  Rect monitor;
  zubtest::RunSaver("",
                    {[&](Session& session) {
                       monitor = session.Backend().Monitor();
                       look(); // the configuration dialog
                       session.Key(VK_MENU, true);
                       session.Press('S');
                       session.Key(VK_MENU, false);
                     },
                     [&](Session& session) {
                       look(); // the change-password dialog
                       session.Type("wrong");
                       session.Press(VK_TAB);
                       session.Type("a");
                       session.Press(VK_TAB);
                       session.Type("a");
                       session.Press(VK_RETURN);
                     },
                     [&](Session& session) {
                       look(); // the message box: the old password is wrong
                       session.Press(VK_RETURN);
                     },
                     [](Session& session) { session.Press(VK_ESCAPE); },
                     [](Session& session) { session.Press(VK_ESCAPE); }},
                    OptionsFor(c));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[1], seen[2]);
  for (const Rect& r : seen) {
    EXPECT_FALSE(r.Empty());
    EXPECT_TRUE(Within(r, monitor)) << Show(r) << " not within " << Show(monitor);
  }
}

// A dialog owned by one that was dragged onto another monitor (left of the origin) opens by its
// owner there: only what would leave the whole screen is moved, not what leaves the origin's monitor.
TEST(MonitorsDialogs, AnOwnedDialogStaysByItsOwnerOnAnotherMonitor) {
  const MonitorCase c = Cases()[1]; // primary right: the left monitor at negative coordinates
  zubtest::TempWindir windir;
  windir.Write("[Screen Saver.Zub]\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=" + zubtest::Encoded("old") + "\r\n");
  RECT owner{}, owned{};
  Rect screen;
  zubtest::RunSaver("",
                    {[&](Session& session) {
                       screen = session.Backend().ScreenRect();
                       HWND config = GetActiveWindow();
                       GetWindowRect(config, &owner);
                       MoveWindow(config, static_cast<short>(screen.left + 20), 100,
                                  static_cast<short>(owner.right - owner.left),
                                  static_cast<short>(owner.bottom - owner.top), TRUE);
                       GetWindowRect(config, &owner);
                       session.Key(VK_MENU, true);
                       session.Press('S');
                       session.Key(VK_MENU, false);
                     },
                     [&](Session& session) {
                       GetWindowRect(GetActiveWindow(), &owned);
                       session.Press(VK_ESCAPE);
                     },
                     [](Session& session) { session.Press(VK_ESCAPE); }},
                    OptionsFor(c));
  ASSERT_LT(owner.left, 0) << "the configuration dialog on the left monitor";
  const Rect r{owned.left, owned.top, owned.right, owned.bottom};
  EXPECT_FALSE(r.Empty());
  EXPECT_TRUE(Within(r, screen)) << Show(r);
  EXPECT_LT(owned.right, 0) << "the change-password dialog by its owner, on the left monitor: " << Show(r);
  EXPECT_FALSE(r.Intersect(Rect{owner.left, owner.top, owner.right, owner.bottom}).Empty());
}

// The screen's DC and the pointer in the screen's coordinates, left of the origin included.
TEST_P(MonitorsTest, TheScreenDCAndThePointerUseTheScreensCoordinates) {
  const MonitorCase& c = GetParam();
  const int s = c.scale;
  plat::test::Platform platform(OptionsFor(c));
  const Rect screen = platform.session().Backend().ScreenRect();
  HDC dc = GetDC(0);
  ASSERT_NE(dc, 0);
  SetPixel(dc, static_cast<short>(screen.left), static_cast<short>(screen.bottom - 1), RGB(255, 0, 0));
  SetPixel(dc, 0, 0, RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, static_cast<short>(screen.left), static_cast<short>(screen.bottom - 1)), RGB(255, 0, 0));
  ReleaseDC(0, dc);
  const plat::Surface& shown = platform.session().Screen();
  EXPECT_EQ(shown.At(0, c.height - 1) & 0xFFFFFF, 0xFF0000u) << "the screen's bottom-left corner";
  EXPECT_EQ(shown.At(c.chosen.left, c.chosen.top) & 0xFFFFFF, 0x00FF00u) << "the monitor's";
  // The pointer: put at the screen's far corner, then beyond it (kept on the screen).
  SetCursorPos(static_cast<short>(screen.left), static_cast<short>(screen.top));
  EXPECT_EQ(platform.session().Backend().PointerX(), 0);
  EXPECT_EQ(platform.session().Backend().PointerY(), 0);
  SetCursorPos(static_cast<short>(screen.left - 50), static_cast<short>(screen.bottom + 50));
  POINT p{};
  GetCursorPos(&p);
  EXPECT_EQ(p.x, screen.left);
  EXPECT_EQ(p.y, screen.bottom - 1);
  EXPECT_EQ(platform.session().Backend().PointerY(), (c.height / s - 1) * s);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MonitorsTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<MonitorCase>& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                           return n;
                         });

} // namespace
