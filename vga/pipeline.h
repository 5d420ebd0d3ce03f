// The VGA colour pipeline's algorithm: the stages in their fixed order, each a
// function on the buffers of a plan (vga/plan.h). Which pass runs which stage,
// and which stages share a pass, is the schedule's (vga/schedule.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "vga/haze.h"
#include "vga/plan.h"
#include "vga/white_balance.h"

inline constexpr int16_t kVgaMinSide = 2;
inline constexpr int16_t kVgaMaxSide = 2728;
// The threshold the pipeline gives its defect stage (vga_fix_defects).
inline constexpr int16_t kVgaDefectThreshold = 24;
// The gamma the pipeline gives its gamma stage (vga_gamma_correct).
inline constexpr int16_t kVgaGamma = 170;

// The stages, in the order they develop a frame; after each, its progress
// step (its place in this list) is reported.
enum class VgaStage : uint8_t {
    fix_defects,    // vga_fix_defects(raw, w, h, 24)
    load_raw,       // vga_load_raw(raw, w, h, wcd)
    expand_raw,     // vga_expand_raw(wcd, w, h)
    white_balance,  // vga_white_balance(wcd, w, h)
    demosaic,       // vga_demosaic(wcd, w, h, ycc)
    haze,           // vga_haze(ycc, w, h)
    gamma,          // vga_gamma_correct(ycc, w, h, 170)
    sharpen_luma,   // vga_sharpen_luma(ycc, w, h)
    shrink_cb,      // vga_shrink_chroma(Cb, w, h, chroma)
    smooth_cb,      // vga_smooth_chroma(chroma, w / 2, h / 2)
    expand_cb,      // vga_expand_chroma(chroma, w / 2, h / 2, Cb)
    shrink_cr,      // the same three for Cr
    smooth_cr,
    expand_cr,
    to_dib,  // vga_ycc_to_dib(ycc, w, h, dib)
};
inline constexpr int32_t kVgaProgressSteps = 15;

// True for the frame sizes the pipeline develops: even sides from 2 to 2728.
bool vga_size_accepted(int16_t width, int16_t height);

// One frame on a plan: the mosaic it develops, the stages to leave out (none
// but where an old caller's host refused a stage's memory), and what one
// pass hands on to a later one.
struct VgaRun {
    VgaPlan& plan;
    std::span<uint8_t> raw;  // the plan's width x height codes, corrected in place
    std::array<bool, kVgaProgressSteps> left_out{};
    MosaicSiteSums sums{};
    HazeStretch stretch{};
};

// Where a run reports its steps: `report` (may be null) gets `context`, the
// step and the total after each stage.
struct VgaProgressSink {
    void (*report)(void* context, int32_t step, int32_t total) = nullptr;
    void* context = nullptr;
};

// Develops `raw` (the plan's width x height codes, corrected in place) into
// the plan's dib through every pass of the schedule; cannot fail.
void vga_develop(VgaPlan& plan, std::span<uint8_t> raw, VgaProgressSink sink);
