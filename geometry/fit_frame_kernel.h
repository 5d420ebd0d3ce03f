// The fit's horizontal pass as shuffles: blocks of eight output bytes, each
// reading a window of sixteen source bytes. Shared by the stage and its AVX2 kernel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/lanes.h"

namespace fit_frame_kernel {

constexpr size_t kBlocks = 1920 / 8;  // a 640-pixel row

// For block k: the window's first source byte, where in the window each output
// byte's two source bytes lie, and their weights (w0 + w1 = 127).
struct BlockPlan {
    size_t blocks = 0;
    std::array<uint16_t, kBlocks> base;
    alignas(16) std::array<std::array<uint8_t, 16>, kBlocks> first, second;
    alignas(16) std::array<std::array<uint16_t, 8>, kBlocks> w0, w1;
};

// dst[i] = 16-bit (a[i] w0 + b[i] w1) / (w0 + w1); see blend_rows for why the
// float quotient truncates to the integer one. L lanes at a time in the
// compiler's vector types (as many as one register holds 32-bit values).
template <size_t L>
[[gnu::always_inline]] inline void blend(uint8_t* __restrict dst, const uint8_t* __restrict a,
                                         const uint8_t* __restrict b, uint8_t w0, uint8_t w1, size_t n) {
    using I32 = Lanes<int32_t, L>;
    const auto divisor = static_cast<float>(w0 + w1);
    size_t i = 0;
    for (; i + L <= n; i += L) {
        I32 x, y;
        widen_bytes<L>(x, a + i);
        widen_bytes<L>(y, b + i);
        const I32 mix = (x * w0 + y * w1) & 0xFFFF;
        const I32 q = __builtin_convertvector(__builtin_convertvector(mix, Lanes<float, L>) / divisor, I32);
        narrow_to_bytes<L>(dst + i, q);
    }
    for (; i < n; ++i) {
        const auto mix = static_cast<uint16_t>(a[i] * w0 + b[i] * w1);
        dst[i] = static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(mix) / divisor));
    }
}

}  // namespace fit_frame_kernel
