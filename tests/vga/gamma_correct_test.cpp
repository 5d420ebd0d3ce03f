// Gamma correction: the curve's telling entries, the end points for every
// positive gamma, gamma 0 and negative gammas, and the pass that takes haze's
// stretch with it.

#include "vga/gamma_correct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "vga/haze.h"
#include "vga/schedule.h"

namespace {

// The stage with a table that held other gammas' entries before.
void gamma_correct(std::span<uint16_t> ycc, int16_t w, int16_t h, int16_t gamma) {
    static std::array<uint16_t, 65536> table = [] {
        std::array<uint16_t, 65536> t{};
        t.fill(0xA5A5);
        return t;
    }();
    vga_gamma_correct(ycc, w, h, gamma, table);
}

// A 256x256 frame whose luma holds every value once (sample v at index v),
// followed by two chroma planes of seeded noise.
std::vector<uint16_t> ramp_frame() {
    std::vector<uint16_t> ycc(3 * 65536);
    for (uint32_t v = 0; v < 65536; ++v) ycc[v] = static_cast<uint16_t>(v);
    std::mt19937 rng(11);
    for (size_t i = 65536; i < ycc.size(); ++i) ycc[i] = static_cast<uint16_t>(rng());
    return ycc;
}

TEST(GammaCorrect, TellingEntriesOfTheDriversGamma) {
    auto ycc = ramp_frame();
    const auto before = ycc;
    gamma_correct(ycc, 256, 256, 170);
    const std::vector<std::pair<uint16_t, uint16_t>> entries = {
        {0, 0},         {1, 96},        {256, 2511},    {4096, 12828},  {16384, 28995},
        {32768, 43591}, {49152, 55332}, {65534, 65534}, {65535, 65535},
    };
    for (const auto& [in, out] : entries) EXPECT_EQ(ycc[in], out) << in;
    for (uint32_t v = 1; v < 65536; ++v) ASSERT_GE(ycc[v], ycc[v - 1]) << v;
    EXPECT_TRUE(std::equal(ycc.begin() + 65536, ycc.end(), before.begin() + 65536)) << "chroma changed";
}

TEST(GammaCorrect, EndPointsHoldForEveryPositiveGamma) {
    for (int16_t gamma : {1, 50, 100, 170, 250, 32767}) {
        auto ycc = ramp_frame();
        gamma_correct(ycc, 256, 256, gamma);
        EXPECT_EQ(ycc[0], 0) << gamma;
        EXPECT_EQ(ycc[65535], 65535) << gamma;
    }
}

TEST(GammaCorrect, ZeroAndNegativeGammas) {
    // Gamma 0 takes the largest exponent: everything under full scale goes to 0.
    // A negative gamma gives a negative exponent, so every curve value is at
    // least full scale and may be infinite (gamma -1: 65535^100); all of them
    // are held at 65535, and only luma 0 stays 0.
    struct Case {
        int16_t gamma;
        uint16_t below_full;  // what every value from 1 to 65534 becomes
    };
    for (const Case c : {Case{0, 0}, Case{-1, 65535}, Case{-100, 65535}, Case{-170, 65535}, Case{-32768, 65535}}) {
        auto ycc = ramp_frame();
        gamma_correct(ycc, 256, 256, c.gamma);
        EXPECT_EQ(ycc[0], 0) << c.gamma;
        EXPECT_EQ(ycc[65535], 65535) << c.gamma;
        for (uint32_t v = 1; v < 65535; ++v) ASSERT_EQ(ycc[v], c.below_full) << c.gamma << " at " << v;
    }
}

TEST(GammaCorrect, OnlyTheLumaPlaneIsMapped) {
    // A span longer than the frame: samples past the luma plane keep their value.
    std::vector<uint16_t> ycc(4 * 3 * 2 + 5, 32768);
    gamma_correct(ycc, 4, 2, 170);
    for (size_t i = 0; i < ycc.size(); ++i) EXPECT_EQ(ycc[i], i < 8 ? 43591 : 32768) << i;
}

// The fused pass against the two stages in turn, on the pipeline's gamma and
// others, for stretches that saturate and that leave the luma alone; its map
// held another frame's entries before.
TEST(GammaCorrect, StretchAndGammaMatchesTheTwoStagesInTurn) {
    struct Case {
        const char* name;
        HazeStretch stretch;
    };
    std::array<uint16_t, 65536> map{};
    map.fill(0x5A5A);
    for (const Case& c : {Case{"wide", {328, 253}}, Case{"saturating", {21000, 2}}, Case{"none", {0, 0}}}) {
        for (const int16_t gamma : {int16_t{170}, int16_t{100}, int16_t{250}, int16_t{60}}) {
            auto want = ramp_frame();
            auto got = want;
            vga_haze_apply(want, 256, 256, c.stretch);
            gamma_correct(want, 256, 256, gamma);
            vga_pass_stretch_and_gamma(got, 256, 256, c.stretch, gamma, map);
            EXPECT_EQ(got, want) << c.name << " gamma " << gamma;
        }
    }
}

}  // namespace
