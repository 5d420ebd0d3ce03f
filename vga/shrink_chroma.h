// Chroma reduction: one full-size chroma plane to half width and height with a
// 4x4 low-pass window.
#pragma once

#include <cstdint>
#include <span>

#include <cstddef>

// Shrinks with the fastest row kernel this CPU runs.
void vga_shrink_chroma(std::span<const uint16_t> plane, int16_t width, int16_t height, std::span<uint16_t> half);
// The readable form, every tap through the edge rule; the checker holds the fast stage to it.
void vga_shrink_chroma_reference(std::span<const uint16_t> plane, int16_t width, int16_t height,
                                 std::span<uint16_t> half);

// Row kernels for half-size outputs first..last-1 of a row whose taps all lie
// inside it (never output 0 or the last two): the window's rows up, 0, 1 and 2.
void vga_shrink_chroma_row_reference(const uint16_t* up, const uint16_t* row0, const uint16_t* row1,
                                     const uint16_t* row2, uint16_t* out, size_t first, size_t last);
void vga_shrink_chroma_row_vector(const uint16_t* up, const uint16_t* row0, const uint16_t* row1, const uint16_t* row2,
                                  uint16_t* out, size_t first, size_t last);
