// The AVX-512 level of the formats' table: the kernels where 512-bit lanes
// paid in zuva_png_encode, the others keeping their AVX2 ones; the literals'
// writer where the CPU has the byte permutes too, the CRC where it has the
// carry-less multiply in 512-bit lanes.

#include <cpuid.h>

#include "formats/kernels.h"
#include "formats/x86/x86_kernels.h"

namespace {

// The carry-less multiply in 512-bit lanes, which this level may not have.
bool has_wide_carryless_multiply() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return cpu_has_carryless_multiply() && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (c & bit_VPCLMULQDQ) != 0;
}

}  // namespace

void fill_formats_kernels_avx512(FormatsKernels& kernels) {
    kernels.paeth_row = paeth_row_avx512;
    if (cpu_has_avx512vbmi()) kernels.put_literals = put_literals_avx512vbmi;
    if (has_wide_carryless_multiply()) kernels.crc32 = crc32_carryless_avx512;
}
