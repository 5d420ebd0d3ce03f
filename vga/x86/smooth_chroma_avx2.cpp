// The chroma smoother's four-lane kernel, built only on x86-64 and picked at
// run time on CPUs with AVX2; only this function is compiled for AVX2.

#include "vga/smooth_chroma.h"
#include "vga/smooth_chroma_kernel.h"
#include "vga/x86/x86_kernels.h"

__attribute__((target("avx2"))) void vga_smooth_chroma_avx2(std::span<uint16_t> half, int16_t width, int16_t height) {
    if (width < 1 || height < 1 || half.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return;
    smooth_chroma_kernel::smooth_plane<smooth_chroma_kernel::D4, smooth_chroma_kernel::I4, smooth_chroma_kernel::U4>(
        vga_dct_tables(), half, width, height);
}
