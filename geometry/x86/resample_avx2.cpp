// The resample's blend loops for CPUs with AVX2, built only on x86-64: each
// byte's product is formed and truncated in its own double lane, eight bytes a
// step; the sums lie between two bytes, so the packs never saturate.

#include <immintrin.h>

#include "geometry/x86/x86_kernels.h"

namespace {

// trunc(d x f) for eight 32-bit d, four double lanes at a time.
__attribute__((target("avx2"))) __m256i truncated_products(__m256i d, __m256d f_lo, __m256d f_hi) {
    const __m128i lo = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(d)), f_lo));
    const __m128i hi = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(d, 1)), f_hi));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Eight 32-bit lanes to eight 16-bit ones.
__attribute__((target("avx2"))) __m128i to_words(__m256i v) {
    return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

}  // namespace

__attribute__((target("avx2"))) void resample_across_avx2(const int16_t* p0, const int16_t* d, const double* fx,
                                                          int16_t* out, size_t bytes) {
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        const __m256i p = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + i)));
        const __m256i diff = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)));
        const __m256i moved = truncated_products(diff, _mm256_loadu_pd(fx + i), _mm256_loadu_pd(fx + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), to_words(_mm256_add_epi32(p, moved)));
    }
    for (; i < bytes; ++i) out[i] = static_cast<int16_t>(p0[i] + static_cast<int32_t>(d[i] * fx[i]));
}

__attribute__((target("avx2"))) void resample_down_avx2(const int16_t* top, const int16_t* bottom, double fy,
                                                        uint8_t* dst, size_t bytes) {
    const __m256d f = _mm256_set1_pd(fy);
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        const __m256i t = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i)));
        const __m256i b = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i)));
        const __m128i words = to_words(_mm256_add_epi32(t, truncated_products(_mm256_sub_epi32(b, t), f, f)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(words, words));
    }
    for (; i < bytes; ++i) {
        dst[i] = static_cast<uint8_t>(top[i] + static_cast<int32_t>((bottom[i] - top[i]) * fy));
    }
}
