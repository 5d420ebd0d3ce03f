// Y/Cb/Cr to the 24-bit rows of a packed DIB whose header is already filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Runs the fastest row kernel this CPU offers; all give the same bytes.
void vga_ycc_to_dib(std::span<const uint16_t> ycc, int16_t width, int16_t height, std::span<uint8_t> lpbi);
// The readable scalar form, the twin every faster kernel is held to.
void vga_ycc_to_dib_reference(std::span<const uint16_t> ycc, int16_t width, int16_t height, std::span<uint8_t> lpbi);
// The stage with the row kernel of a given table (a checker's level).
struct VgaKernels;
void vga_ycc_to_dib_with(std::span<const uint16_t> ycc, int16_t width, int16_t height, std::span<uint8_t> lpbi,
                         const VgaKernels& kernels);
// One picture row in the readable form: pixels [0, w) into w blue, green, red triplets.
void ycc_row_to_bgr_reference(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, size_t w, uint8_t* out);
