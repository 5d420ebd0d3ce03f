// Row kernels of the chroma shrink and expand for the columns away from the
// plane's edges, where every tap is the plain one; written without branches so
// the compiler fills the lanes. Instantiated for the baseline and for AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

namespace chroma_resample_kernel {

// Half-size outputs first..last-1 of one row, from the four full-size rows of
// the window; the callers keep every output whose taps reach an edge out of the range.
[[gnu::always_inline]] inline void shrink_inner(const uint16_t* __restrict up, const uint16_t* __restrict row0,
                                                const uint16_t* __restrict row1, const uint16_t* __restrict row2,
                                                uint16_t* __restrict out, size_t first, size_t last) {
    for (size_t j = first; j < last; ++j) {
        const size_t c0 = 2 * j;
        const uint32_t inner = uint32_t{row0[c0]} + row0[c0 + 1] + row1[c0] + row1[c0 + 1];
        const uint32_t ring = uint32_t{up[c0]} + up[c0 + 1] + row0[c0 - 1] + row0[c0 + 2] + row1[c0 - 1] +
                              row1[c0 + 2] + row2[c0] + row2[c0 + 1];
        out[j] = static_cast<uint16_t>((4 * inner + 2 * ring + 31) >> 5);
    }
}

// The 2x2 output groups of half-size columns 0..count-1, each with its right neighbour inside the row.
[[gnu::always_inline]] inline void expand_inner(const uint16_t* __restrict row, const uint16_t* __restrict next,
                                                uint16_t* __restrict top, uint16_t* __restrict bottom, size_t count) {
    for (size_t j = 0; j < count; ++j) {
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
