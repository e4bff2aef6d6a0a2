// One bird tick and one sprite move, each next to a memcpy of the bytes that the move must copy:
// the grab of the union, the restore and the save of the 64 x 64 background, the copy out, and the
// two 64 x 64 draws, at 4 bytes a pixel. For the bird's step of 3 across and 2 down the union is
// 67 x 66.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bird/bird.h"
#include "platform/testing.h"
#include "resources/zub.h"
#include "sprite/sprite.h"

namespace {

constexpr std::size_t kUnion = 67 * 66 * 4, kSprite = 64 * 64 * 4;
constexpr std::size_t kMoveBytes = 2 * kUnion + 2 * kSprite + 2 * kSprite;

LRESULT CALLBACK KeepProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 0;
  return DefWindowProc(window, message, wParam, lParam);
}

// The platform on a headless screen with a window that covers it, as in saver mode.
struct Stage {
  Stage() {
    platform = std::make_unique<plat::test::Platform>();
    AppInstance = platform->Instance();
    WNDCLASS wc{};
    wc.lpfnWndProc = KeepProc;
    wc.hInstance = AppInstance;
    wc.lpszClassName = "BenchWindow";
    RegisterClass(&wc);
    SaverWindow = CreateWindowEx(WS_EX_TOPMOST, "BenchWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, 0, 0,
                                 AppInstance, nullptr);
    platform->Pump({}, [] { return true; });
  }
  ~Stage() {
    DestroyWindow(SaverWindow);
    SaverWindow = 0;
  }
  // Composed and shown, as the loop does before it waits.
  void Flush() { platform->session().Screen(); }
  std::unique_ptr<plat::test::Platform> platform;
};

void BM_MemcpyOfAMove(benchmark::State& state) {
  std::vector<unsigned char> from(kMoveBytes, 1), to(kMoveBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kMoveBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * kMoveBytes));
}
BENCHMARK(BM_MemcpyOfAMove);

// The same bytes as the floor, moved in the shapes a move has them: rows of 67 and 64 pixels, each
// row a copy of its own, from and to pictures whose rows lie apart (a 640-pixel screen, 67- and
// 64-pixel buffers). What a move cannot do better than, where the floor is one contiguous copy.
void BM_RowCopiesOfAMove(benchmark::State& state) {
  constexpr int kScreen = 640;
  std::vector<std::uint32_t> screen(kScreen * 100, 1), work(67 * 66, 2), save(64 * 64, 3), sprite(64 * 64, 4);
  auto copy = [](std::uint32_t* to, int toStride, const std::uint32_t* from, int fromStride, int width, int rows) {
    for (int r = 0; r < rows; ++r)
      std::memcpy(to + r * toStride, from + r * fromStride, static_cast<std::size_t>(width) * 4);
  };
  for (auto _ : state) {
    copy(work.data(), 67, screen.data() + 10 * kScreen + 100, kScreen, 67, 66); // grab
    copy(work.data() + 67, 67, save.data(), 64, 64, 64);                        // restore
    copy(save.data(), 64, work.data() + 3, 67, 64, 64);                         // save
    copy(work.data() + 3, 67, sprite.data(), 64, 64, 64);                       // the two draws' bytes
    copy(work.data() + 3, 67, sprite.data(), 64, 64, 64);
    copy(screen.data() + 10 * kScreen + 100, kScreen, work.data(), 67, 67, 66); // copy out
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * kMoveBytes));
}
BENCHMARK(BM_RowCopiesOfAMove);

void BM_MoveSprite(benchmark::State& state) {
  Stage stage;
  HDC dc = GetDC(SaverWindow);
  HGLOBAL sprite = CreateSprite(LoadDibResource(AppInstance, 101), LoadDibResource(AppInstance, 102), 64, 64);
  short x = 100, y = 100;
  HGLOBAL save = MoveSprite(dc, sprite, x, y, 0, 0, 0);
  for (auto _ : state) {
    short nx = static_cast<short>(x == 400 ? 100 : x + 3), ny = static_cast<short>(y == 100 ? 102 : 100);
    save = MoveSprite(dc, sprite, nx, ny, save, x, y);
    x = nx, y = ny;
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * kMoveBytes));
  DestroyOffscreen(save);
  DestroySprite(sprite);
  ReleaseDC(SaverWindow, dc);
}
BENCHMARK(BM_MoveSprite);

// A tick as the timer runs it, with the screen composed afterwards as the loop does before it waits.
void BM_BirdTick(benchmark::State& state) {
  Stage stage;
  ConfigureMode = 0;
  Bird = nullptr;
  InitBird(AppInstance, 0);
  for (auto _ : state) {
    StepBird();
    if (state.range(0)) stage.Flush();
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * kMoveBytes));
  FreeBird(0);
  Bird = nullptr;
}
BENCHMARK(BM_BirdTick)->Arg(0)->Arg(1)->ArgName("composed");

} // namespace

BENCHMARK_MAIN();
