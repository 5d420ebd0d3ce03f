// AVX2 fill of the estimated gamma table: within a segment the anchor is the
// same for every entry, so four entries go through the series at a time.
// Segments narrower than four entries, and entries the estimate cannot
// decide, take the scalar piece.

#include <immintrin.h>

#include "vga/gamma_correct.h"
#include "vga/power_tables.h"
#include "vga/x86/x86_kernels.h"

__attribute__((target("avx2"))) void gamma_segments_avx2(std::span<uint16_t, 65536> table, const PowerLaw& law,
                                                         double exponent) {
    const __m256d relative = _mm256_set1_pd(kPowerEstimateError * 16.0);
    const __m128i top = _mm_set1_epi32(65535);
    for (uint32_t start = 1; start < 65536;) {
        const uint32_t shift = PowerLaw::shift(start);
        const uint32_t end = ((start >> shift) + 1) << shift;
        const uint32_t k = PowerLaw::index(start);
        const double anchor = PowerLaw::anchor(start);
        if (end - start < 4) {
            for (uint32_t i = start; i < end; ++i) table[i] = gamma_entry_estimated(law, k, anchor, i, exponent);
            start = end;
            continue;
        }
        const __m256d at = _mm256_set1_pd(law.at[k]);
        const __m256d inverse = _mm256_set1_pd(law.inverse[k]);
        __m256d offset = _mm256_setr_pd(start - anchor, start + 1 - anchor, start + 2 - anchor, start + 3 - anchor);
        for (uint32_t i = start; i < end; i += 4) {
            const __m256d d = _mm256_mul_pd(offset, inverse);
            offset = _mm256_add_pd(offset, _mm256_set1_pd(4.0));
            __m256d s = _mm256_set1_pd(law.b6);
            s = _mm256_add_pd(_mm256_set1_pd(law.b5), _mm256_mul_pd(d, s));
            s = _mm256_add_pd(_mm256_set1_pd(law.b4), _mm256_mul_pd(d, s));
            s = _mm256_add_pd(_mm256_set1_pd(law.b3), _mm256_mul_pd(d, s));
            s = _mm256_add_pd(_mm256_set1_pd(law.b2), _mm256_mul_pd(d, s));
            s = _mm256_add_pd(_mm256_set1_pd(law.b1), _mm256_mul_pd(d, s));
            s = _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(d, s));
            const __m256d estimate = _mm256_mul_pd(at, s);
            // The entry of a positive value below 2^31: truncated, held at 65535.
            const __m256d margin = _mm256_mul_pd(estimate, relative);
            const __m128i low = _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_sub_pd(estimate, margin)), top);
            const __m128i high = _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(estimate, margin)), top);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&table[i]), _mm_packus_epi32(low, low));
            const int undecided = ~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(low, high))) & 0xF;
            for (uint32_t lane = 0; undecided != 0 && lane < 4; ++lane) {
                if ((undecided >> lane) & 1)
                    table[i + lane] = gamma_entry_estimated(law, k, anchor, i + lane, exponent);
            }
        }
        start = end;
    }
}
