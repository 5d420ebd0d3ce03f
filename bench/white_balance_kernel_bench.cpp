// White balance's twin and faster form side by side on an expanded seeded mosaic.

#include <benchmark/benchmark.h>

#include <vector>

#include "vga/expand_raw.h"
#include "vga/white_balance.h"

namespace {

std::vector<uint16_t> expanded_mosaic(int w, int h) {
    std::vector<uint16_t> out(size_t(w) * h);
    uint32_t x = 17;
    for (auto& v : out) v = uint16_t(vga_expand_table[(x = x * 1103515245u + 12345u) >> 24] << 6);
    return out;
}

template <void (*Stage)(std::span<uint16_t>, int16_t, int16_t)>
void BM_WhiteBalance(benchmark::State& state) {
    const auto w = int16_t(state.range(0));
    const auto h = int16_t(state.range(1));
    const auto frame = expanded_mosaic(w, h);
    auto wcd = frame;
    for (auto _ : state) {
        state.PauseTiming();
        wcd = frame;
        state.ResumeTiming();
        Stage(wcd, w, h);
        benchmark::DoNotOptimize(wcd.data());
    }
}
BENCHMARK(BM_WhiteBalance<vga_white_balance_reference>)
    ->Args({640, 480})
    ->Args({320, 240})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WhiteBalance<vga_white_balance>)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

}  // namespace
