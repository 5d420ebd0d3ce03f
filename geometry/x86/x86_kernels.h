// The x86-64 kernels of the picture operations, one file per operation and
// instruction set; only this folder's table files put them in the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "geometry/convolve_kernel.h"
#include "geometry/fit_frame_kernel.h"

void convolve_row16_avx2(const convolve_kernel::Row& job, std::span<const int32_t> offsets,
                         std::span<const int16_t> weights);
void convolve_row32_avx2(const convolve_kernel::Row& job, std::span<const int32_t> offsets,
                         std::span<const int16_t> weights);
// Blocks 0 .. plan.blocks - 1 of one row; the caller keeps every window inside the source row.
void fit_stretch_blocks_avx2(const fit_frame_kernel::BlockPlan& plan, const uint8_t* source_row, uint8_t* out);
void fit_blend_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint8_t w0, uint8_t w1, size_t n);
void resample_across_avx2(const int16_t* p0, const int16_t* d, const double* fx, int16_t* out, size_t bytes);
void resample_down_avx2(const int16_t* top, const int16_t* bottom, double fy, uint8_t* dst, size_t bytes);
void swap_red_blue_avx2(const uint8_t* in, uint8_t* out, size_t pixels);
