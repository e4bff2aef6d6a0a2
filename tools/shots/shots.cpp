// Renders the program's windows on the headless screen into PNG files for the documentation:
//   screenshots OUTPUT_FOLDER [SCALE]   (SCALE: device pixels per platform pixel, as on a high-density screen)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "password/password.h"
#include "shell/shell.h"
#include "platform/gdi/png.h"
#include "platform/core/surface.h"
#include "platform/testing.h"

namespace {

using plat::test::Session;
using plat::test::Step;

std::string folder;
int scale = 1;

// VK_MENU is held around the press and released again, so that later steps start without it.
void Alt(Session& s, BYTE key) {
  s.Key(VK_MENU, true);
  s.Press(key);
  s.Key(VK_MENU, false);
}

// The active window with a margin of the screen around it, or the whole screen. `seam`: the whole
// screen is two monitors meeting at that x (device pixels), shown apart by a dark bezel, as they
// stand on a desk.
constexpr int kBezel = 12;
constexpr std::uint32_t kBezelColour = 0x303030;
Step Shoot(const std::string& name, int margin = 6, bool whole = false, int seam = 0) {
  return [name, margin, whole, seam](Session& s) {
    const plat::Surface& screen = s.Screen();
    plat::Rect r = screen.Bounds();
    if (!whole) {
      RECT w;
      GetWindowRect(GetActiveWindow(), &w);
      r = plat::Rect{(w.left - margin) * scale, (w.top - margin) * scale, (w.right + margin) * scale,
                     (w.bottom + margin) * scale}
              .Intersect(screen.Bounds());
    }
    plat::Surface shot(r.Width() + (seam > 0 ? kBezel * scale : 0), r.Height(), false, kBezelColour);
    if (seam > 0) {
      shot.CopyFrom(screen, plat::Rect{r.left, r.top, seam, r.bottom}, 0, 0);
      shot.CopyFrom(screen, plat::Rect{seam, r.top, r.right, r.bottom}, seam - r.left + kBezel * scale, 0);
    } else {
      shot.CopyFrom(screen, r, 0, 0);
    }
    std::string path = folder + "/" + name + ".png";
    if (!plat::WritePng(shot, path))
      std::fprintf(stderr, "screenshots: cannot write %s\n", path.c_str());
    else
      std::printf("%s\n", path.c_str());
  };
}

// Replaces the whole file, so nothing of an earlier run's settings remains. The stream is a
// temporary that closes at the end of the statement, before the next run starts. WINDIR must be
// set by then.
void Settings(const std::string& text) { std::ofstream(std::string(std::getenv("WINDIR")) + "/control.ini") << text; }

std::string Encoded(const char* typed) {
  // Zeroed and one byte longer than the copy, so the text stays terminated even when strncpy fills
  // all 20 bytes.
  char buffer[21] = {};
  std::strncpy(buffer, typed, 20);
  EncodePassword(buffer);
  return buffer;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: screenshots OUTPUT_FOLDER [SCALE]\n");
    return 2;
  }
  folder = argv[1];
  if (argc == 3) scale = std::atoi(argv[2]);
  if (scale < 1 || scale > 8) {
    std::fprintf(stderr, "screenshots: the scale is a whole number from 1 to 8\n");
    return 2;
  }
  plat::test::Options options;
  options.width = static_cast<short>(640 * scale);
  options.height = static_cast<short>(480 * scale);
  options.scale = scale;
  std::filesystem::create_directories(folder);
  char windir[] = "/tmp/zub-shots-XXXXXX";
  setenv("WINDIR", mkdtemp(windir), 1);

  std::vector<Step> ticks(120, [](Session& s) { s.Ticks(1); });

  Settings("[Screen Saver.Zub]\r\nPWProtected=1\r\nClear=0\r\n");
  plat::test::RunProgram("/c",
                         {Shoot("configure"), [](Session& s) { Alt(s, 'S'); }, [](Session& s) { s.Type("hen"); },
                          Shoot("change-password"), [](Session& s) { s.Press(VK_ESCAPE); },
                          [](Session& s) {
                            RECT r;
                            GetWindowRect(GetDlgItem(GetActiveWindow(), 104), &r);
                            s.ClickAt(static_cast<short>((r.left + r.right) / 2 * scale), // device pixels
                                      static_cast<short>((r.top + r.bottom) / 2 * scale));
                          },
                          Shoot("about"), [](Session& s) { s.Press(VK_RETURN); },
                          [](Session& s) { s.Press(VK_ESCAPE); }},
                         options);

  Settings("[Screen Saver.Zub]\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=" + Encoded("hen") + "\r\n");
  std::vector<Step> saver = ticks;
  saver.push_back(Shoot("saver", 0, true));
  saver.push_back([](Session& s) { s.Press(VK_SPACE); });
  for (int i = 0; i < 10; ++i) saver.push_back([](Session& s) { s.Ticks(1); });
  saver.push_back([](Session& s) { s.Type("egg"); });
  saver.push_back(Shoot("enter-password", 0, true));
  saver.push_back([](Session& s) { s.Press(VK_RETURN); });
  saver.push_back(Shoot("incorrect-password"));
  saver.push_back([](Session& s) { s.Press(VK_RETURN); });
  saver.push_back([](Session& s) { s.Press(VK_SPACE); });
  saver.push_back([](Session& s) {
    s.Type("hen");
    s.Press(VK_RETURN);
  });
  plat::test::RunProgram("/s", saver, options);

  // Two monitors side by side, the right one primary: the saver over both, its dialog on the right.
  plat::test::Options two = options;
  two.width = static_cast<short>(2 * options.width);
  two.monitors = {plat::Rect{0, 0, options.width, options.height},
                  plat::Rect{options.width, 0, two.width, options.height}};
  two.primary = 1;
  // As a fresh process starts: the last run closed the saver with the password, its anchor elsewhere.
  CloseInProgress = 0;
  MouseAnchored = 0;
  std::vector<Step> monitors = ticks;
  monitors.push_back([](Session& s) { s.Press(VK_SPACE); });
  for (int i = 0; i < 10; ++i) monitors.push_back([](Session& s) { s.Ticks(1); });
  monitors.push_back([](Session& s) { s.Type("egg"); });
  monitors.push_back(Shoot("monitors", 0, true, options.width));
  monitors.push_back([](Session& s) { s.Press(VK_ESCAPE); });
  monitors.push_back([](Session& s) { s.Press(VK_SPACE); });
  monitors.push_back([](Session& s) {
    s.Type("hen");
    s.Press(VK_RETURN);
  });
  plat::test::RunProgram("/s", monitors, two);

  std::filesystem::remove_all(std::getenv("WINDIR"));
  return 0;
}
