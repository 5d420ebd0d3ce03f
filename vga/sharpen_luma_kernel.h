// The luma sharpening row in vector lanes, as many as one register holds 32-bit
// values, instantiated for the baseline (four); and the pieces the AVX2 and
// AVX-512 rows share with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/lanes.h"

namespace sharpen_luma_kernel {

// Samples whose detail is smaller than this are left as they are.
constexpr int32_t kDetailThreshold = 4;

// The mean of a window, sum / 9, as the sum times the float nearest 1/9,
// truncated. That float is (1 + 2^-27) / 9, so the product never falls below
// an integer quotient, and for quotients below 2^16 it stays further below the
// next integer than half float's spacing there; a test holds it to the integer
// division for every sum nine 16-bit samples can make (0 .. 589815).
constexpr float kNinth = 1.0F / 9.0F;

// Columns [j, width) one at a time, as the vector rows finish a row.
[[gnu::always_inline]] inline void sharpen_tail(const uint16_t* above, const uint16_t* middle, const uint16_t* below,
                                                uint16_t* out, size_t j, uint32_t width) {
    for (; j < width; ++j) {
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

// Same sums as the readable row (integers, so the grouping cannot change them),
// L columns at a time in the compiler's vector types, so the row is vector code
// whatever the optimisation level; the mean by kNinth. A sample the guard
// holds back is written with the value it has: the middle row of the ring is
// its unmodified copy.
template <size_t L>
[[gnu::always_inline]] inline void sharpen_row(const uint16_t* __restrict above, const uint16_t* __restrict middle,
                                               const uint16_t* __restrict below, uint16_t* __restrict out,
                                               uint32_t width) {
    using U16 = Lanes<uint16_t, L>;
    using I32 = Lanes<int32_t, L>;
    using F32 = Lanes<float, L>;
    size_t j = 0;
    for (; j + L <= width; j += L) {
        U16 x0, x1, x2, y0, y1, y2, z0, z1, z2;
        load_lanes(x0, above + j);
        load_lanes(x1, above + j + 1);
        load_lanes(x2, above + j + 2);
        load_lanes(y0, middle + j);
        load_lanes(y1, middle + j + 1);
        load_lanes(y2, middle + j + 2);
        load_lanes(z0, below + j);
        load_lanes(z1, below + j + 1);
        load_lanes(z2, below + j + 2);
        const I32 sum =
            __builtin_convertvector(x0, I32) + __builtin_convertvector(x1, I32) + __builtin_convertvector(x2, I32) +
            __builtin_convertvector(y0, I32) + __builtin_convertvector(y1, I32) + __builtin_convertvector(y2, I32) +
            __builtin_convertvector(z0, I32) + __builtin_convertvector(z1, I32) + __builtin_convertvector(z2, I32);
        const I32 centre = __builtin_convertvector(y1, I32);
        const I32 mean = __builtin_convertvector(__builtin_convertvector(sum, F32) * kNinth, I32);
        const I32 detail = centre - mean;
        I32 v = centre + 4 * detail;
        v = v < 0 ? 0 : v;
        v = v > 65535 ? 65535 : v;
        const I32 held = (detail < kDetailThreshold) & (detail > -kDetailThreshold);
        store_lanes(out + j, __builtin_convertvector(held != 0 ? centre : v, U16));
    }
    sharpen_tail(above, middle, below, out, j, width);
}

}  // namespace sharpen_luma_kernel
