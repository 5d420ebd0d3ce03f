// Speed and memory of the conversions: the whole VGA pipeline at both frame sizes,
// through the old entry point (fresh host blocks each frame) and on a kept plan
// (as the library runs it), and the whole VGA job through in-memory files, on
// the photograph-like frame. Memory is the peak of live blocks.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/scene.h"
#include "host/fault_seam.h"
#include "host/files.h"
#include "host/memory.h"
#include "host_vga/process_color_vga.h"
#include "platform/files.h"
#include "six_field/vga_frame_job.h"
#include "vga/pipeline.h"
#include "vga/plan.h"

namespace {

// The pipeline corrects its input in place, so each call gets a fresh copy of
// the frame; the copy (a memcpy of one byte per site) is inside the timing.
void vga_pipeline(benchmark::State& state, int16_t w, int16_t h) {
    const auto frame = bench::scene_mosaic(w, h);
    std::vector<uint8_t> raw(frame.size());
    host::reset_tally();
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        std::memcpy(raw.data(), frame.data(), frame.size());
        uint8_t* dib = HUEM_ProcessColorVGA(raw.data(), w, h);
        benchmark::DoNotOptimize(dib);
        global_release(dib);
    }
    state.counters["peak_block_MiB"] = static_cast<double>(host::tally().peak_bytes) / (1024.0 * 1024.0);
    state.SetItemsProcessed(state.iterations() * w * h);
}

// One plan kept for every frame; the frame's copy into it is inside the timing.
void vga_kept_plan(benchmark::State& state, int16_t w, int16_t h) {
    const auto frame = bench::scene_mosaic(w, h);
    const auto owned = vga_make_plan(w, h);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        std::memcpy(owned->mosaic.data(), frame.data(), frame.size());
        vga_develop(owned->plan, owned->mosaic, {});
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

void vga_job_in_memory(benchmark::State& state, int16_t w, int16_t h) {
    host::MemoryFiles files{{"in", bench::scene_mosaic(w, h)}};
    host::use_memory_files(&files);
    const int16_t half = w == 640 ? 0 : 1;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        benchmark::DoNotOptimize(convert_vga_frame("out", "in", half));
    }
    host::use_memory_files(nullptr);
}

const bool registered = [] {
    for (const auto& [w, h] : {std::pair<int16_t, int16_t>{640, 480}, {320, 240}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        benchmark::RegisterBenchmark(("vga/pipeline/" + size).c_str(), vga_pipeline, w, h)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime();
        benchmark::RegisterBenchmark(("vga/kept_plan/" + size).c_str(), vga_kept_plan, w, h)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime();
        benchmark::RegisterBenchmark(("vga/job_in_memory/" + size).c_str(), vga_job_in_memory, w, h)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
