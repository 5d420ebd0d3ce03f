// The picture operations' kernels in one table per process, filled once from
// the portable vector forms up through every level this CPU runs. The readable
// forms are the operations' own `_reference` paths, not table entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "geometry/convolve_kernel.h"
#include "geometry/fit_frame_kernel.h"
#include "platform/cpu_features.h"

struct GeometryKernels {
    // convolve: one row of chunked sums in 16-bit and in 32-bit accumulators.
    void (*convolve_row16)(const convolve_kernel::Row& job, std::span<const int32_t> offsets,
                           std::span<const int16_t> weights);
    void (*convolve_row32)(const convolve_kernel::Row& job, std::span<const int32_t> offsets,
                           std::span<const int16_t> weights);
    // fit_frame: the horizontal pass's blocks by byte shuffles, or null where a
    // level has no shuffle (the planned per-byte pass does the whole row).
    void (*fit_stretch_blocks)(const fit_frame_kernel::BlockPlan& plan, const uint8_t* source_row, uint8_t* out);
    // fit_frame: dst[i] = (a[i] w0 + b[i] w1) / (w0 + w1) in 16 bits, rows apart.
    void (*fit_blend)(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint8_t w0, uint8_t w1, size_t n);
    // resample: the blend across a strip, p0 + trunc(d fx), and down, top + trunc((bottom - top) fy).
    void (*resample_across)(const int16_t* p0, const int16_t* d, const double* fx, int16_t* out, size_t bytes);
    void (*resample_down)(const int16_t* top, const int16_t* bottom, double fy, uint8_t* dst, size_t bytes);
    // pixel order: `pixels` pixels copied with their first and third bytes swapped.
    void (*swap_red_blue)(const uint8_t* in, uint8_t* out, size_t pixels);
};

// The table the operations use: every level this process runs.
const GeometryKernels& geometry_kernels();
// The table filled up to `level` only, for the checkers and benchmarks.
GeometryKernels geometry_kernels_up_to(KernelLevel level);

// The portable forms, and one filler per instruction set in its folder's table file.
void convolve_row16_vector(const convolve_kernel::Row& job, std::span<const int32_t> offsets,
                           std::span<const int16_t> weights);
void convolve_row32_vector(const convolve_kernel::Row& job, std::span<const int32_t> offsets,
                           std::span<const int16_t> weights);
void fit_blend_vector(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint8_t w0, uint8_t w1, size_t n);
void resample_across_vector(const int16_t* p0, const int16_t* d, const double* fx, int16_t* out, size_t bytes);
void resample_down_vector(const int16_t* top, const int16_t* bottom, double fy, uint8_t* dst, size_t bytes);
void fill_geometry_kernels_avx2(GeometryKernels& kernels);
void fill_geometry_kernels_simd128(GeometryKernels& kernels);
