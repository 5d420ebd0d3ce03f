// The vector demosaic against its scalar twin: seeded mosaics of every checked
// size, dark mosaics whose large gains stress the gain estimate, flat and
// extreme frames; and the estimate itself over every block luma there is.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kernel_check.h"
#include "vga/chroma_gain_table.h"
#include "vga/demosaic.h"
#include "vga/kernels.h"
#include "vga/power_tables.h"

namespace {

using Kernel = std::function<void(std::span<const uint16_t>, int16_t, int16_t, std::span<uint16_t>)>;

// Runs both kernels on the same mosaic and reports the first differing sample.
void expect_same(const Kernel& fast, const std::vector<uint16_t>& wcd, int w, int h, const std::string& what) {
    std::vector<uint16_t> want(3 * wcd.size(), 0xBEEF), got(3 * wcd.size(), 0xBEEF);
    vga_demosaic_reference(wcd, int16_t(w), int16_t(h), want);
    fast(wcd, int16_t(w), int16_t(h), got);
    const auto n = size_t(w) * h;
    for (size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(got[k], want[k]) << what << " " << w << "x" << h << ": plane " << k / n << ", row " << (k % n) / w
                                   << ", column " << k % w;
    }
}

// Mosaics that matter for a kernel: full-range noise, dark noise (large
// gains), and noise in a narrow band so neighbouring blocks share a luma.
void check_kernel(const Kernel& fast) {
    uint32_t seed = 1;
    for (const auto& [w, h] : kernel_check::frame_sizes()) {
        const size_t n = size_t(w) * h;
        expect_same(fast, kernel_check::seeded<uint16_t>(n, seed++, 0, 65535), w, h, "full range");
        expect_same(fast, kernel_check::seeded<uint16_t>(n, seed++, 0, 700), w, h, "dark");
        expect_same(fast, kernel_check::seeded<uint16_t>(n, seed++, 49000, 49400), w, h, "near the reference");
    }
}

void check_edge_frames(const Kernel& fast) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{2, 2}, {18, 4}, {34, 6}, {640, 480}}) {
        const size_t n = size_t(w) * h;
        for (const uint16_t v : {0, 1, 255, 256, 32768, 49152, 65534, 65535}) {
            expect_same(fast, std::vector<uint16_t>(n, v), w, h, "flat " + std::to_string(v));
        }
        // Only the red sites lit, then only the blue ones: chroma clamps at both ends.
        for (const int site : {0, 3}) {
            std::vector<uint16_t> wcd(n, 0);
            for (int y = site / 2; y < h; y += 2) {
                for (int x = site % 2; x < w; x += 2) wcd[size_t(y) * w + x] = 65535;
            }
            expect_same(fast, wcd, w, h, "one site class " + std::to_string(site));
        }
    }
}

TEST(DemosaicKernel, PublicEntryMatchesTheReference) {
    check_kernel(vga_demosaic);
    check_edge_frames(vga_demosaic);
}

TEST(DemosaicKernel, EveryLevelMatchesTheReference) {
    const auto levels = kernel_check::levels(
        vga_kernels_up_to, [](const VgaKernels& k) { return k.demosaic; }, KernelLevel::portable);
    for (const auto& [name, kernels] : levels) {
        SCOPED_TRACE(name);
        check_kernel(kernels.demosaic);
        check_edge_frames(kernels.demosaic);
    }
}

// On a grey frame every interior luma sum 299 r + 587 g + 114 b is a multiple
// of 1000, where an integer luma has to hand over to the double form: the luma
// plane of every grey level at every level, on a frame one 512-bit step wide,
// against the scalar form's luma rows.
TEST(DemosaicKernel, EveryGreyLevelMatchesTheReferenceLuma) {
    constexpr int kW = 34, kH = 4;
    constexpr size_t kN = size_t(kW) * kH;
    const auto levels = kernel_check::levels(
        vga_kernels_up_to, [](const VgaKernels& k) { return k.demosaic; }, KernelLevel::portable);
    std::vector<uint16_t> want(kN), got(3 * kN);
    for (uint32_t v = 0; v < 65536; ++v) {
        const std::vector<uint16_t> wcd(kN, uint16_t(v));
        for (size_t y = 0; y < kH; ++y) demosaic_luma_span(wcd.data(), kW, kH, y, 0, kW, want.data() + y * kW);
        for (const auto& [name, kernels] : levels) {
            kernels.demosaic(wcd, kW, kH, got);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << name << ", grey " << v;
        }
    }
}

// The gain's estimate, for every block luma there is, stays far inside the
// bound the kernels' margins are built on.
TEST(ChromaGainEstimate, StaysInsideItsBoundForEveryLuma) {
    const PowerLaw& law = chroma_gain_law();
    double worst = 0;
    for (uint32_t ya = 1; ya < 65536; ++ya) {
        const double yad = ya;
        const double exact = std::pow(yad / kChromaRef, kChromaExponent) * kChromaRef / yad;
        worst = std::max(worst, std::fabs(law.estimate(ya) - exact) / exact);
    }
    EXPECT_LT(worst, kPowerEstimateError / 64);
}

// The table the vector kernels take the gain from holds the estimate, bit for
// bit, for every block luma.
TEST(ChromaGainEstimate, TheTableIsTheEstimateForEveryLuma) {
    const PowerLaw& law = chroma_gain_law();
    const std::array<double, 65536>& table = chroma_gain_table();
    for (uint32_t ya = 1; ya < 65536; ++ya) {
        ASSERT_EQ(table[ya], law.estimate(ya)) << ya;  // finite and non-zero: equal values, equal bits
    }
}

// The vector kernel forms Cr0 in integers; that holds for every difference of
// two 16-bit averages.
TEST(ChromaGainEstimate, CrDifferenceDividesExactlyInIntegers) {
    for (int32_t x = -65535; x <= 65535; ++x) {
        ASSERT_EQ(static_cast<int32_t>(static_cast<double>(x) / kCrDivisor), (5 * x) / 8) << x;
    }
}

}  // namespace
