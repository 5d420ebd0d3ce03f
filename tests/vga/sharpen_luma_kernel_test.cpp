// Luma sharpening's fast rows against the readable stage: seeded planes of every
// checked size, clamping at both ends, details right at the guard, and each row
// kernel on its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kernel_check.h"
#include "vga/kernels.h"
#include "vga/sharpen_luma.h"
#include "vga/sharpen_luma_kernel.h"

namespace {

// The luma plane of a frame; chroma planes of noise behind it must not change.
void expect_same(const std::vector<uint16_t>& luma, int w, int h) {
    const auto n = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<uint16_t> expected = luma;
    const std::vector<uint16_t> chroma = kernel_check::seeded<uint16_t>(2 * n, 5, 0, 65535);
    expected.insert(expected.end(), chroma.begin(), chroma.end());
    std::vector<uint16_t> actual = expected;
    std::vector<uint16_t> ring(vga_sharpen_ring_size(static_cast<int16_t>(w)), 0x5A5A);
    vga_sharpen_luma_reference(expected, static_cast<int16_t>(w), static_cast<int16_t>(h), ring);
    vga_sharpen_luma(actual, static_cast<int16_t>(w), static_cast<int16_t>(h), ring);
    for (size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i], expected[i]) << "sample " << i << " of " << w << "x" << h;
    }
}

TEST(SharpenLumaKernel, SeededPlanesOfEverySize) {
    uint32_t seed = 1;
    for (const auto& [w, h] : kernel_check::frame_sizes()) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto n = static_cast<size_t>(w) * static_cast<size_t>(h);
        expect_same(kernel_check::seeded<uint16_t>(n, seed++, 0, 65535), w, h);
        expect_same(kernel_check::seeded<uint16_t>(n, seed++, 30000, 30020), w, h);  // details near the guard
    }
}

TEST(SharpenLumaKernel, ExtremesAndFlatPlanes) {
    std::vector<uint16_t> checker(34 * 10), flat(34 * 10, 65535), zero(34 * 10, 0);
    for (size_t i = 0; i < checker.size(); ++i) checker[i] = ((i % 34) + (i / 34)) % 2 == 0 ? 0 : 65535;
    expect_same(checker, 34, 10);
    expect_same(flat, 34, 10);
    expect_same(zero, 34, 10);
}

// Rows built so the details of every sample are -5 .. 5: at the guard the
// sample is held or sharpened depending on one unit.
TEST(SharpenLumaKernel, DetailsAtTheGuard) {
    constexpr int w = 40, h = 6;
    std::vector<uint16_t> plane(w * h, 1000);
    for (int x = 0; x < w; ++x) plane[static_cast<size_t>(2 * w + x)] = static_cast<uint16_t>(1000 + (x % 13) - 6);
    expect_same(plane, w, h);
}

// Each row kernel against the readable row through the same ring.
TEST(SharpenLumaKernel, RowKernelsOnTheirOwn) {
    const auto levels = kernel_check::levels(vga_kernels_up_to, [](const VgaKernels& k) { return k.sharpen_row; });
    for (const uint32_t w : {1u, 2u, 7u, 8u, 15u, 16u, 17u, 31u, 33u, 640u, 2728u}) {
        const std::vector<uint16_t> ring = kernel_check::seeded<uint16_t>(3 * (w + 2), w, 0, 65535);
        // The readable stage on a 3-row plane gives row 1 from the same three rows.
        std::vector<uint16_t> plane(3 * w);
        for (uint32_t r = 0; r < 3; ++r) {
            for (uint32_t j = 0; j < w; ++j) plane[r * w + j] = ring[r * (w + 2) + j + 1];
        }
        std::vector<uint16_t> ring_edges = ring;
        for (uint32_t r = 0; r < 3; ++r) {
            ring_edges[r * (w + 2)] = plane[r * w];
            ring_edges[r * (w + 2) + w + 1] = plane[r * w + w - 1];
        }
        std::vector<uint16_t> expected = plane;
        std::vector<uint16_t> work(vga_sharpen_ring_size(static_cast<int16_t>(w)));
        vga_sharpen_luma_reference(expected, static_cast<int16_t>(w), 3, work);
        for (const auto& [name, kernels] : levels) {
            const auto row = kernels.sharpen_row;
            std::vector<uint16_t> out(plane.begin() + w, plane.begin() + 2 * w);
            row(ring_edges.data(), ring_edges.data() + w + 2, ring_edges.data() + 2 * (w + 2), out.data(), w);
            EXPECT_EQ(out, std::vector<uint16_t>(expected.begin() + w, expected.begin() + 2 * w)) << name << " " << w;
        }
    }
}

// The vector rows take the mean as the sum times the float nearest 1/9, which
// with float's rounding and truncation is the integer division for every sum
// nine 16-bit samples can make; so is the float quotient the earlier rows took.
TEST(SharpenLumaKernel, NinthInFloatIsTheIntegerDivision) {
    const volatile float ninth = sharpen_luma_kernel::kNinth;  // no folding into a division
    for (uint32_t sum = 0; sum <= 9u * 65535u; ++sum) {
        ASSERT_EQ(static_cast<uint32_t>(static_cast<float>(sum) * ninth), sum / 9) << sum;
        ASSERT_EQ(static_cast<uint32_t>(static_cast<float>(sum) / 9.0f), sum / 9) << sum;
    }
}

}  // namespace
