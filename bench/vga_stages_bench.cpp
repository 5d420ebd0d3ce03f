// Each pass of the VGA pipeline's schedule on its own, as the pipeline runs it
// on a kept plan, at 640x480 and 320x240 on the photograph-like frame. Every
// pass starts from the buffers the passes before it leave, given back outside
// the timed region before each call.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/scene.h"
#include "vga/pipeline.h"
#include "vga/plan.h"
#include "vga/schedule.h"

namespace {

// A plan and a run with every pass before `index` done, and a copy of what
// the pass may change.
struct PassBench {
    std::unique_ptr<OwnedVgaPlan> owned;
    std::unique_ptr<VgaRun> run;
    std::vector<uint8_t> raw;
    std::vector<uint16_t> wcd, ycc, chroma;
    MosaicSiteSums sums;
    HazeStretch stretch;

    PassBench(int16_t w, int16_t h, size_t index) : owned(vga_make_plan(w, h)) {
        const std::vector<uint8_t> scene = bench::scene_mosaic(w, h);
        std::copy(scene.begin(), scene.end(), owned->mosaic.begin());
        run = std::make_unique<VgaRun>(VgaRun{owned->plan, owned->mosaic});
        for (size_t p = 0; p < index; ++p) vga_schedule()[p].run(*run);
        const VgaPlan& plan = owned->plan;
        raw.assign(owned->mosaic.begin(), owned->mosaic.end());
        wcd.assign(plan.wcd.begin(), plan.wcd.end());
        ycc.assign(plan.ycc.begin(), plan.ycc.end());
        chroma.assign(plan.chroma.begin(), plan.chroma.end());
        sums = run->sums;
        stretch = run->stretch;
    }
    void restore() {
        const VgaPlan& plan = owned->plan;
        std::copy(raw.begin(), raw.end(), owned->mosaic.begin());
        std::copy(wcd.begin(), wcd.end(), plan.wcd.begin());
        std::copy(ycc.begin(), ycc.end(), plan.ycc.begin());
        std::copy(chroma.begin(), chroma.end(), plan.chroma.begin());
        run->sums = sums;
        run->stretch = stretch;
    }
};

void time_pass(benchmark::State& state, int16_t w, int16_t h, size_t index) {
    PassBench bench(w, h, index);
    const VgaPass& pass = vga_schedule()[index];
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        state.PauseTiming();
        bench.restore();
        state.ResumeTiming();
        pass.run(*bench.run);
        benchmark::ClobberMemory();
    }
}

const bool registered = [] {
    const auto passes = vga_schedule();
    for (size_t index = 0; index < passes.size(); ++index) {
        for (const auto& size : {std::pair<int16_t, int16_t>{640, 480}, {320, 240}}) {
            const int16_t w = size.first, h = size.second;
            const std::string label =
                std::string("vga/") + passes[index].name + "/" + std::to_string(w) + "x" + std::to_string(h);
            benchmark::RegisterBenchmark(label.c_str(),
                                         [w, h, index](benchmark::State& s) { time_pass(s, w, h, index); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

}  // namespace
