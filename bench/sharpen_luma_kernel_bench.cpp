// Luma sharpening, readable form against the fast rows, at both frame sizes,
// and the row kernels of each level alone on one 640-sample row.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "kernel_level.h"
#include "vga/sharpen_luma.h"

namespace {

// Times luma sharpening in two ways: whole frames through the reference and fast stages, and a
// single row through the row kernel of one level. Both draw on fixed-seed planes, a noisy luma
// ramp followed by two flat planes at 32768, so repeated runs see the same input. The frame runs
// restore that input before each call, while the row runs only read it.
std::vector<uint16_t> luma_plane(int w, int h) {
    std::mt19937 gen(9);
    std::uniform_int_distribution<int> noise(-600, 600);
    std::vector<uint16_t> out(3 * static_cast<size_t>(w) * static_cast<size_t>(h), 32768);
    for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h); ++i) {
        out[i] = static_cast<uint16_t>(20000 + 30 * static_cast<int>(i % static_cast<size_t>(w)) + noise(gen));
    }
    return out;
}

void run(benchmark::State& state, void (*stage)(std::span<uint16_t>, int16_t, int16_t, std::span<uint16_t>)) {
    const auto w = static_cast<int16_t>(state.range(0));
    const auto h = static_cast<int16_t>(state.range(1));
    const std::vector<uint16_t> source = luma_plane(w, h);
    std::vector<uint16_t> ycc = source;
    std::vector<uint16_t> ring(vga_sharpen_ring_size(w));
    for (auto _ : state) {
        state.PauseTiming();
        // The stage changes ycc in place, so without this copy later iterations would sharpen
        // already sharpened data; the pause keeps the copy out of the time.
        ycc = source;
        state.ResumeTiming();
        stage(ycc, w, h, ring);
        benchmark::DoNotOptimize(ycc.data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

void BM_SharpenLumaReference(benchmark::State& state) { run(state, vga_sharpen_luma_reference); }
void BM_SharpenLuma(benchmark::State& state) { run(state, vga_sharpen_luma); }
BENCHMARK(BM_SharpenLumaReference)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharpenLuma)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

using Row = void (*)(const uint16_t*, const uint16_t*, const uint16_t*, uint16_t*, uint32_t);

void run_row(benchmark::State& state, Row row) {
    // Three rows of 642 luma samples lie end to end, starting at 0, 642 and 1284; each is two
    // samples wider than the 640 written.
    const std::vector<uint16_t> rows = luma_plane(642, 3);
    std::vector<uint16_t> out(640);
    for (auto _ : state) {
        row(rows.data(), rows.data() + 642, rows.data() + 2 * 642, out.data(), 640);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 640);
}

template <KernelLevel Level>
void BM_SharpenRowAt(benchmark::State& state) {
    // An empty result from vga_level skips the run, so no kernel pointer is read for that level.
    if (const auto kernels = vga_level(state, Level)) run_row(state, kernels->sharpen_row);
}
void BM_SharpenRowVector(benchmark::State& state) { BM_SharpenRowAt<KernelLevel::portable>(state); }
void BM_SharpenRowAvx2(benchmark::State& state) { BM_SharpenRowAt<KernelLevel::avx2>(state); }
void BM_SharpenRowAvx512(benchmark::State& state) { BM_SharpenRowAt<KernelLevel::avx512>(state); }
BENCHMARK(BM_SharpenRowVector);
BENCHMARK(BM_SharpenRowAvx2);
BENCHMARK(BM_SharpenRowAvx512);

}  // namespace
