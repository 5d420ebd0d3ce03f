// The AVX-512 level of the VGA stages' table: the stages where 512-bit lanes
// paid in a benchmark; the others keep their AVX2 kernels. Where the CPU has
// the byte permutes too, the rows that use them.

#include "vga/kernels.h"
#include "vga/x86/x86_kernels.h"

void fill_vga_kernels_avx512(VgaKernels& kernels) {
    kernels.fix_defects_flags = vga_fix_defects_flags_avx512;
    kernels.demosaic = vga_demosaic_avx512;
    kernels.shrink_chroma_row = vga_shrink_chroma_row_avx512;
    kernels.expand_chroma_row = vga_expand_chroma_row_avx512;
    kernels.smooth_chroma = vga_smooth_chroma_avx512;
    kernels.haze_stretch = haze_stretch_avx512;
    kernels.haze_tails = vga_haze_tails_avx512;
    kernels.sharpen_row = vga_sharpen_row_avx512;
    kernels.ycc_row_to_bgr = cpu_has_avx512vbmi() ? ycc_row_to_bgr_avx512vbmi : ycc_row_to_bgr_avx512;
    if (cpu_has_avx512vbmi()) {
        kernels.expand_row_summed = vga_expand_row_summed_avx512vbmi;
        kernels.balance_sites = vga_balance_sites_avx512vbmi;
    }
}
