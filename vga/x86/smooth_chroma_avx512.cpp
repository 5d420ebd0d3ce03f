// The chroma smoother's eight-lane kernel, built only on x86-64 and picked at
// run time on CPUs with AVX-512: a block row of eight doubles is one register.

#include "vga/smooth_chroma.h"
#include "vga/smooth_chroma_kernel.h"
#include "vga/x86/x86_kernels.h"

__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) void vga_smooth_chroma_avx512(std::span<uint16_t> half,
                                                                                            int16_t width,
                                                                                            int16_t height) {
    if (width < 1 || height < 1 || half.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return;
    smooth_chroma_kernel::smooth_plane<smooth_chroma_kernel::D8, smooth_chroma_kernel::I8, smooth_chroma_kernel::U8>(
        vga_dct_tables(), half, width, height);
}
