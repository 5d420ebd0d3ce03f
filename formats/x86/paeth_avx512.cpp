// PNG's Paeth filter for CPUs with AVX-512 (BW), 64 bytes a step in byte lanes,
// the choices as masks; the distances as in the AVX2 form (paeth_avx2.cpp).

#include "vga/x86/avx512_intrinsics.h"

#include "formats/png_filter.h"
#include "formats/x86/x86_kernels.h"

namespace {

__attribute__((target("avx512f,avx512bw,avx512vl"))) inline __m512i paeth_predict(__m512i a, __m512i b, __m512i c) {
    const __m512i pa = _mm512_sub_epi8(_mm512_max_epu8(b, c), _mm512_min_epu8(b, c));
    const __m512i pb = _mm512_sub_epi8(_mm512_max_epu8(a, c), _mm512_min_epu8(a, c));
    // Where b - c and a - c differ in sign the third distance is |pa - pb|, else pa + pb, saturated.
    const __mmask64 apart = _mm512_cmplt_epu8_mask(b, c) ^ _mm512_cmplt_epu8_mask(a, c);
    const __m512i pc = _mm512_mask_blend_epi8(apart, _mm512_adds_epu8(pa, pb),
                                              _mm512_sub_epi8(_mm512_max_epu8(pa, pb), _mm512_min_epu8(pa, pb)));
    const __mmask64 take_a = _mm512_cmple_epu8_mask(pa, pb) & _mm512_cmple_epu8_mask(pa, pc);
    const __mmask64 take_b = _mm512_cmple_epu8_mask(pb, pc);
    return _mm512_mask_blend_epi8(take_a, _mm512_mask_blend_epi8(take_b, c, b), a);
}

}  // namespace

__attribute__((target("avx512f,avx512bw,avx512vl"))) void paeth_row_avx512(uint8_t* dst, const uint8_t* row,
                                                                           const uint8_t* above, size_t n) {
    const size_t head = n < 3 ? n : 3;
    formats::paeth_row_reference(dst, row, above, head);
    // Full steps, then the rest under a mask: the masked loads read no byte past the row.
    for (size_t i = head; i < n; i += 64) {
        const __mmask64 lanes = n - i >= 64 ? ~__mmask64{0} : (__mmask64{1} << (n - i)) - 1;
        const __m512i a = _mm512_maskz_loadu_epi8(lanes, row + i - 3);
        const __m512i b = _mm512_maskz_loadu_epi8(lanes, above + i);
        const __m512i c = _mm512_maskz_loadu_epi8(lanes, above + i - 3);
        const __m512i x = _mm512_maskz_loadu_epi8(lanes, row + i);
        _mm512_mask_storeu_epi8(dst + i, lanes, _mm512_sub_epi8(x, paeth_predict(a, b, c)));
    }
}
