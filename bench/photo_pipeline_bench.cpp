// The pipeline on the bundled photo sample: the native figure the WebAssembly
// module's developVga in Node is set against (bench/web_vs_native.sh), both
// on the same frame.

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/memory.h"
#include "host_vga/process_color_vga.h"

namespace {

// A fresh copy of the frame each call, as the API makes one, inside the timing.
void vga_pipeline_photo(benchmark::State& state) {
    std::ifstream in(ZUVA_SOURCE_DIR "/samples/photo_vga.raw", std::ios::binary);
    const std::vector<uint8_t> frame{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (frame.size() != 640 * 480) {
        state.SkipWithError("samples/photo_vga.raw is missing");
        return;
    }
    std::vector<uint8_t> raw(frame.size());
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        std::memcpy(raw.data(), frame.data(), frame.size());
        uint8_t* dib = HUEM_ProcessColorVGA(raw.data(), 640, 480);
        benchmark::DoNotOptimize(dib);
        global_release(dib);
    }
}

const bool registered = [] {
    benchmark::RegisterBenchmark("vga/pipeline_photo/640x480", vga_pipeline_photo)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return true;
}();

}  // namespace
