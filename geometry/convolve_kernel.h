// The convolution's fast rows: for small kernels over all three channels, each
// tap adds weight x byte over a chunk of the row, then every byte is divided,
// clamped and kept or not by the threshold. Shared by the baseline and AVX2 rows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace convolve_kernel {

struct Row {
    const uint8_t* window_row;  // the row's window origin in the padded copy
    uint8_t* row;               // the picture's stored row, written in place
    int32_t width;
    int32_t divisor, bias, limit;
    bool keep_small;
};

// 16-bit factors, whose products the lanes multiply directly; restrict, since
// byte pointers might otherwise alias the sums. The 16-bit sums are used only
// where no partial sum can leave 16 bits.
[[gnu::always_inline]] inline void accumulate(int32_t* __restrict sum, const uint8_t* __restrict src, int16_t weight,
                                              size_t n) {
    for (size_t i = 0; i < n; ++i) sum[i] += int32_t{static_cast<int16_t>(src[i])} * weight;
}
[[gnu::always_inline]] inline void accumulate(int16_t* __restrict sum, const uint8_t* __restrict src, int16_t weight,
                                              size_t n) {
    for (size_t i = 0; i < n; ++i) sum[i] = static_cast<int16_t>(sum[i] + static_cast<int16_t>(src[i]) * weight);
}

// `offsets` holds the taps' offsets in the window and then the centre byte's.
// Sums of 16 bits divide in float, wider ones (below 2^30) in double. For
// |sum| < 2^24 the float quotient of two integers is within |q| 2^-24 <
// 1/|divisor| of the true one, closer than any non-integer quotient comes to an
// integer, so truncation gives the integer quotient; so for double below 2^53.
template <typename Sum, typename Real, auto Accumulate>
[[gnu::always_inline]] inline void filter_row(const Row& job, std::span<const int32_t> offsets,
                                              std::span<const int16_t> weights) {
    constexpr size_t kChunk = 384;
    const auto bytes = static_cast<size_t>(job.width) * 3;
    const auto centre = static_cast<size_t>(offsets.back());
    const auto divisor = static_cast<Real>(job.divisor);
    // Locals, so the byte stores below cannot be taken to change them.
    const int32_t bias = job.bias, limit = job.limit;
    const bool keep_small = job.keep_small;
    for (size_t first = 0; first < bytes; first += kChunk) {
        const size_t n = std::min(kChunk, bytes - first);
        std::array<Sum, kChunk> sum{};
        for (size_t k = 0; k + 1 < offsets.size(); ++k) {
            Accumulate(sum.data(), job.window_row + static_cast<size_t>(offsets[k]) + first, weights[k], n);
        }
        const uint8_t* __restrict before = job.window_row + centre + first;
        uint8_t* __restrict out = job.row + first;
        for (size_t i = 0; i < n; ++i) {
            int32_t value = static_cast<int32_t>(static_cast<Real>(sum[i]) / divisor) + bias;
            value = value < 0 ? 0 : value;
            value = value > 255 ? 255 : value;
            const int32_t old = before[i];
            const int32_t change = value > old ? value - old : old - value;
            const bool keep = keep_small ? change <= limit : change >= limit;
            out[i] = static_cast<uint8_t>(keep ? value : old);
        }
    }
}

}  // namespace convolve_kernel

#if ZUVA_HAVE_AVX2_KERNELS
void convolve_row16_avx2(const convolve_kernel::Row& job, std::span<const int32_t> offsets,
                         std::span<const int16_t> weights);
void convolve_row32_avx2(const convolve_kernel::Row& job, std::span<const int32_t> offsets,
                         std::span<const int16_t> weights);
#endif
