// A plan for the library frame's picture work: every buffer the stages after
// the colour library read and write, for the 640x480 frame or the 320x240 one,
// laid out in one place and kept for frame after frame. Making a plan is the
// only allocation of the work, so the only step that can run out of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "geometry/convolve.h"

// The picture, the padded copy and the frame lie in the same memory, each
// written only once the one before it is done with.
struct LibraryPlan {
    bool half = false;             // the 320x240 frame
    std::span<uint8_t> picture;    // the colour library's 512x246 packed picture
    std::span<uint8_t> resampled;  // the cropped and rescaled picture, 508x365 (254x182)
    std::span<uint8_t> padded;     // the sharpening's border-replicated copy of it
    std::span<ConvolveTap> taps;   // the sharpening's taps
    std::span<uint8_t> frame;      // the fitted frame's memory, its packed DIB at the start
    std::span<uint8_t> fit_work;   // the fitting's pattern and rows
};

// How many elements each buffer of a plan for that frame holds.
struct LibraryPlanSizes {
    size_t picture, resampled, padded, taps, frame, fit_work;
};
LibraryPlanSizes library_plan_sizes(bool half);

// A plan with storage of its own: one block, neither zero-filled nor touched
// before the first frame, as every stage writes each element before it reads
// it; a kept plan costs no allocation and no fresh page per frame.
struct OwnedLibraryPlan {
    LibraryPlan plan;
    std::unique_ptr<std::byte[]> storage;
    size_t capacity = 0;  // bytes of storage
};

// A plan for the frame; null when its memory cannot be had.
std::unique_ptr<OwnedLibraryPlan> library_make_plan(bool half);
// The plan in `kept` laid out again for that frame when its storage holds it
// (a plan for 640x480 holds one for 320x240, so a thread keeps the larger one
// it has needed); otherwise a new one in its place. Null (and `kept` empty)
// when its memory cannot be had.
OwnedLibraryPlan* library_keep_plan(std::unique_ptr<OwnedLibraryPlan>& kept, bool half);
