// The defect pass's candidate flags for CPUs with AVX-512, 64 sites at a time,
// as fix_defects_kernel.h's template walks them; in intrinsics, since the
// compiler's byte vectors of 64 lanes compare slowly. Built only on x86-64.

#include "vga/x86/avx512_intrinsics.h"

#include "vga/fix_defects_kernel.h"
#include "vga/x86/x86_kernels.h"

namespace {

[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m512i load(
    const uint8_t* p) {
    return _mm512_loadu_si512(p);
}

}  // namespace

__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) size_t vga_fix_defects_flags_avx512(
    const uint8_t* row, size_t up, size_t first, size_t last, uint8_t threshold, uint8_t dark_threshold,
    uint8_t* flags) {
    constexpr size_t kLanes = 64;
    // A range too short for one step still holds AVX2's.
    if (last - first < kLanes)
        return vga_fix_defects_flags_avx2(row, up, first, last, threshold, dark_threshold, flags);
    const __m512i bright_by = _mm512_set1_epi8(static_cast<char>(threshold));
    const __m512i dark_by = _mm512_set1_epi8(static_cast<char>(dark_threshold));
    const __m512i bright_flag = _mm512_set1_epi8(fix_defects_kernel::kFlagBright);
    const __m512i dark_flag = _mm512_set1_epi8(fix_defects_kernel::kFlagDark);
    size_t x = first;
    for (size_t next = first; next < last && last - first >= kLanes; next += kLanes) {
        // The last vector of the range ends at its end, over sites already
        // flagged the same way: the frame has not changed since.
        x = next + kLanes <= last ? next : last - kLanes;
        const uint8_t* p = row + x;
        const __m512i c = load(p);
        const __m512i nw = load(p - up - 2), n = load(p - up), ne = load(p - up + 2);
        const __m512i w = load(p - 2), e = load(p + 2);
        const __m512i sw = load(p + up - 2), s = load(p + up), se = load(p + up + 2);
        const __m512i hi = _mm512_max_epu8(_mm512_max_epu8(_mm512_max_epu8(nw, ne), _mm512_max_epu8(sw, se)),
                                           _mm512_max_epu8(_mm512_max_epu8(n, w), _mm512_max_epu8(e, s)));
        const __m512i lo = _mm512_min_epu8(_mm512_min_epu8(_mm512_min_epu8(nw, ne), _mm512_min_epu8(sw, se)),
                                           _mm512_min_epu8(_mm512_min_epu8(n, w), _mm512_min_epu8(e, s)));
        // c - t >= hi and c + 6 <= lo, without leaving the byte range.
        const __mmask64 bright =
            _mm512_cmpge_epu8_mask(c, hi) & _mm512_cmpge_epu8_mask(_mm512_sub_epi8(c, hi), bright_by);
        const __mmask64 dark = _mm512_cmpge_epu8_mask(lo, c) & _mm512_cmpge_epu8_mask(_mm512_sub_epi8(lo, c), dark_by);
        const __m512i flag =
            _mm512_or_si512(_mm512_maskz_mov_epi8(bright, bright_flag), _mm512_maskz_mov_epi8(dark, dark_flag));
        _mm512_storeu_si512(flags + (x - first), flag);
        x += kLanes;
    }
    return x;
}
