// The fit's horizontal pass as shuffles: blocks of eight output bytes, each
// reading a window of sixteen source bytes. Shared by the stage and its AVX2 kernel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

}  // namespace fit_frame_kernel

#if ZUVA_HAVE_AVX2_KERNELS
// Blocks 0 .. plan.blocks - 1 of one row; the caller keeps every window inside the source row.
void fit_stretch_blocks_avx2(const fit_frame_kernel::BlockPlan& plan, const uint8_t* source_row, uint8_t* out);
#endif
