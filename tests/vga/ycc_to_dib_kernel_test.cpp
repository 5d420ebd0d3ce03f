// The vector Y/Cb/Cr to DIB kernel against its scalar twin: seeded planes of
// every checked size, every chroma value at dark, mid and bright luma, and the
// corners of the value range; whole blocks compared, padding included.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "geometry/dib.h"
#include "kernel_check.h"
#include "vga/kernels.h"
#include "vga/ycc_to_dib.h"

namespace {

using Kernel = std::function<void(std::span<const uint16_t>, int16_t, int16_t, std::span<uint8_t>)>;

std::vector<uint8_t> dib_block(int w, int h) {
    BitmapInfoHeader header;
    header.biWidth = w;
    header.biHeight = h;
    std::vector<uint8_t> block(kDibHeaderBytes + size_t{dib_stride(int16_t(w), 24)} * h, 0x5A);
    write_dib_header(block, header);
    return block;
}

void expect_same(const Kernel& fast, const std::vector<uint16_t>& ycc, int w, int h, const std::string& what) {
    auto want = dib_block(w, h);
    auto got = want;
    vga_ycc_to_dib_reference(ycc, int16_t(w), int16_t(h), want);
    fast(ycc, int16_t(w), int16_t(h), got);
    for (size_t k = 0; k < want.size(); ++k)
        ASSERT_EQ(got[k], want[k]) << what << " " << w << "x" << h << ", byte " << k;
}

void check_kernel(const Kernel& fast) {
    uint32_t seed = 40;
    for (const auto& [w, h] : kernel_check::frame_sizes()) {
        expect_same(fast, kernel_check::seeded<uint16_t>(3 * size_t(w) * h, seed++, 0, 65535), w, h, "seeded");
    }
    // Every chroma value once in each plane (Cb ascending, Cr descending).
    for (const uint16_t y : {0, 1, 8, 32768, 60000, 65535}) {
        std::vector<uint16_t> ycc(3 * 65536, y);
        for (uint32_t v = 0; v < 65536; ++v) {
            ycc[65536 + v] = uint16_t(v);
            ycc[2 * 65536 + v] = uint16_t(65535 - v);
        }
        expect_same(fast, ycc, 256, 256, "every chroma at luma " + std::to_string(y));
    }
    // The corners: each plane at 0, 1, 32767, 32768 or 65535, over a row with a tail.
    const uint16_t corners[] = {0, 1, 32767, 32768, 65535};
    std::vector<uint16_t> ycc;
    const int w = 125;
    for (const uint16_t y : corners) {
        for (const uint16_t cb : corners) {
            for (const uint16_t cr : corners) ycc.insert(ycc.end(), {y, cb, cr});
        }
    }
    std::vector<uint16_t> planar(ycc.size());
    for (size_t i = 0; i < size_t(w); ++i) {
        for (size_t p = 0; p < 3; ++p) planar[p * w + i] = ycc[3 * i + p];
    }
    expect_same(fast, planar, w, 1, "corners");
}

TEST(YccToDibKernel, PublicEntryMatchesTheReference) { check_kernel(vga_ycc_to_dib); }

TEST(YccToDibKernel, EveryLevelMatchesTheReference) {
    const auto levels = kernel_check::levels(
        vga_kernels_up_to, [](const VgaKernels& k) { return k.ycc_row_to_bgr; }, KernelLevel::portable);
    for (const auto& level : levels) {
        SCOPED_TRACE(level.first);
        const VgaKernels& kernels = level.second;
        check_kernel([&kernels](std::span<const uint16_t> ycc, int16_t w, int16_t h, std::span<uint8_t> lpbi) {
            vga_ycc_to_dib_with(ycc, w, h, lpbi, kernels);
        });
    }
}

}  // namespace
