// Fills the picture operations' kernel table: the portable vector forms, then
// each instruction set's table file in turn. Which instruction sets were built
// is known here and nowhere else.

#include "geometry/kernels.h"

#include "geometry/pixel_order.h"

namespace {

constexpr GeometryKernels kPortable = {
    .convolve_row16 = convolve_row16_vector,
    .convolve_row32 = convolve_row32_vector,
    .fit_stretch_blocks = nullptr,
    .fit_blend = fit_blend_vector,
    .resample_across = resample_across_vector,
    .resample_down = resample_down_vector,
    .swap_red_blue = swap_red_blue_reference,
};

}  // namespace

GeometryKernels geometry_kernels_up_to(KernelLevel level) {
    GeometryKernels kernels = kPortable;
    for (const KernelLevel run : kernel_levels()) {
#if ZUVA_HAVE_AVX2_KERNELS
        if (run == KernelLevel::avx2) fill_geometry_kernels_avx2(kernels);
#endif
#if ZUVA_HAVE_WASM_SIMD128_KERNELS
        if (run == KernelLevel::simd128) fill_geometry_kernels_simd128(kernels);
#endif
        if (run == level) break;
    }
    return kernels;
}

const GeometryKernels& geometry_kernels() {
    static const GeometryKernels kernels = geometry_kernels_up_to(best_kernel_level());
    return kernels;
}
