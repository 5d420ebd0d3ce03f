// The luma sharpening row, written without branches so the compiler keeps every
// lane busy; instantiated for the baseline and for AVX2 by the stage's kernels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sharpen_luma_kernel {

// Samples whose detail is smaller than this are left as they are.
constexpr int32_t kDetailThreshold = 4;

// Same sums as the readable row. A sample the guard holds back is written with
// the value it has: the middle row of the ring is its unmodified copy.
[[gnu::always_inline]] inline void sharpen_row(const uint16_t* __restrict above, const uint16_t* __restrict middle,
                                               const uint16_t* __restrict below, uint16_t* __restrict out,
                                               uint32_t width) {
    for (size_t j = 0; j < width; ++j) {
        const uint32_t sum = uint32_t{above[j]} + above[j + 1] + above[j + 2] + middle[j] + middle[j + 1] +
                             middle[j + 2] + below[j] + below[j + 1] + below[j + 2];
        const auto mean = static_cast<int32_t>(sum / 9);
        const int32_t centre = middle[j + 1];
        const int32_t detail = centre - mean;
        int32_t v = centre + 4 * detail;
        v = v < 0 ? 0 : v;
        v = v > 65535 ? 65535 : v;
        const bool held = detail < kDetailThreshold && detail > -kDetailThreshold;
        out[j] = static_cast<uint16_t>(held ? centre : v);
    }
}

}  // namespace sharpen_luma_kernel
