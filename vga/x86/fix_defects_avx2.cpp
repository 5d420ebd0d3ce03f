// The defect pass's candidate flags for CPUs with AVX2, 32 sites at a time;
// built only on x86-64, only this function is compiled for AVX2.

#include "vga/fix_defects_kernel.h"
#include "vga/x86/x86_kernels.h"

__attribute__((target("avx2"))) size_t vga_fix_defects_flags_avx2(const uint8_t* row, size_t up, size_t first,
                                                                  size_t last, uint8_t threshold,
                                                                  uint8_t dark_threshold, uint8_t* flags) {
    return fix_defects_kernel::flag_sites<fix_defects_kernel::U32>(row, up, first, last, threshold, dark_threshold,
                                                                   flags);
}
