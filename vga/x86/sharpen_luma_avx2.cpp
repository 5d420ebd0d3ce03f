// The luma sharpening row for CPUs with AVX2, in intrinsics, sixteen outputs a
// step; built only on x86-64, only these functions are compiled for AVX2.

#include <immintrin.h>

#include "vga/sharpen_luma.h"
#include "vga/sharpen_luma_kernel.h"
#include "vga/x86/x86_kernels.h"

namespace {

[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i widen(const uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Eight outputs from column j on, in 32-bit lanes before the clamp: the sum of
// the window, its mean by the float reciprocal of nine (exact, see the kernel
// header), and the sample or its sharpened value where the detail passes the guard.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i eight(const uint16_t* above,
                                                                            const uint16_t* middle,
                                                                            const uint16_t* below, size_t j) {
    const __m256i centre = widen(middle + j + 1);
    __m256i sum = _mm256_add_epi32(widen(above + j), widen(above + j + 1));
    sum = _mm256_add_epi32(sum, widen(above + j + 2));
    sum = _mm256_add_epi32(sum, widen(middle + j));
    sum = _mm256_add_epi32(sum, centre);
    sum = _mm256_add_epi32(sum, widen(middle + j + 2));
    sum = _mm256_add_epi32(sum, widen(below + j));
    sum = _mm256_add_epi32(sum, widen(below + j + 1));
    sum = _mm256_add_epi32(sum, widen(below + j + 2));
    const __m256 ninth = _mm256_set1_ps(sharpen_luma_kernel::kNinth);
    const __m256i mean = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), ninth));
    const __m256i detail = _mm256_sub_epi32(centre, mean);
    const __m256i sharpened = _mm256_add_epi32(centre, _mm256_slli_epi32(detail, 2));
    const __m256i held =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(sharpen_luma_kernel::kDetailThreshold), _mm256_abs_epi32(detail));
    return _mm256_blendv_epi8(sharpened, centre, held);
}

}  // namespace

// The pack's signed saturation is the clamp to 0..65535; it interleaves the
// 128-bit halves, which the permute puts back in order.
__attribute__((target("avx2"))) void vga_sharpen_row_avx2(const uint16_t* above, const uint16_t* middle,
                                                          const uint16_t* below, uint16_t* out, uint32_t width) {
    size_t j = 0;
    for (; j + 16 <= width; j += 16) {
        const __m256i packed = _mm256_packus_epi32(eight(above, middle, below, j), eight(above, middle, below, j + 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    if (j + 8 <= width) {
        const __m256i v = eight(above, middle, below, j);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
        j += 8;
    }
    sharpen_luma_kernel::sharpen_tail(above, middle, below, out, j, width);
}
