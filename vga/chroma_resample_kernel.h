// Row kernels of the chroma shrink and expand for the columns away from the
// plane's edges, where every tap is the plain one; L outputs at a time in the
// compiler's vector types. Instantiated for the baseline and for AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/lanes.h"

namespace chroma_resample_kernel {

// Half-size outputs first..last-1 of one row, from the four full-size rows of
// the window; the callers keep every output whose taps reach an edge out of the
// range, so first >= 1 and sample 2 last + 1 lies inside the row. Sample pairs
// are read as 32-bit words.
template <size_t L>
[[gnu::always_inline]] inline void shrink_inner(const uint16_t* __restrict up, const uint16_t* __restrict row0,
                                                const uint16_t* __restrict row1, const uint16_t* __restrict row2,
                                                uint16_t* __restrict out, size_t first, size_t last) {
    using U32 = Lanes<uint32_t, L>;
    size_t j = first;
    // Where the range holds a whole vector, the last one ends at its end, over
    // outputs already written: the same values again.
    const bool vectors = last - first >= L;
    for (; vectors && j < last; j += L) {
        if (j + L > last) j = last - L;
        const size_t c0 = 2 * j;
        U32 u, a, a_before, a_after, b, b_before, b_after, d;
        load_lanes(u, up + c0);
        load_lanes(a, row0 + c0);
        load_lanes(a_before, row0 + c0 - 2);
        load_lanes(a_after, row0 + c0 + 2);
        load_lanes(b, row1 + c0);
        load_lanes(b_before, row1 + c0 - 2);
        load_lanes(b_after, row1 + c0 + 2);
        load_lanes(d, row2 + c0);
        constexpr uint32_t k0 = kFirstOfPair, k1 = kSecondOfPair;
        const U32 inner = ((a >> k0) & 0xFFFFU) + ((a >> k1) & 0xFFFFU) + ((b >> k0) & 0xFFFFU) + ((b >> k1) & 0xFFFFU);
        const U32 ring = ((u >> k0) & 0xFFFFU) + ((u >> k1) & 0xFFFFU) + ((a_before >> k1) & 0xFFFFU) +
                         ((a_after >> k0) & 0xFFFFU) + ((b_before >> k1) & 0xFFFFU) + ((b_after >> k0) & 0xFFFFU) +
                         ((d >> k0) & 0xFFFFU) + ((d >> k1) & 0xFFFFU);
        store_lanes(out + j, __builtin_convertvector((4 * inner + 2 * ring + 31) >> 5, Lanes<uint16_t, L>));
    }
    for (; j < last; ++j) {
        const size_t c0 = 2 * j;
        const uint32_t inner = uint32_t{row0[c0]} + row0[c0 + 1] + row1[c0] + row1[c0 + 1];
        const uint32_t ring = uint32_t{up[c0]} + up[c0 + 1] + row0[c0 - 1] + row0[c0 + 2] + row1[c0 - 1] +
                              row1[c0 + 2] + row2[c0] + row2[c0 + 1];
        out[j] = static_cast<uint16_t>((4 * inner + 2 * ring + 31) >> 5);
    }
}

// The 2x2 output groups of half-size columns 0..count-1, each with its right
// neighbour inside the row. Each output row's two samples of a group are
// stored as one 32-bit word.
template <size_t L>
[[gnu::always_inline]] inline void expand_inner(const uint16_t* __restrict row, const uint16_t* __restrict next,
                                                uint16_t* __restrict top, uint16_t* __restrict bottom, size_t count) {
    using U16 = Lanes<uint16_t, L>;
    using U32 = Lanes<uint32_t, L>;
    size_t j = 0;
    for (; j + L <= count; j += L) {
        U16 a16, b16, c16, d16;
        load_lanes(a16, row + j);
        load_lanes(b16, row + j + 1);
        load_lanes(c16, next + j);
        load_lanes(d16, next + j + 1);
        const U32 a = __builtin_convertvector(a16, U32);
        const U32 b = __builtin_convertvector(b16, U32);
        const U32 c = __builtin_convertvector(c16, U32);
        const U32 d = __builtin_convertvector(d16, U32);
        const U32 top_left = (9 * a + 3 * b + 3 * c + d + 15) >> 4;
        const U32 top_right = (3 * a + 9 * b + c + 3 * d + 15) >> 4;
        const U32 bottom_left = (3 * a + b + 9 * c + 3 * d + 15) >> 4;
        const U32 bottom_right = (a + 3 * b + 3 * c + 9 * d + 15) >> 4;
        store_lanes(top + 2 * j, U32{(top_left << kFirstOfPair) | (top_right << kSecondOfPair)});
        store_lanes(bottom + 2 * j, U32{(bottom_left << kFirstOfPair) | (bottom_right << kSecondOfPair)});
    }
    for (; j < count; ++j) {
        const uint32_t a = row[j];
        const uint32_t b = row[j + 1];
        const uint32_t c = next[j];
        const uint32_t d = next[j + 1];
        top[2 * j] = static_cast<uint16_t>((9 * a + 3 * b + 3 * c + d + 15) >> 4);
        top[2 * j + 1] = static_cast<uint16_t>((3 * a + 9 * b + c + 3 * d + 15) >> 4);
        bottom[2 * j] = static_cast<uint16_t>((3 * a + b + 9 * c + 3 * d + 15) >> 4);
        bottom[2 * j + 1] = static_cast<uint16_t>((a + 3 * b + 3 * c + 9 * d + 15) >> 4);
    }
}

}  // namespace chroma_resample_kernel
