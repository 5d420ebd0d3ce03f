// The red/blue swap's kernels against the readable loop at every level: runs of
// pixels around the five-pixel step and its sixth-pixel rule, row widths the
// library meets, and starts off any alignment; no byte past the run is written.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "geometry/kernels.h"
#include "geometry/pixel_order.h"
#include "kernel_check.h"

TEST(PixelOrderKernel, EveryLevelSwapsAsTheReadableLoop) {
    const auto levels =
        kernel_check::levels(geometry_kernels_up_to, [](const GeometryKernels& k) { return k.swap_red_blue; });
    std::vector<size_t> runs;
    for (size_t p = 0; p <= 40; ++p) runs.push_back(p);
    for (const size_t p : {254u, 320u, 508u, 640u, 2728u}) runs.push_back(p);
    constexpr size_t kGuard = 32;
    for (const size_t pixels : runs) {
        for (const size_t offset : {0u, 1u, 7u}) {
            const auto in = kernel_check::seeded<uint8_t>(offset + 3 * pixels + kGuard,
                                                          static_cast<uint32_t>(pixels * 3 + offset), 0, 255);
            std::vector<uint8_t> want(offset + 3 * pixels + kGuard, 0xA5);
            swap_red_blue_reference(in.data() + offset, want.data() + offset, pixels);
            for (const auto& [name, kernels] : levels) {
                std::vector<uint8_t> got(want.size(), 0xA5);
                kernels.swap_red_blue(in.data() + offset, got.data() + offset, pixels);
                ASSERT_EQ(got, want) << pixels << " pixels at offset " << offset << ", " << name;
            }
        }
    }
}

TEST(PixelOrderKernel, ReadableLoopSwapsFirstAndThird) {
    const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> out(6);
    swap_red_blue_reference(in.data(), out.data(), 2);
    EXPECT_EQ(out, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
}
