// The fast gamma tables against the plain std::pow formula, entry by entry for
// every input, over gammas inside and outside the estimated range; the table
// kept for the process; and the stage's public entry against its twin.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "kernel_check.h"
#include "vga/gamma_correct.h"
#include "vga/kernels.h"

namespace {

// The pipeline's gamma, the ends of the estimated range, and gammas that take
// the plain way (exponents above 1, gamma 0 and negative gammas).
const std::vector<int16_t> kGammas = {170, 100, 101, 150, 199, 250, 333,  1000,  32767,
                                      99,  50,  13,  1,   0,   -1,  -170, -32768};

using Build = std::function<void(std::span<uint16_t, 65536>, int16_t)>;

void check_build(const Build& build) {
    for (const int16_t gamma : kGammas) {
        std::array<uint16_t, 65536> want{}, got{};
        got.fill(0xBEEF);
        build_gamma_table_reference(want, gamma);
        build(got, gamma);
        for (uint32_t i = 0; i < 65536; ++i) ASSERT_EQ(got[i], want[i]) << "gamma " << gamma << ", entry " << i;
    }
}

TEST(GammaTableKernel, EveryLevelEveryEntryMatchesThePowFormula) {
    const auto levels = kernel_check::levels(vga_kernels_up_to, [](const VgaKernels& k) { return k.gamma_segments; });
    for (const auto& level : levels) {
        SCOPED_TRACE(level.first);
        const VgaKernels& kernels = level.second;
        check_build([&kernels](std::span<uint16_t, 65536> table, int16_t gamma) {
            build_gamma_table_with(table, gamma, kernels);
        });
    }
}

TEST(GammaTableKernel, TheProcessTableIsTheDriversGamma) {
    std::array<uint16_t, 65536> want{};
    build_gamma_table_reference(want, 170);
    EXPECT_EQ(pipeline_gamma_table(), want);
}

TEST(GammaCorrectKernel, PublicEntryMatchesTheReference) {
    uint32_t seed = 5;
    for (const auto& [w, h] : kernel_check::frame_sizes()) {
        const size_t n = size_t(w) * h;
        for (const int16_t gamma : {int16_t{170}, int16_t{120}, int16_t{80}}) {
            auto want = kernel_check::seeded<uint16_t>(3 * n, seed++, 0, 65535);
            auto got = want;
            std::array<uint16_t, 65536> table{};
            table.fill(0x5A5A);
            vga_gamma_correct_reference(want, int16_t(w), int16_t(h), gamma, table);
            table.fill(0xA5A5);
            vga_gamma_correct(got, int16_t(w), int16_t(h), gamma, table);
            ASSERT_EQ(got, want) << w << "x" << h << ", gamma " << gamma;
        }
    }
}

}  // namespace
