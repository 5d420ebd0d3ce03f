// The defect pass, readable form against the candidate-site pass, at both frame
// sizes, on noise (many candidates) and on a smooth field with sparse defects.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "vga/fix_defects.h"

namespace {

using Pass = void (*)(std::span<uint8_t>, int16_t, int16_t, int16_t);

// Builds the input from a fixed seed, so both passes and every run get the same bytes. Noise draws
// each pixel from the full 0 to 255; the smooth field is a gradient with a little jitter in which
// about one pixel in a thousand is replaced by 255.
std::vector<uint8_t> frame(int w, int h, bool noise) {
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> byte(0, 255), jitter(-3, 3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < out.size(); ++i) {
        if (noise) {
            out[i] = static_cast<uint8_t>(byte(gen));
        } else {
            const int x = static_cast<int>(i % static_cast<size_t>(w)),
                      y = static_cast<int>(i / static_cast<size_t>(w));
            // At 640x480 this runs from 57 to 60 + 119 + 39 + 3 = 221. It therefore fits a byte,
            // and a defect of 255 stands at least 34 above its undamaged surroundings.
            const int v = 60 + (x * 120) / w + (y * 40) / h + jitter(gen);
            out[i] = static_cast<uint8_t>(u(gen) < 0.001 ? 255 : v);
        }
    }
    return out;
}

// Both benchmarks share this loop, so they differ only in the pass they hand in.
void run(benchmark::State& state, Pass pass) {
    const auto w = static_cast<int16_t>(state.range(0));
    const auto h = static_cast<int16_t>(state.range(1));
    const std::vector<uint8_t> source = frame(w, h, state.range(2) != 0);
    std::vector<uint8_t> raw = source;
    for (auto _ : state) {
        state.PauseTiming();
        // The pass mends raw in place; without this copy later iterations would time a frame that
        // is already mended. The sizes are equal, so the assignment reuses the storage, and the
        // pause keeps the copy out of the result.
        raw = source;
        state.ResumeTiming();
        pass(raw, w, h, 24);
        benchmark::DoNotOptimize(raw.data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

void BM_FixDefectsReference(benchmark::State& state) { run(state, vga_fix_defects_reference); }
void BM_FixDefects(benchmark::State& state) { run(state, vga_fix_defects); }

// Arguments: width, height, noise (1) or smooth field (0).
BENCHMARK(BM_FixDefectsReference)
    ->Args({640, 480, 1})
    ->Args({640, 480, 0})
    ->Args({320, 240, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FixDefects)->Args({640, 480, 1})->Args({640, 480, 0})->Args({320, 240, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
