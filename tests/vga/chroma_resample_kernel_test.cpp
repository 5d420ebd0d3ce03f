// The chroma shrink and expand against their readable forms: seeded planes of
// every checked size, full-scale planes, and each row kernel on its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kernel_check.h"
#include "vga/expand_chroma.h"
#include "vga/kernels.h"
#include "vga/shrink_chroma.h"

namespace {

// The helpers feed one input to a reference stage and to the stage under test, then compare the
// whole output buffers. Outputs start filled with kSentinel, so a sample written outside the
// permitted range shows up as a changed value. The last test bypasses the stage under test and
// calls the row functions of each kernel level directly, taking its expected rows from the
// reference stages.
constexpr uint16_t kSentinel = 0xBEEF;

// Halving rounds down, so a 5x2 plane gives 2x1 outputs. The one element beyond the span stays in
// the comparison to catch a write past the end. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void expect_same_shrink(const std::vector<uint16_t>& plane, int w, int h) {
    const size_t half_n = static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2);
    std::vector<uint16_t> expected(half_n + 1, kSentinel), actual(half_n + 1, kSentinel);
    vga_shrink_chroma_reference(plane, static_cast<int16_t>(w), static_cast<int16_t>(h),
                                std::span<uint16_t>(expected).first(half_n));
    vga_shrink_chroma(plane, static_cast<int16_t>(w), static_cast<int16_t>(h),
                      std::span<uint16_t>(actual).first(half_n));
    ASSERT_EQ(actual, expected) << "shrink " << w << "x" << h;
}

// Both sides double, so the output holds 4 * hw * hh samples; a 3x3 half plane gives 6x6, or 36.
void expect_same_expand(const std::vector<uint16_t>& half, int hw, int hh) {
    const size_t n = 4 * static_cast<size_t>(hw) * static_cast<size_t>(hh);
    std::vector<uint16_t> expected(n + 1, kSentinel), actual(n + 1, kSentinel);
    vga_expand_chroma_reference(half, static_cast<int16_t>(hw), static_cast<int16_t>(hh),
                                std::span<uint16_t>(expected).first(n));
    vga_expand_chroma(half, static_cast<int16_t>(hw), static_cast<int16_t>(hh), std::span<uint16_t>(actual).first(n));
    ASSERT_EQ(actual, expected) << "expand " << hw << "x" << hh;
}

TEST(ChromaResampleKernel, SeededPlanesOfEverySize) {
    uint32_t seed = 1;
    for (const auto& [w, h] : kernel_check::frame_sizes()) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto n = static_cast<size_t>(w) * static_cast<size_t>(h);
        expect_same_shrink(kernel_check::seeded<uint16_t>(n, seed++, 0, 65535), w, h);
        // Taking n / 4 samples relies on even frame sides: 3x3 would give 2 samples for a 1x1 half
        // plane.
        expect_same_expand(kernel_check::seeded<uint16_t>(n / 4, seed++, 0, 65535), w / 2, h / 2);
        // The half plane of the frame size and the frame size itself read as a half plane.
        expect_same_expand(kernel_check::seeded<uint16_t>(n, seed++, 0, 65535), w, h);
    }
    // Odd and tiny sizes, where the edge columns and rows overlap.
    for (const auto& [w, h] : {std::pair{3, 3}, std::pair{5, 2}, std::pair{2, 7}, std::pair{7, 9}, std::pair{9, 5}}) {
        const auto n = static_cast<size_t>(w) * static_cast<size_t>(h);
        expect_same_shrink(kernel_check::seeded<uint16_t>(n, seed++, 0, 65535), w, h);
        expect_same_expand(kernel_check::seeded<uint16_t>(n, seed++, 0, 65535), w, h);
    }
}

