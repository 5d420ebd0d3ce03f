// The AVX2 level of the formats' table. The CRC's kernel needs the carry-less
// multiply as well, which every AVX2 processor has but a virtual machine may hide.

#include "formats/kernels.h"
#include "formats/x86/x86_kernels.h"

void fill_formats_kernels_avx2(FormatsKernels& kernels) {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("pclmul") != 0) kernels.crc32 = crc32_carryless;
}
