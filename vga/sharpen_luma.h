// Luma sharpening: 3x3 unsharp mask over the luma plane with a three-row ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Samples the stage's ring of three rows needs: width + 2 each.
inline constexpr size_t vga_sharpen_ring_size(int16_t width) { return 3 * (size_t(width > 0 ? width : 0) + 2); }

// Sharpens with the fastest row kernel this CPU runs, the ring in `ring` (at
// least vga_sharpen_ring_size samples, or the luma is left alone).
void vga_sharpen_luma(std::span<uint16_t> ycc, int16_t width, int16_t height, std::span<uint16_t> ring);
// The same stage with the readable row loop; the checker holds the fast rows to it.
void vga_sharpen_luma_reference(std::span<uint16_t> ycc, int16_t width, int16_t height, std::span<uint16_t> ring);

// Row kernels: one output row of `width` samples from the ring's three rows,
// each width + 2 samples with the edge samples repeated at both ends.
void vga_sharpen_row_reference(const uint16_t* above, const uint16_t* middle, const uint16_t* below, uint16_t* out,
                               uint32_t width);
void vga_sharpen_row_vector(const uint16_t* above, const uint16_t* middle, const uint16_t* below, uint16_t* out,
                            uint32_t width);
