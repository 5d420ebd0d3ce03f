// The convolution's fast rows: for small kernels over all three channels, each
// tap adds weight x byte over a chunk of the row, then every byte is divided,
// clamped and kept or not by the threshold. Shared by the baseline and AVX2 rows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/lanes.h"

namespace convolve_kernel {

struct Row {
    const uint8_t* window_row;  // the row's window origin in the padded copy
    uint8_t* row;               // the picture's stored row, written in place
    int32_t width;
    int32_t divisor, bias, limit;
    bool keep_small;
};

// sum[i] += weight x src[i], L lanes at a time in the compiler's vector types,
// so the taps are vector code whatever the optimisation level; restrict, since
// byte pointers might otherwise alias the sums. The 16-bit sums are used only
// where no partial sum can leave 16 bits; they are added as unsigned lanes,
// which wrap exactly as the 16-bit sums are stored.
template <size_t L>
[[gnu::always_inline]] inline void accumulate(int32_t* __restrict sum, const uint8_t* __restrict src, int16_t weight,
                                              size_t n) {
    using I32 = Lanes<int32_t, L>;
    size_t i = 0;
    for (; i + L <= n; i += L) {
        I32 bytes, s;
        widen_bytes<L>(bytes, src + i);
        load_lanes(s, sum + i);
        s += bytes * weight;
        store_lanes(sum + i, s);
    }
    for (; i < n; ++i) sum[i] += int32_t{static_cast<int16_t>(src[i])} * weight;
}
template <size_t L>
[[gnu::always_inline]] inline void accumulate(int16_t* __restrict sum, const uint8_t* __restrict src, int16_t weight,
                                              size_t n) {
    using U16 = Lanes<uint16_t, L>;
    const auto factor = static_cast<uint16_t>(weight);
    size_t i = 0;
    for (; i + L <= n; i += L) {
        Lanes<uint8_t, L> bytes;
        U16 s;
        load_lanes(bytes, src + i);
        load_lanes(s, sum + i);
        s += __builtin_convertvector(bytes, U16) * factor;
        store_lanes(sum + i, s);
    }
    for (; i < n; ++i) sum[i] = static_cast<int16_t>(sum[i] + static_cast<int16_t>(src[i]) * weight);
}

// One chunk's sums to bytes: divided, biased, clamped, and kept or not by the
// threshold; L lanes at a time, then the rest one by one.
template <typename Sum, typename Real, size_t L>
[[gnu::always_inline]] inline void finish_chunk(const Sum* __restrict sum, const uint8_t* __restrict before,
                                                uint8_t* __restrict out, size_t n, Real divisor, int32_t bias,
                                                int32_t limit, bool keep_small) {
    using I32 = Lanes<int32_t, L>;
    const I32 small_mask = I32{} + (keep_small ? -1 : 0);
    size_t i = 0;
    for (; i + L <= n; i += L) {
        Lanes<Sum, L> s;
        I32 old;
        load_lanes(s, sum + i);
        widen_bytes<L>(old, before + i);
        const Lanes<Real, L> quotient =
            __builtin_convertvector(__builtin_convertvector(s, I32), Lanes<Real, L>) / divisor;
        I32 value = __builtin_convertvector(quotient, I32) + bias;
        value = value < 0 ? 0 : value;
        value = value > 255 ? 255 : value;
        const I32 change = value > old ? value - old : old - value;
        const I32 keep = ((change <= limit) & small_mask) | ((change >= limit) & ~small_mask);
        narrow_to_bytes<L>(out + i, I32{keep != 0 ? value : old});
    }
    for (; i < n; ++i) {
        int32_t value = static_cast<int32_t>(static_cast<Real>(sum[i]) / divisor) + bias;
        value = value < 0 ? 0 : value;
        value = value > 255 ? 255 : value;
        const int32_t old = before[i];
        const int32_t change = value > old ? value - old : old - value;
        const bool keep = keep_small ? change <= limit : change >= limit;
        out[i] = static_cast<uint8_t>(keep ? value : old);
    }
}

// `offsets` holds the taps' offsets in the window and then the centre byte's.
// Sums of 16 bits divide in float, wider ones (below 2^30) in double. For
// |sum| < 2^24 the float quotient of two integers is within |q| 2^-24 <
// 1/|divisor| of the true one, closer than any non-integer quotient comes to an
// integer, so truncation gives the integer quotient; so for double below 2^53.
// Finish turns a chunk's sums into bytes (finish_chunk or a kernel of its own).
template <typename Sum, typename Real, auto Accumulate, auto Finish>
[[gnu::always_inline]] inline void filter_row(const Row& job, std::span<const int32_t> offsets,
                                              std::span<const int16_t> weights) {
    constexpr size_t kChunk = 384;
    const auto bytes = static_cast<size_t>(job.width) * 3;
    const auto centre = static_cast<size_t>(offsets.back());
    const auto divisor = static_cast<Real>(job.divisor);
    for (size_t first = 0; first < bytes; first += kChunk) {
        const size_t n = std::min(kChunk, bytes - first);
        std::array<Sum, kChunk> sum{};
        for (size_t k = 0; k + 1 < offsets.size(); ++k) {
            Accumulate(sum.data(), job.window_row + static_cast<size_t>(offsets[k]) + first, weights[k], n);
        }
        Finish(sum.data(), job.window_row + centre + first, job.row + first, n, divisor, job.bias, job.limit,
               job.keep_small);
    }
}

}  // namespace convolve_kernel
