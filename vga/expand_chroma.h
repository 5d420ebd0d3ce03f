// Chroma expansion: a half-size chroma plane back to full size by bilinear
// interpolation that leans to the right and lower neighbours.
#pragma once

#include <cstdint>
#include <span>

#include <cstddef>

// Expands with the fastest row kernel this CPU runs.
void vga_expand_chroma(std::span<const uint16_t> half, int16_t half_width, int16_t half_height,
                       std::span<uint16_t> plane);
// The readable form, edge rule at every column; the checker holds the fast stage to it.
void vga_expand_chroma_reference(std::span<const uint16_t> half, int16_t half_width, int16_t half_height,
                                 std::span<uint16_t> plane);

// Row kernels for the 2x2 groups of half-size columns 0..count-1, each of which
// has its right neighbour inside the row (every column but the last).
void vga_expand_chroma_row_reference(const uint16_t* row, const uint16_t* next, uint16_t* top, uint16_t* bottom,
                                     size_t count);
void vga_expand_chroma_row_vector(const uint16_t* row, const uint16_t* next, uint16_t* top, uint16_t* bottom,
                                  size_t count);
