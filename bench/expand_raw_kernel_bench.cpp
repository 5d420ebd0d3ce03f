// The raw intake: widening then expansion as two stages, and the fused pass.

#include <benchmark/benchmark.h>

#include <vector>

#include "vga/expand_raw.h"
#include "vga/load_raw.h"

namespace {

// Times the raw intake as two passes over the frame against one fused pass. Both benchmarks read
// the same seeded bytes and fill a 16-bit buffer allocated before the loop, so the difference
// between them is the cost of the second pass.
std::vector<uint8_t> seeded_raw(size_t n) {
    std::vector<uint8_t> raw(n);
    uint32_t x = 9;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    for (auto& b : raw) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    return raw;
}

void BM_LoadThenExpandRaw(benchmark::State& state) {
    const auto w = int16_t(state.range(0));
    const auto h = int16_t(state.range(1));
    const auto raw = seeded_raw(size_t(w) * h);
    std::vector<uint16_t> wcd(raw.size());
    for (auto _ : state) {
        // Expansion works in place on wcd, so widening must refill it from raw first on every
        // iteration.
        vga_load_raw(raw, w, h, wcd);
        vga_expand_raw(wcd, w, h);
        benchmark::DoNotOptimize(wcd.data());
    }
}
BENCHMARK(BM_LoadThenExpandRaw)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

void BM_LoadAndExpandRaw(benchmark::State& state) {
    const auto w = int16_t(state.range(0));
    const auto h = int16_t(state.range(1));
    const auto raw = seeded_raw(size_t(w) * h);
    std::vector<uint16_t> wcd(raw.size());
    for (auto _ : state) {
        vga_load_and_expand_raw(raw, w, h, wcd);
        benchmark::DoNotOptimize(wcd.data());
    }
}
BENCHMARK(BM_LoadAndExpandRaw)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

}  // namespace
