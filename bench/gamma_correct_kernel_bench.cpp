// Gamma correction's ways to its table side by side: every entry from std::pow,
// from estimates, and the table kept for the process; then the whole stage.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "kernel_level.h"
#include "vga/gamma_correct.h"

namespace {

// Rebuilds all 65536 entries in every iteration, with the same 170 the other benchmarks here pass,
// so their times compare.
void BM_GammaTableReference(benchmark::State& state) {
    std::array<uint16_t, 65536> table{};
    for (auto _ : state) {
        build_gamma_table_reference(table, 170);
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_GammaTableReference)->Unit(benchmark::kMicrosecond);

template <KernelLevel Level>
void BM_GammaTable(benchmark::State& state) {
    const auto kernels = vga_level(state, Level);
    // The skip is already recorded in state; returning here keeps the level's kernels from running
    // on a CPU without them.
    if (!kernels) return;
    std::array<uint16_t, 65536> table{};
    for (auto _ : state) {
        build_gamma_table_with(table, 170, *kernels);
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_GammaTable<KernelLevel::portable>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GammaTable<KernelLevel::avx2>)->Unit(benchmark::kMicrosecond);

// Stage is a template argument, so the reference and the fast form run through identical setup
// with the same seeded frame.
template <void (*Stage)(std::span<uint16_t>, int16_t, int16_t, int16_t, std::span<uint16_t, 65536>)>
void BM_GammaCorrect(benchmark::State& state) {
    const auto w = int16_t(state.range(0));
    const auto h = int16_t(state.range(1));
    std::vector<uint16_t> ycc(3 * size_t(w) * h);
    uint32_t x = 7;
    // Takes the high 16 bits, since the low bits of such a generator repeat after short periods.
    // From x = 7 the first step wraps to 3429651764, which gives the value 52332.
    for (auto& v : ycc) v = uint16_t((x = x * 1103515245u + 12345u) >> 16);
    std::array<uint16_t, 65536> table{};
    for (auto _ : state) {
        Stage(ycc, w, h, 170, table);
        benchmark::DoNotOptimize(ycc.data());
    }
}
BENCHMARK(BM_GammaCorrect<vga_gamma_correct_reference>)
    ->Args({640, 480})
    ->Args({320, 240})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GammaCorrect<vga_gamma_correct>)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

}  // namespace
