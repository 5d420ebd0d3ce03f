// PNG's Paeth filter for CPUs with AVX2, 32 bytes a step in byte lanes: the
// predictor's three distances are taken as bytes, the third saturated, which
// keeps every comparison it takes part in.

#include <immintrin.h>

#include "formats/png_filter.h"
#include "formats/x86/x86_kernels.h"

namespace {

// With pa = |b - c| and pb = |a - c|, the third distance |a + b - 2c| is
// pa + pb where b - c and a - c have the same sign and |pa - pb| where they do
// not (a zero difference fits either). Where pa + pb passes 255 it is above
// both pa and pb, as the saturated 255 is not below them: the comparisons
// pa <= pc and pb <= pc come out as they would in full.
__attribute__((target("avx2"))) inline __m256i paeth_predict(__m256i a, __m256i b, __m256i c) {
    const __m256i min_bc = _mm256_min_epu8(b, c), min_ac = _mm256_min_epu8(a, c);
    const __m256i pa = _mm256_sub_epi8(_mm256_max_epu8(b, c), min_bc);
    const __m256i pb = _mm256_sub_epi8(_mm256_max_epu8(a, c), min_ac);
    // b <= c and a <= c; where they differ the signs do.
    const __m256i b_low = _mm256_cmpeq_epi8(min_bc, b), a_low = _mm256_cmpeq_epi8(min_ac, a);
    const __m256i min_ab = _mm256_min_epu8(pa, pb);
    const __m256i apart = _mm256_sub_epi8(_mm256_max_epu8(pa, pb), min_ab);
    const __m256i pc = _mm256_blendv_epi8(_mm256_adds_epu8(pa, pb), apart, _mm256_xor_si256(b_low, a_low));
    const __m256i take_a =
        _mm256_and_si256(_mm256_cmpeq_epi8(min_ab, pa), _mm256_cmpeq_epi8(_mm256_min_epu8(pa, pc), pa));
    const __m256i take_b = _mm256_cmpeq_epi8(_mm256_min_epu8(pb, pc), pb);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, take_b), a, take_a);
}

__attribute__((target("avx2"))) inline __m256i load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The 32 bytes from i on.
__attribute__((target("avx2"))) inline void paeth_step(uint8_t* dst, const uint8_t* row, const uint8_t* above,
                                                       size_t i) {
    const __m256i predicted = paeth_predict(load(row + i - 3), load(above + i), load(above + i - 3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_sub_epi8(load(row + i), predicted));
}

}  // namespace

__attribute__((target("avx2"))) void paeth_row_avx2(uint8_t* dst, const uint8_t* row, const uint8_t* above, size_t n) {
    if (n < 3 + 32) {
        formats::paeth_row_lanes(dst, row, above, n);
        return;
    }
    formats::paeth_row_reference(dst, row, above, 3);
    size_t i = 3;
    for (; i + 32 <= n; i += 32) paeth_step(dst, row, above, i);
    // The last step ends at the row's end, over bytes already written: each
    // comes from the unfiltered rows alone, so it is written the same again.
    if (i < n) paeth_step(dst, row, above, n - 32);
}
