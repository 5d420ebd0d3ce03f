// The schedule of the VGA pipeline: the passes over a plan's buffers that run
// the stages of the algorithm (vga/pipeline.h), in order. Where stages share a
// pass the pass is named for what it does at once; the stages' own functions
// stay as the readable forms the passes are held to.
#pragma once

#include <cstdint>
#include <span>

#include "vga/haze.h"
#include "vga/pipeline.h"
#include "vga/white_balance.h"

struct VgaKernels;

// One pass: it finishes the stages first..last, whose steps are reported once
// it has run. A stage's work may begin in an earlier pass (white balance's
// sums are taken by the expansion pass, haze's stretch is applied by gamma's).
struct VgaPass {
    const char* name;
    VgaStage first;
    VgaStage last;
    void (*run)(VgaRun& run);
};

// Every pass, in the order they run.
std::span<const VgaPass> vga_schedule();

// The fused passes, public for their checkers.
// The widening and the expansion in one pass that also takes white balance's
// site sums (all zero when it writes nothing).
MosaicSiteSums vga_pass_expand_and_sum(std::span<const uint8_t> raw, int16_t width, int16_t height,
                                       std::span<uint16_t> wcd);
// The same through a given kernel table, for the checker.
MosaicSiteSums vga_pass_expand_and_sum_with(const VgaKernels& kernels, std::span<const uint8_t> raw, int16_t width,
                                            int16_t height, std::span<uint16_t> wcd);
// White balance on the wcd that pass wrote from `raw`: the red and blue sites
// rewritten from their codes through the gains by code.
void vga_pass_balance_codes(std::span<const uint8_t> raw, int16_t width, int16_t height, const CodeGains& gains,
                            std::span<uint16_t> wcd);
void vga_pass_balance_codes_with(const VgaKernels& kernels, std::span<const uint8_t> raw, int16_t width, int16_t height,
                                 const CodeGains& gains, std::span<uint16_t> wcd);
// Haze's measured stretch, then gamma's curve, with one lookup per luma sample:
// the pipeline's gamma through its built table, block by block after the
// stretch; another gamma through its table built in `map` (every entry written
// first). The same bytes as vga_haze_apply followed by vga_gamma_correct.
void vga_pass_stretch_and_gamma(std::span<uint16_t> ycc, int16_t width, int16_t height, HazeStretch stretch,
                                int16_t gamma, std::span<uint16_t, 65536> map);
