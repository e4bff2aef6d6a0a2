// Renders the program's windows on the headless screen into PNG files for the documentation:
//   screenshots OUTPUT_FOLDER
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "password/password.h"
#include "platform/gdi/png.h"
#include "platform/core/surface.h"
#include "platform/testing.h"

namespace {

using plat::test::Session;
using plat::test::Step;

std::string folder;

void Alt(Session& s, BYTE key) {
  s.Key(VK_MENU, true);
  s.Press(key);
  s.Key(VK_MENU, false);
}

// The active window with a margin of the screen around it, or the whole screen.
Step Shoot(const std::string& name, int margin = 6, bool whole = false) {
  return [name, margin, whole](Session& s) {
    const plat::Surface& screen = s.Screen();
    plat::Rect r = screen.Bounds();
    if (!whole) {
      RECT w;
      GetWindowRect(GetActiveWindow(), &w);
      r = plat::Rect{w.left - margin, w.top - margin, w.right + margin, w.bottom + margin}.Intersect(screen.Bounds());
    }
    plat::Surface shot(r.Width(), r.Height());
    shot.CopyFrom(screen, r, 0, 0);
    std::string path = folder + "/" + name + ".png";
    if (!plat::WritePng(shot, path)) std::fprintf(stderr, "screenshots: cannot write %s\n", path.c_str());
    else std::printf("%s\n", path.c_str());
  };
}

void Settings(const std::string& text) {
  std::ofstream(std::string(std::getenv("WINDIR")) + "/control.ini") << text;
}

std::string Encoded(const char* typed) {
  char buffer[21] = {};
  std::strncpy(buffer, typed, 20);
  EncodePassword(buffer);
  return buffer;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  folder = argv[1];
  std::filesystem::create_directories(folder);
  char windir[] = "/tmp/zub-shots-XXXXXX";
  setenv("WINDIR", mkdtemp(windir), 1);

  std::vector<Step> ticks(120, [](Session& s) { s.Ticks(1); });

  Settings("[Screen Saver.Zub]\r\nPWProtected=1\r\nClear=0\r\n");
  plat::test::RunProgram("/c", {Shoot("configure"), [](Session& s) { Alt(s, 'S'); },
                                [](Session& s) { s.Type("hen"); }, Shoot("change-password"),
                                [](Session& s) { s.Press(VK_ESCAPE); }, [](Session& s) {
                                  RECT r;
                                  GetWindowRect(GetDlgItem(GetActiveWindow(), 104), &r);
                                  s.ClickAt(static_cast<short>((r.left + r.right) / 2), static_cast<short>((r.top + r.bottom) / 2));
                                },
                                Shoot("about"), [](Session& s) { s.Press(VK_RETURN); },
                                [](Session& s) { s.Press(VK_ESCAPE); }});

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
  plat::test::RunProgram("/s", saver);

  std::filesystem::remove_all(std::getenv("WINDIR"));
  return 0;
}
