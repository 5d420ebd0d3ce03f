// The chroma shrink and expand, readable forms against the fast stages, on the
// chroma planes of both frame sizes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "vga/expand_chroma.h"
#include "vga/shrink_chroma.h"

namespace {

// Times each chroma kernel through a function pointer, so the reference and fast forms share one
// loop and one way of counting. Input comes from a generator with a fixed seed, so planes of equal
// size hold equal samples and both forms work on the same data. Buffers are filled before the
// timed loop, which leaves only the kernel call and the guard on its output inside.
std::vector<uint16_t> plane(size_t n) {
    std::mt19937 gen(4);
    std::uniform_int_distribution<int> v(30000, 36000);
    std::vector<uint16_t> out(n);
    for (auto& s : out) s = static_cast<uint16_t>(v(gen));
    return out;
}

using Shrink = void (*)(std::span<const uint16_t>, int16_t, int16_t, std::span<uint16_t>);
using Expand = void (*)(std::span<const uint16_t>, int16_t, int16_t, std::span<uint16_t>);

void run_shrink(benchmark::State& state, Shrink shrink) {
    const auto w = static_cast<int16_t>(state.range(0));
    const auto h = static_cast<int16_t>(state.range(1));
    const std::vector<uint16_t> full = plane(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Half the width and half the height make a quarter of the samples: 640x480 gives 76800.
    std::vector<uint16_t> half(full.size() / 4);
    for (auto _ : state) {
        shrink(full, w, h, half);
        // Keeps the compiler from dropping the output as unused.
        benchmark::DoNotOptimize(half.data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

void run_expand(benchmark::State& state, Expand expand) {
    const auto w = static_cast<int16_t>(state.range(0));
    const auto h = static_cast<int16_t>(state.range(1));
    std::vector<uint16_t> full(static_cast<size_t>(w) * static_cast<size_t>(h));
    const std::vector<uint16_t> half = plane(full.size() / 4);
    for (auto _ : state) {
        // The expand kernel is given the size of its half-size input, whereas the shrink kernel is
        // given the full size.
        expand(half, static_cast<int16_t>(w / 2), static_cast<int16_t>(h / 2), full);
        benchmark::DoNotOptimize(full.data());
    }
    // Counts full-size samples, as run_shrink does, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * w * h);
}

// Shrink and Expand are the same pointer type, so the compiler accepts a kernel passed to the
// wrong runner.
void BM_ShrinkChromaReference(benchmark::State& state) { run_shrink(state, vga_shrink_chroma_reference); }
void BM_ShrinkChroma(benchmark::State& state) { run_shrink(state, vga_shrink_chroma); }
void BM_ExpandChromaReference(benchmark::State& state) { run_expand(state, vga_expand_chroma_reference); }
void BM_ExpandChroma(benchmark::State& state) { run_expand(state, vga_expand_chroma); }
// The pair in Args arrives as range(0), the width, and range(1), the height.
BENCHMARK(BM_ShrinkChromaReference)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShrinkChroma)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExpandChromaReference)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExpandChroma)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

}  // namespace
