// The luma sharpening row, written without branches so the compiler keeps every
// lane busy; instantiated for the baseline and for AVX2 by the stage's kernels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sharpen_luma_kernel {

// Samples whose detail is smaller than this are left as they are.
constexpr int32_t kDetailThreshold = 4;

// Same sums as the readable row, formed from column sums of the three rows
// (integers, so the grouping cannot change them), a chunk of columns at a time.
// A sample the guard holds back is written with the value it has: the middle
// row of the ring is its unmodified copy.
[[gnu::always_inline]] inline void sharpen_row(const uint16_t* __restrict above, const uint16_t* __restrict middle,
                                               const uint16_t* __restrict below, uint16_t* __restrict out,
                                               uint32_t width) {
    constexpr size_t kChunk = 256;
    for (size_t first = 0; first < width; first += kChunk) {
        const size_t n = width - first < kChunk ? width - first : kChunk;
        uint32_t column[kChunk + 2];
        for (size_t j = 0; j < n + 2; ++j) {
            column[j] = uint32_t{above[first + j]} + middle[first + j] + below[first + j];
        }
        const uint16_t* centre_row = middle + first + 1;
        uint16_t* dst = out + first;
        for (size_t j = 0; j < n; ++j) {
            const uint32_t sum = column[j] + column[j + 1] + column[j + 2];
            const auto mean = static_cast<int32_t>(sum / 9);
            const int32_t centre = centre_row[j];
            const int32_t detail = centre - mean;
            int32_t v = centre + 4 * detail;
            v = v < 0 ? 0 : v;
            v = v > 65535 ? 65535 : v;
            const bool held = detail < kDetailThreshold && detail > -kDetailThreshold;
            dst[j] = static_cast<uint16_t>(held ? centre : v);
        }
    }
}

}  // namespace sharpen_luma_kernel
