// Fills the formats' kernel table: the readable forms, the portable ones over
// them, then each instruction set's table file in turn.

#include "formats/kernels.h"

#include "formats/deflate.h"
#include "formats/deflate_bits.h"
#include "formats/deflate_repeats.h"
#include "formats/png_filter.h"

namespace {

// Each slot begins with a readable form, so a level that replaces only some kernels still leaves a
// callable function in the others.
constexpr FormatsKernels kReference = {
    .crc32 = formats::crc32_reference,
    .paeth_row = formats::paeth_row_reference,
    .find_repeats = formats::find_repeats_reference,
    .adler32 = formats::adler32_reference,
    .put_literals = formats::put_literals_reference,
};

void fill_portable(FormatsKernels& kernels) {
    kernels.crc32 = formats::crc32_slices;
    kernels.paeth_row = formats::paeth_row_lanes;
    kernels.find_repeats = formats::find_repeats_lanes;
    kernels.adler32 = formats::adler32_lanes;
    kernels.put_literals = formats::put_literals_lanes;
}

}  // namespace

FormatsKernels formats_kernels_up_to(KernelLevel level) {
    FormatsKernels kernels = kReference;
    // Later levels overwrite the slots they improve, so the order of this list decides which form
    // wins.
    for (const KernelLevel run : kernel_levels()) {
        if (run == KernelLevel::portable) fill_portable(kernels);
#if ZUVA_HAVE_AVX2_KERNELS
        if (run == KernelLevel::avx2) fill_formats_kernels_avx2(kernels);
        if (run == KernelLevel::avx512) fill_formats_kernels_avx512(kernels);
#endif
        // The test comes after the fills, so the requested level is itself included; a level not
        // in the list leaves the loop to run through all of them.
        if (run == level) break;
    }
    return kernels;
}

const FormatsKernels& formats_kernels() {
    // Filled on the first call, which C++ makes thread-safe for a local static; later calls return
    // the same table.
    static const FormatsKernels kernels = formats_kernels_up_to(best_kernel_level());
    return kernels;
}
