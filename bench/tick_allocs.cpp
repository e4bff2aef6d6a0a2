// How many times a steady bird tick (the timer's step, then the screen composed and shown as the
// loop does before it waits, on the headless screen) calls the C library's allocator. Prints the
// figures: the step's and the platform's composing should be 0; the headless screen keeps a log of
// what it was shown (one allocation a tick), which the X11 one does not (bench/x11/allocs.sh
// counts the running saver). With TICK_ALLOCS_TRACE=1 each allocation of the measured ticks prints
// its call stack on stderr.
//
//   build/tick_allocs [TICKS]
#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bird/bird.h"
#include "platform/testing.h"
#include "resources/zub.h"

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);

namespace {
bool counting = false, tracing = false, inTrace = false;
long calls = 0;

void Count() {
  if (!counting) return;
  ++calls;
  if (!tracing || inTrace) return;
  inTrace = true;
  void* frames[24];
  const int n = backtrace(frames, 24);
  const char line[] = "-- allocation\n";
  (void)!write(2, line, sizeof line - 1);
  backtrace_symbols_fd(frames, n, 2);
  inTrace = false;
}

LRESULT CALLBACK KeepProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 0;
  return DefWindowProc(window, message, wParam, lParam);
}
} // namespace

extern "C" {
void* malloc(std::size_t n) {
  Count();
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  Count();
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  Count();
  return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
  Count();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** p, std::size_t alignment, std::size_t n) {
  Count();
  *p = __libc_memalign(alignment, n);
  return *p ? 0 : 12;
}
}

int main(int argc, char** argv) {
  const long ticks = argc > 1 ? std::atol(argv[1]) : 10000;
  tracing = std::getenv("TICK_ALLOCS_TRACE") != nullptr;
  if (tracing) { // load what backtrace needs before counting
    void* f[2];
    backtrace(f, 2);
  }
  auto platform = std::make_unique<plat::test::Platform>();
  AppInstance = platform->Instance();
  WNDCLASS wc{};
  wc.lpfnWndProc = KeepProc;
  wc.hInstance = AppInstance;
  wc.lpszClassName = "AllocWindow";
  RegisterClass(&wc);
  SaverWindow = CreateWindowEx(WS_EX_TOPMOST, "AllocWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, 0, 0,
                               AppInstance, nullptr);
  platform->Pump({}, [] { return true; });
  ConfigureMode = 0;
  Bird = nullptr;
  InitBird(AppInstance, 0);
  for (int i = 0; i < 200; ++i) { // past the first frames and every pose
    StepBird();
    platform->session().Screen();
  }
  long stepping = 0;
  for (long i = 0; i < ticks; ++i) {
    const long before = calls;
    counting = true;
    StepBird();
    counting = false;
    stepping += calls - before;
    counting = true;
    platform->session().Screen();
    counting = false;
  }
  const auto perTick = [&](long n) { return static_cast<double>(n) / static_cast<double>(ticks); };
  std::printf("tick_allocs: %ld steady ticks: %.3f allocations a tick in the step, %.3f in composing and showing\n",
              ticks, perTick(stepping), perTick(calls - stepping));
  FreeBird(0);
  Bird = nullptr;
  DestroyWindow(SaverWindow);
  SaverWindow = 0;
  return 0;
}
