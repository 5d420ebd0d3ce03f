// The SIMD128 level of the VGA stages' table, for the WebAssembly module.

#include "vga/kernels.h"
#include "vga/wasm/simd128_kernels.h"

void fill_vga_kernels_simd128(VgaKernels& kernels) {
    kernels.demosaic = vga_demosaic_simd128;
    kernels.expand_chroma_row = vga_expand_chroma_row_simd128;
    kernels.haze_stretch = haze_stretch_simd128;
    kernels.map_samples = vga_map_samples_simd128;
    kernels.sharpen_row = vga_sharpen_row_simd128;
    kernels.smooth_chroma = vga_smooth_chroma_simd128;
    kernels.ycc_row_to_bgr = ycc_row_to_bgr_simd128;
}
