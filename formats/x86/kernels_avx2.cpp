// The AVX2 level of the formats' table; the CRC's kernel needs the carry-less
// multiply as well.

#include "formats/kernels.h"
#include "formats/x86/x86_kernels.h"

void fill_formats_kernels_avx2(FormatsKernels& kernels) {
    if (cpu_has_carryless_multiply()) kernels.crc32 = crc32_carryless;
    kernels.paeth_row = paeth_row_avx2;
    kernels.find_repeats = find_repeats_avx2;
    kernels.adler32 = adler32_avx2;
}
