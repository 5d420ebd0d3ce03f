// AVX-512 VBMI lookups of 8-bit codes through 256-entry 16-bit tables: the
// expansion with its site sums, and white balance's sites rewritten from their
// codes. 64 codes a step, each table held as its low and its high bytes.

#include "vga/x86/avx512_intrinsics.h"

#include <array>
#include <cstddef>

#include "vga/expand_raw.h"
#include "vga/white_balance.h"
#include "vga/x86/x86_kernels.h"

namespace {

// A table's low bytes and high bytes, 128 entries a register pair.
struct ByteTables {
    __m512i low[4];
    __m512i high[4];
};

// Byte 2i of a register pair, for i = 0..63; one more gives byte 2i + 1.
constexpr std::array<uint8_t, 64> kEvenBytes = [] {
    std::array<uint8_t, 64> index{};
    for (size_t i = 0; i < index.size(); ++i) index[i] = static_cast<uint8_t>(2 * i);
    return index;
}();

__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi"))) ByteTables split_table(const uint16_t* table) {
    const __m512i even = _mm512_loadu_si512(kEvenBytes.data());
    const __m512i odd = _mm512_add_epi8(even, _mm512_set1_epi8(1));
    ByteTables t;
    for (size_t k = 0; k < 4; ++k) {
        const __m512i a = _mm512_loadu_si512(table + 64 * k);
        const __m512i b = _mm512_loadu_si512(table + 64 * k + 32);
        t.low[k] = _mm512_permutex2var_epi8(a, even, b);
        t.high[k] = _mm512_permutex2var_epi8(a, odd, b);
    }
    return t;
}

// The entries of 64 codes, low bytes and high bytes, by two 128-byte permutes
// each and the code's top bit choosing between them.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi"))) void look_up(const ByteTables& t,
                                                                                      __m512i codes, __m512i& low,
                                                                                      __m512i& high) {
    const __mmask64 upper = _mm512_movepi8_mask(codes);
    low = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(t.low[0], codes, t.low[1]),
                                 _mm512_permutex2var_epi8(t.low[2], codes, t.low[3]));
    high = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(t.high[0], codes, t.high[1]),
                                  _mm512_permutex2var_epi8(t.high[2], codes, t.high[3]));
}

// 64 codes with their 8-byte groups reordered 0, 4, 1, 5, 2, 6, 3, 7, so that
// the in-lane byte interleave of low and high gives codes 0..31, then 32..63.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi"))) __m512i load_codes(const uint8_t* in) {
    return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7), _mm512_loadu_si512(in));
}

}  // namespace

__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi"))) void vga_expand_row_summed_avx512vbmi(
    const uint8_t* in, uint16_t* out, size_t w, uint64_t& even, uint64_t& odd) {
    const ByteTables t = split_table(vga_expanded_samples.data());
    const __m512i even_bytes = _mm512_set1_epi16(0x00FF);
    const __m512i zero = _mm512_setzero_si512();
    __m512i even_sums = zero, odd_sums = zero;
    // Only whole pairs are summed: the steps stop before an odd row's last sample.
    const size_t paired = w - w % 2;
    size_t i = 0;
    for (; i + 64 <= paired; i += 64) {
        __m512i low, high;
        look_up(t, load_codes(in + i), low, high);
        _mm512_storeu_si512(out + i, _mm512_unpacklo_epi8(low, high));
        _mm512_storeu_si512(out + i + 32, _mm512_unpackhi_epi8(low, high));
        // The reorder keeps each code's place within its 8-byte group, so its parity.
        even_sums = _mm512_add_epi64(even_sums, _mm512_sad_epu8(_mm512_and_si512(high, even_bytes), zero));
        odd_sums = _mm512_add_epi64(odd_sums, _mm512_sad_epu8(_mm512_srli_epi16(high, 8), zero));
    }
    even += static_cast<uint64_t>(_mm512_reduce_add_epi64(even_sums));
    odd += static_cast<uint64_t>(_mm512_reduce_add_epi64(odd_sums));
    if (i < w) vga_expand_row_summed_reference(in + i, out + i, w - i, even, odd);
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi"))) void vga_balance_sites_avx512vbmi(
    const uint8_t* in, uint16_t* out, size_t pairs, const uint16_t* table) {
    const ByteTables t = split_table(table);
    constexpr __mmask32 kEvenWords = 0x55555555U;
    const __m512i group_order = _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7);
    // A step reads 64 codes and writes the 32 even sites among them. The last
    // step, of 32 pairs or fewer, reads its codes by a masked load that stops
    // before the row's last odd site (which may lie past the frame) and writes
    // only its pairs' even sites.
    for (size_t q = 0; q < pairs; q += 32) {
        const size_t left = pairs - q;
        __m512i codes;
        __mmask64 words = ~__mmask64{0};
        if (left > 32) {
            codes = load_codes(in + 2 * q);
        } else {
            const __mmask64 needed = (__mmask64{1} << (2 * left - 1)) - 1;
            codes = _mm512_permutexvar_epi64(group_order, _mm512_maskz_loadu_epi8(needed, in + 2 * q));
            if (left < 32) words = (__mmask64{1} << (2 * left)) - 1;
        }
        __m512i low, high;
        look_up(t, codes, low, high);
        _mm512_mask_storeu_epi16(out + 2 * q, kEvenWords & static_cast<__mmask32>(words),
                                 _mm512_unpacklo_epi8(low, high));
        _mm512_mask_storeu_epi16(out + 2 * q + 32, kEvenWords & static_cast<__mmask32>(words >> 32),
                                 _mm512_unpackhi_epi8(low, high));
    }
}
