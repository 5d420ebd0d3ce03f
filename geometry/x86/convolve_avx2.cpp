// The convolution's fast rows for CPUs with AVX2, built only on x86-64; only
// these functions are compiled for AVX2, and the kernel table gives them to
// the filter on CPUs that run them.
// The taps and the finish are written with intrinsics, so they are the same
// vector code at every optimisation level.

#include <immintrin.h>

#include "geometry/convolve_kernel.h"
#include "geometry/x86/x86_kernels.h"

namespace {

// sum[i] += weight x src[i] over 16-bit lanes, which wrap as the 16-bit sums are stored.
[[gnu::noinline]] __attribute__((target("avx2"))) void add16(int16_t* __restrict sum, const uint8_t* __restrict src,
                                                             int16_t weight, size_t n) {
    const __m256i factor = _mm256_set1_epi16(weight);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i bytes = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        __m256i* at = reinterpret_cast<__m256i*>(sum + i);
        _mm256_storeu_si256(at, _mm256_add_epi16(_mm256_loadu_si256(at), _mm256_mullo_epi16(bytes, factor)));
    }
    for (; i < n; ++i) sum[i] = static_cast<int16_t>(sum[i] + static_cast<int16_t>(src[i]) * weight);
}

[[gnu::noinline]] __attribute__((target("avx2"))) void add32(int32_t* __restrict sum, const uint8_t* __restrict src,
                                                             int16_t weight, size_t n) {
    const __m256i factor = _mm256_set1_epi32(weight);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i bytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)));
        __m256i* at = reinterpret_cast<__m256i*>(sum + i);
        _mm256_storeu_si256(at, _mm256_add_epi32(_mm256_loadu_si256(at), _mm256_mullo_epi32(bytes, factor)));
    }
    for (; i < n; ++i) sum[i] += int32_t{static_cast<int16_t>(src[i])} * weight;
}

// Eight quotients (already truncated) to bytes: biased, clamped to 0..255, kept
// where the change from the old byte passes the threshold, else the old byte.
__attribute__((target("avx2"))) __m256i keep_or_old(__m256i quotient, __m256i old, __m256i bias, __m256i limit,
                                                    bool keep_small) {
    const __m256i value = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(quotient, bias), _mm256_setzero_si256()),
                                           _mm256_set1_epi32(255));
    const __m256i change = _mm256_abs_epi32(_mm256_sub_epi32(value, old));
    // keep_small: change <= limit, that is not change > limit; otherwise change >= limit, not limit > change.
    const __m256i refused = keep_small ? _mm256_cmpgt_epi32(change, limit) : _mm256_cmpgt_epi32(limit, change);
    return _mm256_blendv_epi8(value, old, refused);
}

// The low bytes of eight 32-bit lanes holding 0..255, stored.
__attribute__((target("avx2"))) void store8(uint8_t* out, __m256i v) {
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

__attribute__((target("avx2"))) void finish16(const int16_t* sum, const uint8_t* before, uint8_t* out, size_t n,
                                              float divisor, int32_t bias, int32_t limit, bool keep_small) {
    const __m256 d = _mm256_set1_ps(divisor);
    const __m256i b = _mm256_set1_epi32(bias), l = _mm256_set1_epi32(limit);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i)));
        const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(s), d));
        const __m256i old = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(before + i)));
        store8(out + i, keep_or_old(q, old, b, l, keep_small));
    }
    convolve_kernel::finish_chunk<int16_t, float, 1>(sum + i, before + i, out + i, n - i, divisor, bias, limit,
                                                     keep_small);
}

__attribute__((target("avx2"))) void finish32(const int32_t* sum, const uint8_t* before, uint8_t* out, size_t n,
                                              double divisor, int32_t bias, int32_t limit, bool keep_small) {
    const __m256d d = _mm256_set1_pd(divisor);
    const __m256i b = _mm256_set1_epi32(bias), l = _mm256_set1_epi32(limit);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i q0 = _mm256_cvttpd_epi32(
            _mm256_div_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i))), d));
        const __m128i q1 = _mm256_cvttpd_epi32(
            _mm256_div_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i + 4))), d));
        const __m256i q = _mm256_inserti128_si256(_mm256_castsi128_si256(q0), q1, 1);
        const __m256i old = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(before + i)));
        store8(out + i, keep_or_old(q, old, b, l, keep_small));
    }
    convolve_kernel::finish_chunk<int32_t, double, 1>(sum + i, before + i, out + i, n - i, divisor, bias, limit,
                                                      keep_small);
}

}  // namespace

__attribute__((target("avx2"))) void convolve_row16_avx2(const convolve_kernel::Row& job,
                                                         std::span<const int32_t> offsets,
                                                         std::span<const int16_t> weights) {
    convolve_kernel::filter_row<int16_t, float, add16, finish16>(job, offsets, weights);
}

__attribute__((target("avx2"))) void convolve_row32_avx2(const convolve_kernel::Row& job,
                                                         std::span<const int32_t> offsets,
                                                         std::span<const int16_t> weights) {
    convolve_kernel::filter_row<int32_t, double, add32, finish32>(job, offsets, weights);
}
