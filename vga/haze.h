// Haze correction: stretches the luma between its 0.5 % dark and bright points.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// The stage's work: the luma histogram and the level table, written before
// they are read.
struct HazeTables {
    std::array<uint32_t, 65536> histogram;
    std::array<uint16_t, 65536> levels;
};

// The faster form: the measuring half, then the stretch computed per sample
// (the level table goes unused). Same bytes as the twin.
void vga_haze(std::span<uint16_t> ycc, int16_t width, int16_t height, HazeTables& tables);
// The readable form, the twin the faster one is held to.
void vga_haze_reference(std::span<uint16_t> ycc, int16_t width, int16_t height, HazeTables& tables);

// The stretch the measurement found: sample v becomes
// min(65535, max(v - low, 0) x 255 / divisor). A divisor of 0 leaves the luma alone.
struct HazeStretch {
    uint32_t low = 0;
    uint32_t divisor = 0;
};
// The measuring half of vga_haze: the histogram (cleared first) and the points.
HazeStretch vga_haze_measure(std::span<const uint16_t> ycc, int16_t width, int16_t height,
                             std::span<uint32_t, 65536> histogram);
// The mapping half: the stretch applied to the luma plane.
void vga_haze_apply(std::span<uint16_t> ycc, int16_t width, int16_t height, HazeStretch stretch);
// The stretch and then a 65536-entry table in one pass over the luma, the same
// bytes as the two passes one after the other.
void vga_haze_apply_then_map(std::span<uint16_t> ycc, int16_t width, int16_t height, HazeStretch stretch,
                             std::span<const uint16_t, 65536> table);

// The plain per-sample form of the two (VgaKernels::haze_stretch); `table` may
// be null for the stretch alone.
void haze_stretch_scalar(std::span<uint16_t> luma, HazeStretch stretch, const uint16_t* table);
// The measure's counts of the ends (VgaKernels::haze_tails): histogram[v] is
// raised by one for every sample v below `below` or above `above`; no other
// entry is touched. Both bounds are at most 65535.
void vga_haze_tails_reference(std::span<const uint16_t> luma, uint32_t below, uint32_t above, uint32_t* histogram);
void vga_haze_tails_vector(std::span<const uint16_t> luma, uint32_t below, uint32_t above, uint32_t* histogram);
// Every sample through a 65536-entry table (VgaKernels::map_samples).
void vga_map_samples_reference(std::span<uint16_t> samples, const uint16_t* table);
void vga_map_samples_vector(std::span<uint16_t> samples, const uint16_t* table);
