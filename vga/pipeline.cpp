// The pipeline's run: every pass of the schedule over a plan, in order, each
// stage's step reported once the pass that finishes it has run.

#include "vga/pipeline.h"

#include "vga/schedule.h"

bool vga_size_accepted(int16_t w, int16_t h) {
    return w >= kVgaMinSide && w <= kVgaMaxSide && h >= kVgaMinSide && h <= kVgaMaxSide && w % 2 == 0 && h % 2 == 0;
}

void vga_develop(VgaPlan& plan, std::span<uint8_t> raw, VgaProgressSink sink) {
    VgaRun run{plan, raw};
    for (const VgaPass& pass : vga_schedule()) {
        pass.run(run);
        if (sink.report == nullptr) continue;
        for (auto step = int32_t(pass.first); step <= int32_t(pass.last); ++step) {
            sink.report(sink.context, step, kVgaProgressSteps);
        }
    }
}
