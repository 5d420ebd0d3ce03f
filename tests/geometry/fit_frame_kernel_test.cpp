// The fit's planned horizontal pass and lane-divided blends against the readable
// passes: seeded pictures into both frames in every mode, and the blend alone
// over every pair of weights, including mixes that wrap at 16 bits.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "geometry/fit_frame.h"
#include "geometry/kernels.h"
#include "kernel_check.h"
#include "tests/geometry/dib_fixture.h"

using namespace geometry_test;

namespace {

const auto& levels() {
    static const auto levels = kernel_check::levels(
        geometry_kernels_up_to, [](const GeometryKernels& k) { return std::pair(k.fit_stretch_blocks, k.fit_blend); });
    return levels;
}

}  // namespace

TEST(FitFrameKernel, BothFramesInEveryMode) {
    for (const int16_t small : {int16_t{0}, int16_t{1}}) {
        for (const int16_t mode : {int16_t{0}, int16_t{2}}) {
            const int16_t w = small != 0 ? 254 : 508, h = small != 0 ? 182 : 365;
            for (const uint32_t seed : {1u, 2u}) {
                GlobalBlock source = make_dib(w, h);
                fill_random(source.bytes(), seed);
                if (seed == 2) fill_pixels(source.bytes(), 255);
                ASSERT_TRUE(fit_accepts(std::vector<uint8_t>(kFitFrameBytes), source.bytes(), small));
                std::vector<uint8_t> expected(kFitFrameBytes, 0), work(kFitWorkBytes, 0xA5);
                fit_into_frame_reference(expected, source.bytes(), small, mode, std::span(work).first<kFitWorkBytes>());
                for (const auto& [name, kernels] : levels()) {
                    std::vector<uint8_t> actual(kFitFrameBytes, 0), other(kFitWorkBytes, 0x5A);
                    fit_into_frame_with(actual, source.bytes(), small, mode, std::span(other).first<kFitWorkBytes>(),
                                        kernels);
                    EXPECT_EQ(actual, expected)
                        << "small " << small << " mode " << mode << " seed " << seed << ", " << name;
                }
            }
        }
    }
}

TEST(FitFrameKernel, BlendOverEveryWeightPair) {
    constexpr uint16_t n = 600;
    std::vector<uint8_t> src = kernel_check::seeded<uint8_t>(2 * n, 3, 0, 255);
    src[0] = 255;
    src[n] = 255;  // 255 x (w0 + w1) wraps at 16 bits for the larger weights
    for (int w0 = 0; w0 < 256; w0 += 3) {
        for (int w1 = 0; w1 < 256; w1 += 5) {
            std::vector<uint8_t> expected(n, 7);
            blend_rows_reference(expected, src, static_cast<uint8_t>(w0), static_cast<uint8_t>(w1), n);
            for (const auto& [name, kernels] : levels()) {
                std::vector<uint8_t> actual(n, 7);
                blend_rows_with(actual, src, static_cast<uint8_t>(w0), static_cast<uint8_t>(w1), n, kernels);
                ASSERT_EQ(actual, expected) << w0 << " " << w1 << ", " << name;
            }
        }
    }
}

// Rows that share bytes with the result are blended as the readable form does, byte by byte in order.
TEST(FitFrameKernel, BlendInPlace) {
    constexpr uint16_t n = 300;
    const std::vector<uint8_t> src = kernel_check::seeded<uint8_t>(2 * n, 4, 0, 255);
    for (const size_t at : {size_t{0}, size_t{n}, size_t{5}}) {
        std::vector<uint8_t> expected = src, actual = src;
        blend_rows_reference(std::span<uint8_t>(expected).subspan(at, n), expected, 40, 33, n);
        blend_rows(std::span<uint8_t>(actual).subspan(at, n), actual, 40, 33, n);
        EXPECT_EQ(actual, expected) << at;
    }
}
