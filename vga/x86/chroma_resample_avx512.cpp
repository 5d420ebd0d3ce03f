// The chroma shrink and expand rows for CPUs with AVX-512. The shrink is the
// rows' template at 32 lanes; the expand forms its 9:3:3:1 blends by
// multiply-adds of sample pairs, 32 groups a step. Each function is built for
// AVX-512 on its own.

#include "vga/x86/avx512_intrinsics.h"

#include "vga/chroma_resample_kernel.h"
#include "vga/expand_chroma.h"
#include "vga/shrink_chroma.h"
#include "vga/x86/x86_kernels.h"

namespace {

// Two 16-bit weights as one 32-bit lane, the first in the low half.
constexpr int32_t weights(int32_t first, int32_t second) { return second << 16 | first; }

// The blend wa a + wb b + wc c + wd d + 15 of the groups whose (a, b) and
// (c, d) are the 32-bit lanes of `ab` and `cd`, each sample taken less 32768
// (so that it is a signed 16-bit value) and the 16 x 32768 put back: below
// 2^20, and exact.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m512i blend(
    __m512i ab, __m512i cd, int32_t ab_weights, int32_t cd_weights) {
    const __m512i first = _mm512_madd_epi16(ab, _mm512_set1_epi32(ab_weights));
    const __m512i second = _mm512_madd_epi16(cd, _mm512_set1_epi32(cd_weights));
    return _mm512_srli_epi32(_mm512_add_epi32(_mm512_add_epi32(first, second), _mm512_set1_epi32(16 * 32768 + 15)), 4);
}

// Output words of the 16 groups of one parity in one row: left | right << 16.
struct GroupRows {
    __m512i top, bottom;
};

[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline GroupRows groups(
    const uint16_t* row, const uint16_t* next) {
    const __m512i flip = _mm512_set1_epi32(static_cast<int32_t>(0x80008000U));
    const __m512i ab = _mm512_xor_si512(_mm512_loadu_si512(row), flip);
    const __m512i cd = _mm512_xor_si512(_mm512_loadu_si512(next), flip);
    const __m512i top_left = blend(ab, cd, weights(9, 3), weights(3, 1));
    const __m512i top_right = blend(ab, cd, weights(3, 9), weights(1, 3));
    const __m512i bottom_left = blend(ab, cd, weights(3, 1), weights(9, 3));
    const __m512i bottom_right = blend(ab, cd, weights(1, 3), weights(3, 9));
    return {_mm512_or_si512(top_left, _mm512_slli_epi32(top_right, 16)),
            _mm512_or_si512(bottom_left, _mm512_slli_epi32(bottom_right, 16))};
}

// Groups j to j + 31: groups j + 2i read their pair (a, b) as the 32-bit lane
// i from row + j, groups j + 2i + 1 from row + j + 1; the permutes put the two
// parities' words back in group order.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline void expand_step(
    const uint16_t* row, const uint16_t* next, uint16_t* top, uint16_t* bottom, size_t j) {
    const __m512i low_half = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    const __m512i high_half = _mm512_set_epi32(31, 15, 30, 14, 29, 13, 28, 12, 27, 11, 26, 10, 25, 9, 24, 8);
    const GroupRows even = groups(row + j, next + j);
    const GroupRows odd = groups(row + j + 1, next + j + 1);
    _mm512_storeu_si512(top + 2 * j, _mm512_permutex2var_epi32(even.top, low_half, odd.top));
    _mm512_storeu_si512(top + 2 * j + 32, _mm512_permutex2var_epi32(even.top, high_half, odd.top));
    _mm512_storeu_si512(bottom + 2 * j, _mm512_permutex2var_epi32(even.bottom, low_half, odd.bottom));
    _mm512_storeu_si512(bottom + 2 * j + 32, _mm512_permutex2var_epi32(even.bottom, high_half, odd.bottom));
}

}  // namespace

__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) void vga_shrink_chroma_row_avx512(
    const uint16_t* up, const uint16_t* row0, const uint16_t* row1, const uint16_t* row2, uint16_t* out, size_t first,
    size_t last) {
    chroma_resample_kernel::shrink_inner<32>(up, row0, row1, row2, out, first, last);
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) void vga_expand_chroma_row_avx512(
    const uint16_t* row, const uint16_t* next, uint16_t* top, uint16_t* bottom, size_t count) {
    if (count < 32) {
        vga_expand_chroma_row_avx2(row, next, top, bottom, count);
        return;
    }
    // The last step ends at the row's end, over groups already written: the
    // same values again.
    for (size_t j = 0; j + 32 <= count; j += 32) expand_step(row, next, top, bottom, j);
    if (count % 32 != 0) expand_step(row, next, top, bottom, count - 32);
}
