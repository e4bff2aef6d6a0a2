// The pixel memory of the saver while its bird walks and while it wraps round at the screen's
// right edge, on a headless screen whose desktop stays with its owner (as the X server keeps it):
// the peak of every surface's pixels together, before the wrap and over it, and the process's
// VmHWM. The bird starts near the right edge heading right, so every run wraps. The headless
// screen's own copy of what was shown counts too (the X server keeps that one on a display).
// Then the bird walks on, wherever it goes, for a few thousand ticks: the peak and what is stored
// at the end, and how much of that the headless screen's copy holds.
//
//   wrap_bench [WIDTH HEIGHT [TICKS]]   (default 3840 2160 3000)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bird/bird.h"
#include "platform/core/surface.h"
#include "platform/testing.h"
#include "resources/zub.h"

namespace {

// A desktop that differs at every pixel and is read, never stored.
struct Pattern final : plat::PixelSource {
  void Read(const plat::Rect& r, std::uint32_t* out, std::size_t stride) const override {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        out[static_cast<std::size_t>(y - r.top) * stride + static_cast<std::size_t>(x - r.left)] =
            static_cast<std::uint32_t>((x * 7919 + y * 104729) & 0xFFFFFF);
  }
};

LRESULT CALLBACK KeepProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 0; // the desktop shows through, as with Clear=0
  return DefWindowProc(window, message, wParam, lParam);
}

long HighWaterKib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  std::fclose(f);
  return kib;
}

} // namespace

int main(int argc, char** argv) {
  const int width = argc > 2 ? std::atoi(argv[1]) : 3840, height = argc > 2 ? std::atoi(argv[2]) : 2160;
  const int walk = argc > 3 ? std::atoi(argv[3]) : 3000;
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || walk < 0) {
    std::fprintf(stderr, "usage: wrap_bench [WIDTH HEIGHT [TICKS]]\n");
    return 2;
  }
  const plat::Surface desktop = plat::Surface::FromSource(width, height, std::make_shared<Pattern>());
  plat::test::Options options;
  options.width = static_cast<short>(width);
  options.height = static_cast<short>(height);
  options.desktop = &desktop;
  auto platform = std::make_unique<plat::test::Platform>(options);
  AppInstance = platform->Instance();
  WNDCLASS wc{};
  wc.lpfnWndProc = KeepProc;
  wc.hInstance = AppInstance;
  wc.lpszClassName = "WrapBench";
  RegisterClass(&wc);
  // Over the whole screen, as the saver's window is.
  SaverWindow = CreateWindowEx(WS_EX_TOPMOST, "WrapBench", "", WS_POPUP | WS_VISIBLE, 0, 0,
                               static_cast<short>(GetSystemMetrics(SM_CXSCREEN)),
                               static_cast<short>(GetSystemMetrics(SM_CYSCREEN)), 0, 0, AppInstance, nullptr);
  platform->Pump({}, [] { return true; });
  ConfigureMode = 0;
  Bird = nullptr;
  InitBird(AppInstance, 0);
  if (!Bird) return 1;
  Bird->X = static_cast<short>(Bird->ScreenWidth - 120);
  Bird->Y = static_cast<short>(Bird->ScreenHeight / 2);
  Bird->Facing = 1;
  Bird->Heading = 2;

  plat::Surface::ResetPeakStoredBytes();
  std::size_t walking = 0, wrapping = 0;
  int wrapTick = -1;
  for (int tick = 0; tick < 400 && (wrapTick < 0 || tick < wrapTick + 60); ++tick) {
    const short before = Bird->X;
    StepBird();
    platform->session().Screen(); // composed and shown, as the loop does before it waits
    if (wrapTick < 0 && Bird->X < before - Bird->ScreenWidth / 2) {
      wrapTick = tick;
      walking = plat::Surface::PeakStoredBytes();
    }
  }
  wrapping = plat::Surface::PeakStoredBytes();
  std::printf("%d x %d: surfaces' peak %.1f KB walking, %.1f KB over the wrap (tick %d); "
              "stored after %.1f KB; VmHWM %.1f MB\n",
              width, height, static_cast<double>(walking) / 1024.0, static_cast<double>(wrapping) / 1024.0, wrapTick,
              static_cast<double>(plat::Surface::AllStoredBytes()) / 1024.0,
              static_cast<double>(HighWaterKib()) / 1024.0);
  for (int tick = 0; tick < walk; ++tick) {
    StepBird();
    platform->session().Screen();
  }
  std::printf("after %d ticks more: surfaces' peak %.1f KB, stored %.1f KB, of it the headless screen's copy %.1f KB\n",
              walk, static_cast<double>(plat::Surface::PeakStoredBytes()) / 1024.0,
              static_cast<double>(plat::Surface::AllStoredBytes()) / 1024.0,
              static_cast<double>(platform->session().Screen().StoredBytes()) / 1024.0);
  FreeBird(0);
  Bird = nullptr;
  DestroyWindow(SaverWindow);
  SaverWindow = 0;
  platform.reset();
  return wrapTick < 0 ? 1 : 0;
}
