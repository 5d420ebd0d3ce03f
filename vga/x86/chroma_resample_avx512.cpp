// The chroma shrink and expand rows for CPUs with AVX-512: the rows' template
// at 32 lanes, each function built for AVX-512 on its own.

#include "vga/chroma_resample_kernel.h"
#include "vga/expand_chroma.h"
#include "vga/shrink_chroma.h"
#include "vga/x86/x86_kernels.h"

__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) void vga_shrink_chroma_row_avx512(
    const uint16_t* up, const uint16_t* row0, const uint16_t* row1, const uint16_t* row2, uint16_t* out, size_t first,
    size_t last) {
    chroma_resample_kernel::shrink_inner<32>(up, row0, row1, row2, out, first, last);
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) void vga_expand_chroma_row_avx512(
    const uint16_t* row, const uint16_t* next, uint16_t* top, uint16_t* bottom, size_t count) {
    chroma_resample_kernel::expand_inner<32>(row, next, top, bottom, count);
}
