// A plan for one frame size: every buffer and table the VGA stages read and
// write, laid out in one place and kept for frame after frame. Making a plan is
// the only allocation of the pipeline, so the only step that can run out of
// memory; the stages and the passes on a plan cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "vga/white_balance.h"

struct VgaPlan {
    int16_t width = 0;
    int16_t height = 0;
    std::span<uint16_t> wcd;           // the 16-bit mosaic, width x height
    std::span<uint16_t> ycc;           // Y, Cb and Cr planes of width x height, one after another
    std::span<uint16_t> chroma;        // one half-size chroma plane
    std::span<uint16_t> sharpen_ring;  // the sharpening's three padded rows
    std::span<uint32_t> histogram;     // haze's 65536 luma counts
    std::span<uint16_t> luma_map;      // 65536 entries: haze's stretch, then gamma's curve
    std::span<uint8_t> dib;            // the packed picture: header, then rows bottom-up
    CodeGains gains{};                 // white balance's gains by code
};

// How many elements each buffer of a plan of that size holds.
struct VgaPlanSizes {
    size_t wcd, ycc, chroma, sharpen_ring, histogram, luma_map, dib;
};
VgaPlanSizes vga_plan_sizes(int16_t width, int16_t height);

// A plan with storage of its own, and room for a copy of the caller's mosaic
// (the defect stage corrects its frame in place). The storage is one block,
// neither zero-filled nor touched before the first frame: every pass writes
// each element before it reads it, so a kept plan costs no allocation and no
// fresh page per frame.
struct OwnedVgaPlan {
    VgaPlan plan;
    std::span<uint8_t> mosaic;
    std::unique_ptr<std::byte[]> storage;
    size_t capacity = 0;  // bytes of storage
};

// The plan for a size vga_size_accepted takes; null when that size is refused
// or its memory cannot be had.
std::unique_ptr<OwnedVgaPlan> vga_make_plan(int16_t width, int16_t height);

// The plan in `kept` laid out again for that size when its storage holds it
// (so a thread keeps the largest plan it has needed, and frames of mixed sizes
// cost no allocation); otherwise the old one released and a new one made in
// its place. Null (and `kept` empty) as vga_make_plan.
OwnedVgaPlan* vga_keep_plan(std::unique_ptr<OwnedVgaPlan>& kept, int16_t width, int16_t height);
