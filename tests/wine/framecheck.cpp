// framecheck.exe FRAMES.txt DIALOGS.txt: under Windows (Wine), the bird from the fixed start of
// birdframes.h, on black and on stripes, written as frames_test.cpp reads it (per checkpoint a line
// "background tick x y facing frame left top right bottom", then the region's rows of RRGGBB), and
// the four dialogs' layout of dialoglayout.h, as layout_test.cpp reads it.
#include <cstdio>

#include "tests/wine/birdframes.h"
#include "tests/wine/dialoglayout.h"

HINSTANCE AppInstance;
HWND SaverWindow;
WORD ConfigureMode;

namespace {

LRESULT CALLBACK FRAMEWINDOWPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 1; // the background is the check's own
  return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  FILE* out = std::fopen(argv[1], "w");
  if (!out) return 2;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = FRAMEWINDOWPROC;
  wc.hInstance = instance;
  wc.lpszClassName = "ZubFrameCheck";
  if (!RegisterClassA(&wc)) return 3;
  short width = static_cast<short>(GetSystemMetrics(SM_CXSCREEN));
  short height = static_cast<short>(GetSystemMetrics(SM_CYSCREEN));
  HWND window = CreateWindowExA(WS_EX_TOPMOST, "ZubFrameCheck", "Zub frame check", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                height, nullptr, nullptr, instance, nullptr);
  if (!window) return 3;
  UpdateWindow(window);
  for (int background = birdframes::Black; background <= birdframes::Stripes; ++background) {
    birdframes::Run(instance, window, static_cast<birdframes::Background>(background), width, height,
                    [&](const birdframes::Checkpoint& c) {
                      std::fprintf(out, "%d %d %d %d %u %u %d %d %d %d\n", background, c.tick, c.x, c.y, c.facing,
                                   c.frame, c.left, c.top, c.right, c.bottom);
                      int i = 0;
                      for (int y = c.top; y < c.bottom; ++y) {
                        for (int x = c.left; x < c.right; ++x) std::fprintf(out, "%06X", c.pixels[i++]);
                        std::fputc('\n', out);
                      }
                    });
  }
  if (std::fclose(out) != 0) return 2;
  std::string lines;
  dialoglayout::Run(instance, window, lines);
  DestroyWindow(window);
  out = std::fopen(argv[2], "w");
  if (!out) return 2;
  std::fputs(lines.c_str(), out);
  return std::fclose(out) == 0 ? 0 : 2;
}
