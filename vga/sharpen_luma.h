// Luma sharpening: 3x3 unsharp mask over the luma plane with a three-row ring.
#pragma once

#include <cstdint>
#include <span>

// Sharpens with the fastest row kernel this CPU runs.
void vga_sharpen_luma(std::span<uint16_t> ycc, int16_t width, int16_t height);
// The same stage with the readable row loop; the checker holds the fast rows to it.
void vga_sharpen_luma_reference(std::span<uint16_t> ycc, int16_t width, int16_t height);

// Row kernels: one output row of `width` samples from the ring's three rows,
// each width + 2 samples with the edge samples repeated at both ends.
void vga_sharpen_row_reference(const uint16_t* above, const uint16_t* middle, const uint16_t* below, uint16_t* out,
                               uint32_t width);
void vga_sharpen_row_vector(const uint16_t* above, const uint16_t* middle, const uint16_t* below, uint16_t* out,
                            uint32_t width);
