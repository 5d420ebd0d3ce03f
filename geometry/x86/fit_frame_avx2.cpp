// The fit's horizontal pass for CPUs with AVX2, built only on x86-64: one byte
// shuffle gathers each block's source bytes, 16-bit lanes blend them, and a
// multiply-high divides by 127 (exact for every blend up to 127 x 255).

#include <immintrin.h>

#include "geometry/fit_frame_kernel.h"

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

__attribute__((target("avx2"))) void fit_blend_avx2(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint8_t w0,
                                                    uint8_t w1, size_t n) {
    fit_frame_kernel::blend(dst, a, b, w0, w1, n);
}
