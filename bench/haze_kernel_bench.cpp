// Haze correction's twin and faster form side by side on a smooth seeded luma.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "vga/haze.h"

namespace {

// Stage changes the frame in place, so each iteration needs the untouched luma back.
template <void (*Stage)(std::span<uint16_t>, int16_t, int16_t, HazeTables&)>
void BM_Haze(benchmark::State& state) {
    const auto w = int16_t(state.range(0));
    const auto h = int16_t(state.range(1));
    const size_t n = size_t(w) * h;
    std::vector<uint16_t> frame(3 * n, 32768);
    uint32_t x = 5;
    // Only the first n values, the luma, get the ramp and 6 bits of noise; the rest stay at
    // mid-scale 32768. At width 640 the peak is 5000 + 51120 + 63 = 56183, within 16 bits.
    for (size_t i = 0; i < n; ++i) frame[i] = uint16_t(5000 + (i % w) * 80 + ((x = x * 1103515245u + 12345u) >> 26));
    auto ycc = frame;
    const auto tables = std::make_unique<HazeTables>();
    for (auto _ : state) {
        state.PauseTiming();
        // The sizes match, so this copy reuses the existing storage.
        ycc = frame;
        state.ResumeTiming();
        Stage(ycc, w, h, *tables);
        benchmark::DoNotOptimize(ycc.data());
    }
}
BENCHMARK(BM_Haze<vga_haze_reference>)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Haze<vga_haze>)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

}  // namespace
