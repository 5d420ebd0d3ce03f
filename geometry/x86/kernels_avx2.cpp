// The AVX2 level of the picture operations' table.

#include "geometry/kernels.h"
#include "geometry/x86/x86_kernels.h"

// Overwrites these seven entries and leaves the rest of the table as it was; call it only on a CPU
// that runs AVX2 code.
void fill_geometry_kernels_avx2(GeometryKernels& kernels) {
    kernels.convolve_row16 = convolve_row16_avx2;
    kernels.convolve_row32 = convolve_row32_avx2;
    kernels.fit_stretch_blocks = fit_stretch_blocks_avx2;
    kernels.fit_blend = fit_blend_avx2;
    kernels.resample_across = resample_across_avx2;
    kernels.resample_down = resample_down_avx2;
    kernels.swap_red_blue = swap_red_blue_avx2;
}
