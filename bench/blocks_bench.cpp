// The X11 backend's block pass at each whole-number scale: a bird tick's rectangle (67 x 66
// platform pixels, half of them still the desktop's) written as scale x scale blocks over the
// desktop's device pixels held apart, as a frame is composed in shared memory. The time per device
// pixel should not grow with the scale.
#include <benchmark/benchmark.h>

#if __has_include(<X11/Xlib.h>)
#include <cstdint>
#include <random>
#include <vector>

#include "platform/backend/x11/x11_image.h"
#include "platform/core/surface.h"

namespace {

void BM_Blocks(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  constexpr int kCols = 67, kRows = 66;
  const int w = kCols * scale, h = kRows * scale;
  std::mt19937 rng(7);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kCols * kRows));
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kCols; ++x) // the bird's middle drawn, its edges the desktop's
      pixels[static_cast<std::size_t>(y * kCols + x)] =
          (rng() & 0xFFFFFF) | ((x < 16 || x >= 51 || y < 16 || y >= 50) ? plat::kFromSource : 0u);
  std::vector<std::uint32_t> desktop(static_cast<std::size_t>(w * h)), out(static_cast<std::size_t>(w * h));
  for (auto& d : desktop) d = rng() & 0xFFFFFF;
  for (auto _ : state) {
    plat::x11::WriteBlocksOver(pixels.data(), kCols, kCols, kRows, scale, desktop.data(), static_cast<std::size_t>(w),
                               out.data(), static_cast<std::size_t>(w), w, h);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_device_pixel"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * w * h, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Blocks)->DenseRange(1, 4)->Arg(8);

} // namespace
#endif

BENCHMARK_MAIN();
