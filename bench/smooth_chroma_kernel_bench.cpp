// The chroma smoother's kernels side by side on the half-size planes of both
// frame sizes: the readable form, two double lanes, AVX2 and AVX-512 where the CPU has them.
// Arguments: width, height, smooth content (0) or coloured patches (1).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "kernel_level.h"
#include "vga/smooth_chroma.h"

namespace {

using Kernel = void (*)(std::span<uint16_t>, int16_t, int16_t);

// Chroma-like content: neutral plus a slow ramp and noise, as after the shrink;
// or, with `edges`, patches of strong colour whose edges keep AC coefficients.
std::vector<uint16_t> chroma_plane(int w, int h, bool edges) {
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> noise(-300, 300);
    std::vector<uint16_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < out.size(); ++i) {
        const int x = static_cast<int>(i % static_cast<size_t>(w));
        const int y = static_cast<int>(i / static_cast<size_t>(w));
        const int patch = edges ? (((x / 13) + (y / 11)) % 3 - 1) * 9000 : 4 * x - 2 * w;
        out[i] = static_cast<uint16_t>(32768 + patch + noise(gen));
    }
    return out;
}

void run(benchmark::State& state, Kernel kernel) {
    const auto w = static_cast<int16_t>(state.range(0));
    const auto h = static_cast<int16_t>(state.range(1));
    const std::vector<uint16_t> source = chroma_plane(w, h, state.range(2) != 0);
    std::vector<uint16_t> plane = source;
    for (auto _ : state) {
        state.PauseTiming();
        plane = source;
        state.ResumeTiming();
        kernel(plane, w, h);
        benchmark::DoNotOptimize(plane.data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

void BM_SmoothChromaReference(benchmark::State& state) { run(state, vga_smooth_chroma_reference); }
void BM_SmoothChromaVector(benchmark::State& state) { run(state, vga_smooth_chroma_vector); }
void BM_SmoothChromaAvx2(benchmark::State& state) {
    if (const auto kernels = vga_level(state, KernelLevel::avx2)) run(state, kernels->smooth_chroma);
}
BENCHMARK(BM_SmoothChromaAvx2)
    ->Args({320, 240, 0})
    ->Args({320, 240, 1})
    ->Args({160, 120, 0})
    ->Unit(benchmark::kMicrosecond);
void BM_SmoothChromaAvx512(benchmark::State& state) {
    if (const auto kernels = vga_level(state, KernelLevel::avx512)) run(state, kernels->smooth_chroma);
}
BENCHMARK(BM_SmoothChromaAvx512)
    ->Args({320, 240, 0})
    ->Args({320, 240, 1})
    ->Args({160, 120, 0})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmoothChromaReference)
    ->Args({320, 240, 0})
    ->Args({320, 240, 1})
    ->Args({160, 120, 0})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmoothChromaVector)
    ->Args({320, 240, 0})
    ->Args({320, 240, 1})
    ->Args({160, 120, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
