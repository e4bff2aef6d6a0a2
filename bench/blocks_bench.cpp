// The X11 backend's block pass at each whole-number scale: a bird tick's rectangle (67 x 66
// platform pixels, half of them still the desktop's) written as scale x scale blocks over the
// desktop's device pixels held apart, as a frame is composed in shared memory. The time per device
// pixel should not grow with the scale.
//
//   taskset -c 3 build/blocks_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#if __has_include(<X11/Xlib.h>)
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/backend/x11/x11_image.h"
#include "platform/core/surface.h"

namespace {

// `kCols` x `kRows` platform pixels at `scale` into at most `maxW` x `maxH` device pixels.
void RunBlocks(benchmark::State& state, int scale, int kCols, int kRows, int maxW, int maxH) {
  const int w = std::min(kCols * scale, maxW), h = std::min(kRows * scale, maxH);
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
void BM_Blocks(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  RunBlocks(state, scale, 67, 66, 67 * scale, 66 * scale);
}
BENCHMARK(BM_Blocks)->DenseRange(1, 8);

// The same device pixels at every scale (402 x 396, the bird's rectangle at scale 6), so that the
// memory a pass touches is the same too: what the pass itself costs a device pixel.
void BM_BlocksSameArea(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  RunBlocks(state, scale, (402 + scale - 1) / scale, (396 + scale - 1) / scale, 402, 396);
}
BENCHMARK(BM_BlocksSameArea)->DenseRange(1, 8);

} // namespace
#endif

BENCHMARK_MAIN();
