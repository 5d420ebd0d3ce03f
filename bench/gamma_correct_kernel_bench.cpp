// Gamma correction's ways to its table side by side: every entry from std::pow,
// from estimates, and the table kept for the process; then the whole stage.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "vga/gamma_correct.h"

namespace {

// Times building the gamma table alone, by each method, and then the whole correction stage. The
// table has one entry for each 16-bit value, and every benchmark passes the same gamma argument,
// 170, so the builders' times can be set against the stage's.
void BM_GammaTableReference(benchmark::State& state) {
    std::array<uint16_t, 65536> table{};
    for (auto _ : state) {
        build_gamma_table_reference(table, 170);
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_GammaTableReference)->Unit(benchmark::kMicrosecond);

template <void (*Build)(std::span<uint16_t, 65536>, int16_t)>
void BM_GammaTable(benchmark::State& state) {
    std::array<uint16_t, 65536> table{};
    for (auto _ : state) {
        Build(table, 170);
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_GammaTable<build_gamma_table_scalar>)->Unit(benchmark::kMicrosecond);
#if ZUVA_HAVE_AVX2_KERNELS
BENCHMARK(BM_GammaTable<build_gamma_table_avx2>)->Unit(benchmark::kMicrosecond);
#endif

// The two stages differ in where their table comes from: one that is kept for the process is paid
// for once and then spread over the iterations.
template <void (*Stage)(std::span<uint16_t>, int16_t, int16_t, int16_t)>
void BM_GammaCorrect(benchmark::State& state) {
    const auto w = int16_t(state.range(0));
    const auto h = int16_t(state.range(1));
    std::vector<uint16_t> ycc(3 * size_t(w) * h);
    uint32_t x = 7;
    // The upper half of the generator's state covers all of 0 to 65535, so lookups are scattered
    // over the whole table.
    for (auto& v : ycc) v = uint16_t((x = x * 1103515245u + 12345u) >> 16);
    for (auto _ : state) {
        // The stage works in place and ycc is not refilled, so from the second iteration on it
        // corrects its own earlier output.
        Stage(ycc, w, h, 170);
        benchmark::DoNotOptimize(ycc.data());
    }
}
BENCHMARK(BM_GammaCorrect<vga_gamma_correct_reference>)
    ->Args({640, 480})
    ->Args({320, 240})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GammaCorrect<vga_gamma_correct>)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

}  // namespace
