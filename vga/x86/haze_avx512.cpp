// AVX-512 counts of the haze measure's ends: 64 samples a step by unsigned
// compares into masks, a step with a sample at an end counted from its mask.

#include "vga/haze.h"
#include "vga/x86/avx512_intrinsics.h"
#include "vga/x86/x86_kernels.h"

__attribute__((target("avx512f,avx512bw,bmi"))) void vga_haze_tails_avx512(std::span<const uint16_t> luma,
                                                                           uint32_t below, uint32_t above,
                                                                           uint32_t* histogram) {
    const size_t n = luma.size();
    const uint16_t* const p = luma.data();
    const __m512i low_bound = _mm512_set1_epi16(static_cast<int16_t>(below));
    const __m512i high_bound = _mm512_set1_epi16(static_cast<int16_t>(above));
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i a = _mm512_loadu_si512(p + i);
        const __m512i b = _mm512_loadu_si512(p + i + 32);
        const __mmask32 out_a = _mm512_cmpgt_epu16_mask(a, high_bound) | _mm512_cmplt_epu16_mask(a, low_bound);
        const __mmask32 out_b = _mm512_cmpgt_epu16_mask(b, high_bound) | _mm512_cmplt_epu16_mask(b, low_bound);
        uint64_t mask = (uint64_t{out_b} << 32) | out_a;
        while (mask != 0) {
            ++histogram[p[i + static_cast<size_t>(__builtin_ctzll(mask))]];
            mask &= mask - 1;
        }
    }
    vga_haze_tails_reference(luma.subspan(i), below, above, histogram);
}

// The stretch of the haze correction 32 samples a step, as haze_stretch_avx2
// takes it sixteen: (v - low) x 255 and the divisor are exact in a float, and
// the truncated single-precision quotient is the integer one wherever it is
// below 65536 (haze_avx2.cpp gives the bound); larger ones saturate in the
// pack. The table, where there is one, is looked up sample by sample.
__attribute__((target("avx512f,avx512bw"))) void haze_stretch_avx512(std::span<uint16_t> luma, HazeStretch stretch,
                                                                     const uint16_t* table) {
    const size_t n = luma.size();
    uint16_t* const p = luma.data();
    const __m512i low = _mm512_set1_epi32(static_cast<int32_t>(stretch.low));
    const __m512 scale = _mm512_set1_ps(255.0f);
    const __m512 divisor = _mm512_set1_ps(static_cast<float>(stretch.divisor));
    // packus works within 128-bit lanes: quadwords 0, 2, 4, 6 hold the first
    // vector's samples in order, 1, 3, 5, 7 the second's.
    const __m512i order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i lo_in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i hi_in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 16));
        const __m512i lo_above = _mm512_sub_epi32(_mm512_max_epi32(_mm512_cvtepu16_epi32(lo_in), low), low);
        const __m512i hi_above = _mm512_sub_epi32(_mm512_max_epi32(_mm512_cvtepu16_epi32(hi_in), low), low);
        const __m512i lo_q =
            _mm512_cvttps_epi32(_mm512_div_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(lo_above), scale), divisor));
        const __m512i hi_q =
            _mm512_cvttps_epi32(_mm512_div_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(hi_above), scale), divisor));
        const __m512i packed = _mm512_permutexvar_epi64(order, _mm512_packus_epi32(lo_q, hi_q));
        if (table == nullptr) {
            _mm512_storeu_si512(p + i, packed);
        } else {
            alignas(64) uint16_t v[32];
            _mm512_store_si512(v, packed);
            for (size_t k = 0; k < 32; ++k) p[i + k] = table[v[k]];
        }
    }
    if (i < n) haze_stretch_scalar(luma.subspan(i), stretch, table);
}
