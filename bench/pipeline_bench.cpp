// Speed and memory of the conversions: the VGA pipeline at both frame sizes and
// the whole VGA job through in-memory files. Memory is the peak of live blocks.

#include <benchmark/benchmark.h>

#include <vector>

#include "front/vga_frame_job.h"
#include "platform/fault_seam.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "vga/pipeline.h"

namespace {

std::vector<uint8_t> seeded(size_t n) {
    std::vector<uint8_t> out(n);
    uint32_t x = 12345;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

void BM_VgaPipeline(benchmark::State& state) {
    const auto w = static_cast<int16_t>(state.range(0));
    const auto h = static_cast<int16_t>(state.range(1));
    const auto frame = seeded(static_cast<size_t>(w * h));
    platform::reset_tally();
    for (auto _ : state) {
        auto raw = frame;
        uint8_t* dib = HUEM_ProcessColorVGA(raw.data(), w, h);
        benchmark::DoNotOptimize(dib);
        global_release(dib);
    }
    state.counters["peak_block_bytes"] = static_cast<double>(platform::tally().peak_bytes);
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_VgaPipeline)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMillisecond);

void BM_VgaJobInMemory(benchmark::State& state) {
    platform::MemoryFiles files{{"in", seeded(640 * 480)}};
    platform::use_memory_files(&files);
    for (auto _ : state) benchmark::DoNotOptimize(convert_vga_frame("out", "in", 0));
    platform::use_memory_files(nullptr);
}
BENCHMARK(BM_VgaJobInMemory)->Unit(benchmark::kMillisecond);

}  // namespace
