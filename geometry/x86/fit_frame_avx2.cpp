// The fit's passes for CPUs with AVX2, built only on x86-64: for the horizontal
// one a byte shuffle gathers each block's source bytes, 16-bit lanes blend them,
// and a multiply-high divides by 127 (exact for every blend up to 127 x 255);
// the vertical blend of two rows divides in float lanes.

#include <immintrin.h>

#include "geometry/fit_frame_kernel.h"
#include "geometry/x86/x86_kernels.h"

__attribute__((target("avx2"))) void fit_stretch_blocks_avx2(const fit_frame_kernel::BlockPlan& plan,
                                                             const uint8_t* source_row, uint8_t* out) {
    // floor(m / 127) = (m x 33027) >> 22 for 0 <= m <= 32385.
    const __m128i magic = _mm_set1_epi16(static_cast<int16_t>(33027));
    for (size_t k = 0; k < plan.blocks; ++k) {
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source_row + plan.base[k]));
        const __m128i a = _mm_cvtepu8_epi16(
            _mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i*>(plan.first[k].data()))));
        const __m128i b = _mm_cvtepu8_epi16(
            _mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i*>(plan.second[k].data()))));
        const __m128i mix =
            _mm_add_epi16(_mm_mullo_epi16(a, _mm_load_si128(reinterpret_cast<const __m128i*>(plan.w0[k].data()))),
                          _mm_mullo_epi16(b, _mm_load_si128(reinterpret_cast<const __m128i*>(plan.w1[k].data()))));
        const __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(mix, magic), 6);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * k), _mm_packus_epi16(q, q));
    }
}

// Sixteen bytes a step: the 16-bit mix wraps as the stored one does, and its
// float quotient (below 2^16 over 1..510) truncates to the integer one.
__attribute__((target("avx2"))) void fit_blend_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint8_t w0,
                                                    uint8_t w1, size_t n) {
    const __m256i f0 = _mm256_set1_epi16(w0), f1 = _mm256_set1_epi16(w1);
    const __m256 divisor = _mm256_set1_ps(static_cast<float>(w0 + w1));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
        const __m256i y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        const __m256i mix = _mm256_add_epi16(_mm256_mullo_epi16(x, f0), _mm256_mullo_epi16(y, f1));
        const __m256i lo = _mm256_cvttps_epi32(
            _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(mix))), divisor));
        const __m256i hi = _mm256_cvttps_epi32(
            _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(mix, 1))), divisor));
        // Quotients are at most 255: a mix above 255 (w0 + w1) has wrapped, below 2^16 / (w0 + w1) < 255.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), bytes);
    }
    fit_frame_kernel::blend<1>(dst + i, a + i, b + i, w0, w1, n - i);
}