TEST(ChromaResampleKernel, FullScaleAndFlatPlanes) {
    // 32768 is the first value with the top bit set, which signed 16-bit arithmetic would misread,
    // and 65535 produces the largest weighted sums.
    for (const uint16_t v : {uint16_t{0}, uint16_t{1}, uint16_t{32768}, uint16_t{65534}, uint16_t{65535}}) {
        expect_same_shrink(std::vector<uint16_t>(40 * 24, v), 40, 24);
        expect_same_expand(std::vector<uint16_t>(40 * 24, v), 40, 24);
    }
    std::vector<uint16_t> checker(40 * 24);
    // Column plus row parity picks the value: samples 0 and 41 are 0, samples 1 and 40 are 65535,
    // so direct neighbours sit at opposite extremes.
    for (size_t i = 0; i < checker.size(); ++i) checker[i] = ((i % 40) + (i / 40)) % 2 == 0 ? 0 : 65535;
    expect_same_shrink(checker, 40, 24);
    expect_same_expand(checker, 40, 24);
}

// Each row kernel against the readable stage on a plane made of its rows.
TEST(ChromaResampleKernel, RowKernelsOnTheirOwn) {
    const auto levels = kernel_check::levels(
        vga_kernels_up_to, [](const VgaKernels& k) { return std::pair(k.shrink_chroma_row, k.expand_chroma_row); });
    // For the expand kernel w is the half-plane width and w - 1 the count, so 18, 34, 66 and 130
    // give 17, 33, 65 and 129, one past a power of two.
    for (const size_t w :
         {size_t{8}, size_t{18}, size_t{34}, size_t{66}, size_t{130}, size_t{134}, size_t{640}, size_t{2728}}) {
        // Rows 1..4 of an 8-row plane: half row 1 has the plain taps up = 1, 2, 3, 4.
        const std::vector<uint16_t> plane = kernel_check::seeded<uint16_t>(8 * w, static_cast<uint32_t>(w), 0, 65535);
        std::vector<uint16_t> half(4 * (w / 2));
        vga_shrink_chroma_reference(plane, static_cast<int16_t>(w), 8, half);
        const std::vector<uint16_t> full_half =
            kernel_check::seeded<uint16_t>(2 * w, static_cast<uint32_t>(w) + 1, 0, 65535);
        std::vector<uint16_t> full(8 * w);
        vga_expand_chroma_reference(full_half, static_cast<int16_t>(w), 2, full);
        for (const auto& [name, kernels] : levels) {
            SCOPED_TRACE(name);
            const auto shrink = kernels.shrink_chroma_row;
            const auto expand = kernels.expand_chroma_row;
            std::vector<uint16_t> out(w / 2, kSentinel);
            // Only columns 1 to w / 2 - 3 are requested, because the first and the last two
            // outputs need edge taps. At w = 8 that leaves out[1] alone, compared with half[5] in
            // half row 1.
            shrink(plane.data() + w, plane.data() + 2 * w, plane.data() + 3 * w, plane.data() + 4 * w, out.data(), 1,
                   w / 2 - 2);
            for (size_t j = 1; j < w / 2 - 2; ++j) EXPECT_EQ(out[j], half[w / 2 + j]) << w << " " << j;
            EXPECT_EQ(out[0], kSentinel);
            EXPECT_EQ(out[w / 2 - 2], kSentinel);

            std::vector<uint16_t> top(2 * w, kSentinel), bottom(2 * w, kSentinel);
            // Each count yields two samples per output row, blended from a half column and its
            // right neighbour. The last column has no such neighbour, so the count stops at w - 1:
            // w = 8 fills samples 0 to 13 and leaves 14 as the sentinel. The bottom row is row 1
            // of the full plane, starting at full[2 * w].
            expand(full_half.data(), full_half.data() + w, top.data(), bottom.data(), w - 1);
            for (size_t c = 0; c + 2 < 2 * w; ++c) {
                EXPECT_EQ(top[c], full[c]) << w << " " << c;
                EXPECT_EQ(bottom[c], full[2 * w + c]) << w << " " << c;
            }
            EXPECT_EQ(top[2 * w - 2], kSentinel);
        }
    }
}

}  // namespace
