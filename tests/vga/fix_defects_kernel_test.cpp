// The defect pass that visits only candidate sites against the readable pass:
// seeded frames of every checked size, sparse and clustered defects whose
// corrections change what later sites see, extreme values and every kind of threshold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernel_check.h"
#include "vga/fix_defects.h"
#include "vga/kernels.h"

namespace {

void expect_same(const std::vector<uint8_t>& frame, int w, int h, int16_t threshold) {
    static const auto levels =
        kernel_check::levels(vga_kernels_up_to, [](const VgaKernels& k) { return k.fix_defects_flags; });
    std::vector<uint8_t> expected = frame;
    vga_fix_defects_reference(expected, static_cast<int16_t>(w), static_cast<int16_t>(h), threshold);
    for (const auto& [name, kernels] : levels) {
        std::vector<uint8_t> actual = frame;
        vga_fix_defects_with(actual, static_cast<int16_t>(w), static_cast<int16_t>(h), threshold, kernels);
        for (size_t i = 0; i < frame.size(); ++i) {
            ASSERT_EQ(int{actual[i]}, int{expected[i]})
                << name << ": site " << i % static_cast<size_t>(w) << "," << i / static_cast<size_t>(w) << " of " << w
                << "x" << h << ", threshold " << threshold;
        }
    }
}

// A field of `base` with noise of +-spread, sprinkled with hot and dead sites at
// the given density, some in same-colour pairs, rows and blocks so that their
// corrections feed the tests of the sites after them.
std::vector<uint8_t> defective_field(int w, int h, uint32_t seed, int base, int spread, double density) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> noise(-spread, spread);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<uint8_t> f(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (auto& v : f) v = static_cast<uint8_t>(std::clamp(base + noise(gen), 0, 255));
    for (size_t i = 0; i < f.size(); ++i) {
        if (u(gen) >= density) continue;
        const uint8_t bad = u(gen) < 0.5 ? static_cast<uint8_t>(255 - noise(gen) / 2 - spread)
                                         : static_cast<uint8_t>(std::max(0, noise(gen) / 2 + spread / 2));
        const double shape = u(gen);
        f[i] = bad;
        // Clusters: the E neighbour, the S neighbour or a 2x2 same-colour block.
        if (shape < 0.3 && i + 2 < f.size()) f[i + 2] = bad;
        if (shape > 0.7 && i + 2 * static_cast<size_t>(w) < f.size()) f[i + 2 * static_cast<size_t>(w)] = bad;
        if (shape > 0.85 && i + 2 * static_cast<size_t>(w) + 2 < f.size()) {
            f[i + 2] = bad;
            f[i + 2 * static_cast<size_t>(w) + 2] = bad;
        }
    }
    return f;
}

TEST(FixDefectsKernel, SeededFramesOfEverySize) {
    uint32_t seed = 1;
    for (const auto& [w, h] : kernel_check::frame_sizes()) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto n = static_cast<size_t>(w) * static_cast<size_t>(h);
        expect_same(kernel_check::seeded<uint8_t>(n, seed++, 0, 255), w, h, 24);
        expect_same(defective_field(w, h, seed++, 100, 8, 0.02), w, h, 24);
        expect_same(defective_field(w, h, seed++, 40, 20, 0.2), w, h, 24);
    }
}

// Staircases along a row and down a column, 30 lower at each same-colour step:
// a site stands out only once the site before it has been corrected down to the
// field, so each correction decides the next site.
TEST(FixDefectsKernel, CorrectionsThatDecideLaterSites) {
    constexpr int w = 64, h = 40;
    std::vector<uint8_t> rows(w * h, 50), cols(w * h, 50), spikes(w * h, 120);
    for (int x = 4; x <= 16; x += 2) rows[static_cast<size_t>(10 * w + x)] = static_cast<uint8_t>(250 - 15 * (x - 4));
    for (int x = 31; x <= 43; x += 2) rows[static_cast<size_t>(21 * w + x)] = static_cast<uint8_t>(250 - 15 * (x - 31));
    for (int y = 3; y <= 15; y += 2) cols[static_cast<size_t>(y * w + 17)] = static_cast<uint8_t>(250 - 15 * (y - 3));
    // Alternating hot and dead sites of one colour that each hide the other.
    for (int y = 4; y < 20; y += 2) {
        for (int x = 4; x < 40; x += 2) spikes[static_cast<size_t>(y * w + x)] = ((x + y) / 2) % 2 == 0 ? 255 : 0;
    }
    for (const int16_t t : {int16_t{24}, int16_t{0}, int16_t{60}}) {
        expect_same(rows, w, h, t);
        expect_same(cols, w, h, t);
        expect_same(spikes, w, h, t);
    }
}

// Thresholds from the whole signed range: within a byte the fast pass runs,
// outside it the readable pass does; both must match it.
TEST(FixDefectsKernel, EveryKindOfThreshold) {
    const std::vector<uint8_t> noise = kernel_check::seeded<uint8_t>(66 * 62, 77, 0, 255);
    const std::vector<uint8_t> extremes = kernel_check::seeded<uint8_t>(66 * 62, 78, 0, 1);
    std::vector<uint8_t> saturated = extremes;
    for (auto& v : saturated) v = v != 0 ? 255 : 0;
    for (const int16_t t : {int16_t{-32768}, int16_t{-300}, int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{6},
                            int16_t{24}, int16_t{231}, int16_t{232}, int16_t{255}, int16_t{256}, int16_t{32767}}) {
        expect_same(noise, 66, 62, t);
        expect_same(saturated, 66, 62, t);
        expect_same(defective_field(66, 62, 9, 250, 5, 0.05), 66, 62, t);
        expect_same(defective_field(66, 62, 10, 4, 4, 0.05), 66, 62, t);
    }
}

TEST(FixDefectsKernel, FramesTooSmallOrShortAreLeftAlone) {
    for (const auto& [w, h] : {std::pair{4, 10}, std::pair{10, 4}, std::pair{0, 10}, std::pair{10, -3}}) {
        std::vector<uint8_t> frame = kernel_check::seeded<uint8_t>(64, 3, 0, 255);
        const std::vector<uint8_t> before = frame;
        vga_fix_defects(frame, static_cast<int16_t>(w), static_cast<int16_t>(h), 24);
        EXPECT_EQ(frame, before) << w << "x" << h;
    }
    std::vector<uint8_t> frame = kernel_check::seeded<uint8_t>(100, 4, 0, 255);
    const std::vector<uint8_t> before = frame;
    vga_fix_defects(std::span<uint8_t>(frame).first(99), 10, 10, 24);
    EXPECT_EQ(frame, before);
}

}  // namespace
