// AVX2 row of the Y/Cb/Cr to DIB conversion: sixteen pixels a step. Each
// product is formed and truncated in its own double lane as in the scalar
// form; saturating packs do the clamp, and byte shuffles interleave the
// blue, green and red bytes.

#include <immintrin.h>

#include "vga/x86/x86_kernels.h"
#include "vga/ycc_to_dib.h"

namespace {

// trunc(c x factor) for four chroma differences.
__attribute__((target("avx2"))) __m128i scaled4(__m128i c, double factor) {
    return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(c), _mm256_set1_pd(factor)));
}

// Sixteen channel values (four vectors of four) to their high bytes, clamped to 16 bits first.
__attribute__((target("avx2"))) __m128i high_bytes16(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i lo = _mm_srli_epi16(_mm_packus_epi32(a, b), 8);
    const __m128i hi = _mm_srli_epi16(_mm_packus_epi32(c, d), 8);
    return _mm_packus_epi16(lo, hi);
}

__attribute__((target("avx2"))) __m128i shuffle(__m128i v, const int8_t* mask) {
    return _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)));
}

// Byte k of the 48 output bytes is channel k % 3 of pixel k / 3: for each
// output vector and each channel, the source byte or -1 (zero).
constexpr int8_t kInterleave[3][3][16] = {
    {{0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5},
     {-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1},
     {-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1}},
    {{-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1},
     {5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10},
     {-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1}},
    {{-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1},
     {-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1},
     {10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15}},
};

}  // namespace

__attribute__((target("avx2"))) void ycc_row_to_bgr_avx2(const uint16_t* luma, const uint16_t* blue_diff,
                                                         const uint16_t* red_diff, size_t w, uint8_t* out) {
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i blue_offset = _mm_set1_epi32(8);
    size_t x = 0;
    for (; x + 16 <= w; x += 16) {
        __m128i red[4], green[4], blue[4];
        // Unrolled by pragma at any optimisation level, so the arrays stay in registers.
#pragma GCC unroll 4
        for (size_t q = 0; q < 4; ++q) {
            const size_t k = x + 4 * q;
            const __m128i y = _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + k)));
            const __m128i cb = _mm_sub_epi32(
                _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(blue_diff + k))), bias);
            const __m128i cr = _mm_sub_epi32(
                _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(red_diff + k))), bias);
            red[q] = _mm_add_epi32(y, scaled4(cr, 1.402));
            green[q] = _mm_sub_epi32(_mm_sub_epi32(y, scaled4(cb, 0.34414)), scaled4(cr, 0.71414));
            blue[q] = _mm_sub_epi32(_mm_add_epi32(y, scaled4(cb, 1.772)), blue_offset);
        }
        const __m128i b = high_bytes16(blue[0], blue[1], blue[2], blue[3]);
        const __m128i g = high_bytes16(green[0], green[1], green[2], green[3]);
        const __m128i r = high_bytes16(red[0], red[1], red[2], red[3]);
#pragma GCC unroll 3
        for (size_t v = 0; v < 3; ++v) {
            const __m128i bytes =
                _mm_or_si128(_mm_or_si128(shuffle(b, kInterleave[v][0]), shuffle(g, kInterleave[v][1])),
                             shuffle(r, kInterleave[v][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 16 * v), bytes);
        }
    }
    ycc_row_to_bgr_reference(luma + x, blue_diff + x, red_diff + x, w - x, out + 3 * x);
}
