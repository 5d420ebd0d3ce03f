// The luma sharpening row for CPUs with AVX-512, in intrinsics, sixteen outputs
// a step in 512-bit lanes; built only on x86-64, only this file's functions are
// compiled for AVX-512.

#include "vga/x86/avx512_intrinsics.h"

#include "vga/sharpen_luma_kernel.h"
#include "vga/x86/x86_kernels.h"

namespace {

[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m512i widen(
    const uint16_t* p) {
    return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

}  // namespace

// As the AVX2 row: the window's sum, the mean by the float reciprocal of nine,
// the guard as |detail| <= 3, that is detail + 3 below 7 unsigned; the clamp
// is a maximum with 0 and the unsigned saturation of the narrowing.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) void vga_sharpen_row_avx512(
    const uint16_t* above, const uint16_t* middle, const uint16_t* below, uint16_t* out, uint32_t width) {
    const __m512 ninth = _mm512_set1_ps(sharpen_luma_kernel::kNinth);
    const __m512i guard = _mm512_set1_epi32(sharpen_luma_kernel::kDetailThreshold - 1);
    const __m512i span = _mm512_set1_epi32(2 * sharpen_luma_kernel::kDetailThreshold - 1);
    size_t j = 0;
    for (; j + 16 <= width; j += 16) {
        const __m512i centre = widen(middle + j + 1);
        __m512i sum = _mm512_add_epi32(widen(above + j), widen(above + j + 1));
        sum = _mm512_add_epi32(sum, widen(above + j + 2));
        sum = _mm512_add_epi32(sum, widen(middle + j));
        sum = _mm512_add_epi32(sum, centre);
        sum = _mm512_add_epi32(sum, widen(middle + j + 2));
        sum = _mm512_add_epi32(sum, widen(below + j));
        sum = _mm512_add_epi32(sum, widen(below + j + 1));
        sum = _mm512_add_epi32(sum, widen(below + j + 2));
        const __m512i mean = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(sum), ninth));
        const __m512i detail = _mm512_sub_epi32(centre, mean);
        const __m512i sharpened =
            _mm512_max_epi32(_mm512_add_epi32(centre, _mm512_slli_epi32(detail, 2)), _mm512_setzero_si512());
        const __mmask16 held = _mm512_cmplt_epu32_mask(_mm512_add_epi32(detail, guard), span);
        const __m512i v = _mm512_mask_blend_epi32(held, sharpened, centre);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm512_cvtusepi32_epi16(v));
    }
    sharpen_luma_kernel::sharpen_tail(above, middle, below, out, j, width);
}
