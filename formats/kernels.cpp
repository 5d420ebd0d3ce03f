// Fills the formats' kernel table: the readable forms, the portable ones over
// them, then each instruction set's table file in turn.

#include "formats/kernels.h"

#include "formats/deflate.h"

namespace {

constexpr FormatsKernels kReference = {
    .crc32 = formats::crc32_reference,
};

void fill_portable(FormatsKernels& kernels) { kernels.crc32 = formats::crc32_slices; }

}  // namespace

FormatsKernels formats_kernels_up_to(KernelLevel level) {
    FormatsKernels kernels = kReference;
    for (const KernelLevel run : kernel_levels()) {
        if (run == KernelLevel::portable) fill_portable(kernels);
#if ZUVA_HAVE_AVX2_KERNELS
        if (run == KernelLevel::avx2) fill_formats_kernels_avx2(kernels);
#endif
        if (run == level) break;
    }
    return kernels;
}

const FormatsKernels& formats_kernels() {
    static const FormatsKernels kernels = formats_kernels_up_to(best_kernel_level());
    return kernels;
}
