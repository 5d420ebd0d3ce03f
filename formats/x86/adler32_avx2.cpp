// Adler-32 for CPUs with AVX2, 32 bytes a step: the bytes' sum by sums of
// absolute differences from zero, their weighted sum (32 for the first byte
// down to 1 for the last) by multiply-adds, reduced once per 5536 bytes.

#include <immintrin.h>

#include <algorithm>

#include "formats/deflate.h"
#include "formats/x86/x86_kernels.h"

namespace {

constexpr uint64_t kModulus = 65521;
// The most 32-byte steps before a reduction: the 32-bit lanes' sums stay
// below 2^32 (5552 bytes is the bound of the scalar sums, taken down to whole steps).
constexpr size_t kStepsPerReduction = 5552 / 32;

__attribute__((target("avx2"))) inline uint64_t sum_lanes64(__m256i v) {
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(half)) + static_cast<uint64_t>(_mm_extract_epi64(half, 1));
}

__attribute__((target("avx2"))) inline uint64_t sum_lanes32(__m256i v) {
    return sum_lanes64(_mm256_add_epi64(_mm256_and_si256(v, _mm256_set1_epi64x(0xFFFFFFFF)), _mm256_srli_epi64(v, 32)));
}

}  // namespace

__attribute__((target("avx2"))) uint32_t adler32_avx2(uint32_t adler, std::span<const uint8_t> data) {
    uint64_t a = adler & 0xFFFF, b = adler >> 16;
    const uint8_t* p = data.data();
    size_t n = data.size();
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                             13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1), zero = _mm256_setzero_si256();
    while (n >= 32) {
        const size_t steps = std::min(n / 32, kStepsPerReduction);
        // Over a step of 32 bytes b gains 32 times a before it and each byte
        // times its weight: `before` sums a's growth over the earlier steps.
        __m256i sums = zero, before = zero, weighted = zero;
        for (size_t s = 0; s < steps; ++s, p += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            before = _mm256_add_epi64(before, sums);
            sums = _mm256_add_epi64(sums, _mm256_sad_epu8(x, zero));
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(x, weights), ones));
        }
        b = (b + 32 * (steps * a + sum_lanes64(before)) + sum_lanes32(weighted)) % kModulus;
        a = (a + sum_lanes64(sums)) % kModulus;
        n -= 32 * steps;
    }
    for (; n > 0; --n, ++p) {
        a += *p;
        b += a;
    }
    return static_cast<uint32_t>(b % kModulus << 16 | a % kModulus);
}
