// The AVX-512 level of the formats' table: the kernels where 512-bit lanes
// paid in zuva_png_encode, the others keeping their AVX2 ones; the literals'
// writer where the CPU has the byte permutes too.

#include "formats/kernels.h"
#include "formats/x86/x86_kernels.h"

void fill_formats_kernels_avx512(FormatsKernels& kernels) {
    kernels.paeth_row = paeth_row_avx512;
    if (cpu_has_avx512vbmi()) kernels.put_literals = put_literals_avx512vbmi;
}
