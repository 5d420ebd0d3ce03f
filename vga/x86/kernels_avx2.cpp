// The AVX2 level of the VGA stages' table: every stage that has an AVX2 kernel.

#include "vga/kernels.h"
#include "vga/x86/x86_kernels.h"

void fill_vga_kernels_avx2(VgaKernels& kernels) {
    kernels.fix_defects_flags = vga_fix_defects_flags_avx2;
    kernels.demosaic = vga_demosaic_avx2;
    kernels.shrink_chroma_row = vga_shrink_chroma_row_avx2;
    kernels.expand_chroma_row = vga_expand_chroma_row_avx2;
    kernels.smooth_chroma = vga_smooth_chroma_avx2;
    kernels.sharpen_row = vga_sharpen_row_avx2;
    kernels.haze_stretch = haze_stretch_avx2;
    kernels.haze_tails = vga_haze_tails_avx2;
    kernels.map_samples = vga_map_samples_avx2;
    kernels.gamma_segments = gamma_segments_avx2;
    kernels.ycc_row_to_bgr = ycc_row_to_bgr_avx2;
}
