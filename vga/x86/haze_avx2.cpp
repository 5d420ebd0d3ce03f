// AVX2 stretch of the haze correction: sixteen samples at a time, the quotient
// by a single-precision division, optionally followed by a table lookup.

#include <immintrin.h>

#include <cstring>

#include "vga/haze.h"
#include "vga/x86/x86_kernels.h"

// (v - low) x 255 is below 2^24 and so exact in a float, as is the divisor
// (1 to 255). The division rounds to nearest; a quotient whose fraction is not
// zero keeps at least 1 / 255 from the next integer, more than half the float
// spacing (2^-9) below 65536, so truncation gives the integer quotient. Larger
// quotients saturate to 65535 in the pack.
__attribute__((target("avx2"))) void haze_stretch_avx2(std::span<uint16_t> luma, HazeStretch stretch,
                                                       const uint16_t* table) {
    const size_t n = luma.size();
    uint16_t* const p = luma.data();
    const __m256i low = _mm256_set1_epi32(static_cast<int32_t>(stretch.low));
    const __m256 scale = _mm256_set1_ps(255.0f);
    const __m256 divisor = _mm256_set1_ps(static_cast<float>(stretch.divisor));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i lo_in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i hi_in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
        // max(v, low) - low: zero at and below the dark point.
        const __m256i lo_above = _mm256_sub_epi32(_mm256_max_epi32(_mm256_cvtepu16_epi32(lo_in), low), low);
        const __m256i hi_above = _mm256_sub_epi32(_mm256_max_epi32(_mm256_cvtepu16_epi32(hi_in), low), low);
        const __m256i lo_q =
            _mm256_cvttps_epi32(_mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(lo_above), scale), divisor));
        const __m256i hi_q =
            _mm256_cvttps_epi32(_mm256_div_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(hi_above), scale), divisor));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(lo_q, hi_q), 0xD8);
        if (table == nullptr) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), packed);
        } else {
            alignas(32) uint16_t v[16];
            _mm256_store_si256(reinterpret_cast<__m256i*>(v), packed);
            for (size_t k = 0; k < 16; ++k) p[i + k] = table[v[k]];
        }
    }
    if (i < n) haze_stretch_scalar(luma.subspan(i), stretch, table);
}

// The measure's counts of the ends, 32 samples a step: the unsigned order by
// the signed compare of samples and bounds with their top bits flipped, and a
// step with a sample at an end counted lane by lane from its mask.
__attribute__((target("avx2,bmi"))) void vga_haze_tails_avx2(std::span<const uint16_t> luma, uint32_t below,
                                                             uint32_t above, uint32_t* histogram) {
    const size_t n = luma.size();
    const uint16_t* const p = luma.data();
    const __m256i flip = _mm256_set1_epi16(INT16_MIN);
    const __m256i low_bound = _mm256_set1_epi16(static_cast<int16_t>(below ^ 0x8000U));
    const __m256i high_bound = _mm256_set1_epi16(static_cast<int16_t>(above ^ 0x8000U));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), flip);
        const __m256i b = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 16)), flip);
        const __m256i out_a = _mm256_or_si256(_mm256_cmpgt_epi16(low_bound, a), _mm256_cmpgt_epi16(a, high_bound));
        const __m256i out_b = _mm256_or_si256(_mm256_cmpgt_epi16(low_bound, b), _mm256_cmpgt_epi16(b, high_bound));
        // Two mask bits a lane; the byte pack keeps one per lane, in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(out_a, out_b), 0xD8);
        auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(packed));
        while (mask != 0) {
            ++histogram[p[i + static_cast<size_t>(__builtin_ctz(mask))]];
            mask &= mask - 1;
        }
    }
    vga_haze_tails_reference(luma.subspan(i), below, above, histogram);
}

// Every sample through a 65536-entry table, eight a step: the samples split
// from two 64-bit words (x86 is little-endian: the first sample is the low
// one) and the entries inserted into one vector, stored together, in the same
// instructions whatever the optimisation level.
__attribute__((target("avx2"))) void vga_map_samples_avx2(std::span<uint16_t> samples, const uint16_t* table) {
    const size_t n = samples.size();
    uint16_t* const p = samples.data();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t a = 0;
        uint64_t b = 0;
        std::memcpy(&a, p + i, sizeof a);
        std::memcpy(&b, p + i + 4, sizeof b);
        // Two chains of four inserts, joined: half the wait of one chain of eight.
        __m128i first = _mm_cvtsi32_si128(table[a & 0xFFFF]);
        __m128i second = _mm_cvtsi32_si128(table[b & 0xFFFF]);
        first = _mm_insert_epi16(first, table[(a >> 16) & 0xFFFF], 1);
        second = _mm_insert_epi16(second, table[(b >> 16) & 0xFFFF], 1);
        first = _mm_insert_epi16(first, table[(a >> 32) & 0xFFFF], 2);
        second = _mm_insert_epi16(second, table[(b >> 32) & 0xFFFF], 2);
        first = _mm_insert_epi16(first, table[a >> 48], 3);
        second = _mm_insert_epi16(second, table[b >> 48], 3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_unpacklo_epi64(first, second));
    }
    vga_map_samples_reference(samples.subspan(i), table);
}
