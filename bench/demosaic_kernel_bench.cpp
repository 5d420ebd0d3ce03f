// The demosaic's kernels side by side: the scalar twin and each level's kernel,
// on a seeded photograph-like mosaic (smooth gradients with noise).

#include <benchmark/benchmark.h>

#include <vector>

#include "kernel_level.h"
#include "vga/demosaic.h"

namespace {

// Fills a mosaic with a ramp along rows and columns plus noise from a fixed seed, so every kernel
// gets the same samples at a given size. The noise is the top 10 bits of x, 0 to 1023. At 640x480
// the last sample is at most 39937 + 19958 + 1023 = 60918, so the cast to 16 bits never wraps.
std::vector<uint16_t> smooth_mosaic(int w, int h) {
    std::vector<uint16_t> out(size_t(w) * h);
    uint32_t x = 99;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            x = x * 1103515245u + 12345u;
            const uint32_t base = uint32_t(c * 40000 / w + r * 20000 / h);
            out[size_t(r) * w + c] = uint16_t(base + (x >> 22));
        }
    }
    return out;
}

using Kernel = void (*)(std::span<const uint16_t>, int16_t, int16_t, std::span<uint16_t>);

// Buffers are made before the loop, so only the kernel is timed. The output holds three values per
// mosaic sample.
void run(benchmark::State& state, Kernel kernel) {
    const auto w = int16_t(state.range(0));
    const auto h = int16_t(state.range(1));
    const auto wcd = smooth_mosaic(w, h);
    std::vector<uint16_t> ycc(3 * wcd.size());
    for (auto _ : state) {
        kernel(wcd, w, h, ycc);
        benchmark::DoNotOptimize(ycc.data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}
template <KernelLevel Level>
void BM_Demosaic(benchmark::State& state) {
    // An empty result means the benchmark is already marked as skipped, so the kernel is never
    // called.
    if (const auto kernels = vga_level(state, Level)) run(state, kernels->demosaic);
}
BENCHMARK(BM_Demosaic<KernelLevel::reference>)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Demosaic<KernelLevel::portable>)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Demosaic<KernelLevel::avx2>)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Demosaic<KernelLevel::avx512>)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

}  // namespace
