// The luma sharpening row for CPUs with AVX2, built only on x86-64; only this
// function is compiled for AVX2 and the stage picks it at run time.

#include "vga/sharpen_luma.h"
#include "vga/sharpen_luma_kernel.h"
#include "vga/x86/x86_kernels.h"

__attribute__((target("avx2"))) void vga_sharpen_row_avx2(const uint16_t* above, const uint16_t* middle,
                                                          const uint16_t* below, uint16_t* out, uint32_t width) {
    sharpen_luma_kernel::sharpen_row<8>(above, middle, below, out, width);
}
