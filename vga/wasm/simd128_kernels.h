// The WebAssembly SIMD128 kernels of the VGA stages, in a module built with
// -msimd128; only this folder's table file puts them in the stages' table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vga/haze.h"

void vga_demosaic_simd128(std::span<const uint16_t> wcd, int16_t width, int16_t height, std::span<uint16_t> ycc);
void vga_expand_chroma_row_simd128(const uint16_t* row, const uint16_t* next, uint16_t* top, uint16_t* bottom,
                                   size_t count);
void haze_stretch_simd128(std::span<uint16_t> luma, HazeStretch stretch, const uint16_t* table);
void vga_map_samples_simd128(std::span<uint16_t> samples, const uint16_t* table);
void vga_sharpen_row_simd128(const uint16_t* above, const uint16_t* middle, const uint16_t* below, uint16_t* out,
                             uint32_t width);
void vga_smooth_chroma_simd128(std::span<uint16_t> half, int16_t width, int16_t height);
void ycc_row_to_bgr_simd128(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, size_t w, uint8_t* out);
