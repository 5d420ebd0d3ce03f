// Fills the VGA stages' kernel table: the readable forms, the portable vector
// forms over them, then each instruction set's table file in turn. Which
// instruction sets were built is known here and nowhere else.

#include "vga/kernels.h"

#include "vga/demosaic.h"
#include "vga/expand_chroma.h"
#include "vga/expand_raw.h"
#include "vga/fix_defects.h"
#include "vga/gamma_correct.h"
#include "vga/sharpen_luma.h"
#include "vga/shrink_chroma.h"
#include "vga/smooth_chroma.h"
#include "vga/white_balance.h"
#include "vga/ycc_to_dib.h"

namespace {

// Builds each table from a complete constant set, so every entry can be called before any level is
// applied. Each level run after that overwrites just the entries it has and leaves the others as
// the earlier steps set them. The stages share one table made for the best level, while other
// callers can ask for a table that stops at a chosen level.
constexpr VgaKernels kReference = {
    .fix_defects_flags = vga_fix_defects_flags_none,
    .expand_row_summed = vga_expand_row_summed_reference,
    .balance_sites = vga_balance_sites_reference,
    .demosaic = vga_demosaic_reference,
    .shrink_chroma_row = vga_shrink_chroma_row_reference,
    .expand_chroma_row = vga_expand_chroma_row_reference,
    .smooth_chroma = vga_smooth_chroma_reference,
    .sharpen_row = vga_sharpen_row_reference,
    .haze_stretch = haze_stretch_scalar,
    .haze_tails = vga_haze_tails_reference,
    .map_samples = vga_map_samples_reference,
    .gamma_segments = gamma_segments_scalar,
    .ycc_row_to_bgr = ycc_row_to_bgr_reference,
};

// Entries not assigned here, such as balance_sites and ycc_row_to_bgr, keep their kReference form
// until an instruction set's filler replaces them.
void fill_portable(VgaKernels& kernels) {
    kernels.fix_defects_flags = vga_fix_defects_flags_vector;
    kernels.demosaic = vga_demosaic_scalar;
    kernels.haze_tails = vga_haze_tails_vector;
    kernels.map_samples = vga_map_samples_vector;
    kernels.shrink_chroma_row = vga_shrink_chroma_row_vector;
    kernels.expand_chroma_row = vga_expand_chroma_row_vector;
    kernels.smooth_chroma = vga_smooth_chroma_vector;
    kernels.sharpen_row = vga_sharpen_row_vector;
}

}  // namespace

VgaKernels vga_kernels_up_to(KernelLevel level) {
    VgaKernels kernels = kReference;
    for (const KernelLevel run : kernel_levels()) {
        if (run == KernelLevel::portable) fill_portable(kernels);
#if ZUVA_HAVE_AVX2_KERNELS
        if (run == KernelLevel::avx2) fill_vga_kernels_avx2(kernels);
        if (run == KernelLevel::avx512) fill_vga_kernels_avx512(kernels);
#endif
#if ZUVA_HAVE_WASM_SIMD128_KERNELS
        if (run == KernelLevel::simd128) fill_vga_kernels_simd128(kernels);
#endif
        // The check comes after the fills, so `level` itself is included. A level that
        // kernel_levels() does not list never ends the loop early, and every listed level is then
        // applied.
        if (run == level) break;
    }
    return kernels;
}

const VgaKernels& vga_kernels() {
    // Filled on the first call. C++ makes that initialisation thread-safe, and the returned
    // reference stays valid for later calls.
    static const VgaKernels kernels = vga_kernels_up_to(best_kernel_level());
    return kernels;
}
