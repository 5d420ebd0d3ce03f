// Chroma block-DCT smoothing: the tables, the worked flat and single-sample
// blocks, the blocks whose DC coefficient falls on a rounding half (where the
// order of the double sums decides the result), partial blocks at the plane's
// edges and the smallest planes.

#include "vga/smooth_chroma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr uint16_t kSentinel = 0xBEEF;

std::vector<uint16_t> smoothed(std::vector<uint16_t> plane, int16_t w, int16_t h) {
    vga_smooth_chroma(plane, w, h);
    return plane;
}

std::vector<uint16_t> flat(size_t n, int32_t offset) {
    return std::vector<uint16_t>(n, static_cast<uint16_t>(32768 + offset));
}

}  // namespace

TEST(SmoothChroma, Tables) {
    const DctTables& t = vga_dct_tables();
    for (int n = 0; n < 8; ++n) EXPECT_EQ(t.basis[0][n], 0.35355339059327373) << n;
    // The DC row is 1 / sqrt(8), one bit below what the cosine formula gives.
    EXPECT_EQ(t.basis[4][0], 0x1.6a09e667f3bcdp-2);
    EXPECT_EQ(t.basis[1][0], 0x1.f6297cff75cb0p-2);
    EXPECT_EQ(t.basis[7][7], -0x1.8f8b83c69a598p-4);
    for (int k = 0; k < 8; ++k) {
        for (int n = 0; n < 8; ++n) {
            EXPECT_EQ(t.basis_t[n][k], t.basis[k][n]);
            double dot = 0.0;
            for (int m = 0; m < 8; ++m) dot += t.basis[k][m] * t.basis[n][m];
            EXPECT_NEAR(dot, k == n ? 1.0 : 0.0, 1e-14) << k << "," << n;
            EXPECT_EQ(t.quant[k][n], 256 * (k + n + 2));
        }
    }
    EXPECT_EQ(t.quant[0][0], 512);
    EXPECT_EQ(t.quant[7][7], 4096);

    // The tables are built once: the driver's call finds them in place, unchanged.
    const DctTables before = t;
    vga_init_dct();
    EXPECT_EQ(&vga_dct_tables(), &t);
    EXPECT_EQ(t.basis, before.basis);
    EXPECT_EQ(t.basis_t, before.basis_t);
    EXPECT_EQ(t.quant, before.quant);
}

// A flat block keeps only its DC coefficient, quantised in steps of 512, so
// its offset from neutral comes back as a multiple of 64 truncated toward zero.
TEST(SmoothChroma, FlatBlocks) {
    const std::pair<uint16_t, uint16_t> cases[] = {
        {32768, 32768},       {32768 + 100, 32832}, {32768 + 63, 32768},  {32768 - 63, 32768}, {32768 + 64, 32832},
        {32768 - 100, 32704}, {32768 - 127, 32704}, {32768 + 128, 32896}, {65535, 65472},      {0, 0},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(smoothed(std::vector<uint16_t>(64, in), 8, 8), std::vector<uint16_t>(64, out));
    }
}

TEST(SmoothChroma, SingleSampleVanishes) {
    for (const size_t at : {size_t{0}, size_t{27}, size_t{63}}) {
        std::vector<uint16_t> block = flat(64, 0);
        block[at] = 32768 + 1000;
        EXPECT_EQ(smoothed(block, 8, 8), flat(64, 0)) << at;
    }
}

// Blocks of 64k with four samples one lower sum to 4096k - 4: the exact DC
// coefficient is 512k - 0.5, and the double sums taken rows first, k ascending,
// land on one side of the half or the other depending on where the lower samples
// sit. Each case flips under another order (columns first, k descending) or a
// fused multiply-add; the landing points were checked with exact rational
// arithmetic replaying each rounding.
struct HalfCase {
    int32_t k;
    std::pair<int, int> lowered[4];
    int32_t offset;  // of the whole smoothed block
};

TEST(SmoothChroma, DcOnARoundingHalfFollowsTheSumOrder) {
    const HalfCase cases[] = {
        {1, {{1, 0}, {1, 1}, {3, 1}, {6, 4}}, 64},   // lands on 511.5 exactly
        {2, {{0, 1}, {0, 3}, {1, 5}, {2, 6}}, 128},  // lands on 1023.5 exactly
        {2, {{0, 6}, {0, 7}, {1, 1}, {6, 0}}, 64},   // lands just below 1023.5
        {2, {{1, 0}, {1, 7}, {5, 6}, {6, 2}}, 64},   // lands just below 1023.5
    };
    for (const HalfCase& c : cases) {
        std::vector<uint16_t> block = flat(64, 64 * c.k);
        int32_t sum = 0;
        for (const auto& [r, col] : c.lowered) block[static_cast<size_t>(r * 8 + col)] -= 1;
        for (const uint16_t s : block) sum += int32_t{s} - 32768;
        ASSERT_EQ(sum, 4096 * c.k - 4);
        EXPECT_EQ(smoothed(block, 8, 8), flat(64, c.offset)) << "k " << c.k << " offset " << c.offset;
    }
}

// -4092 / 8 = -511.5 exactly: halves round away from zero, to -512, which
// quantises to one step down rather than to neutral.
TEST(SmoothChroma, NegativeHalfRoundsAwayFromZero) {
    std::vector<uint16_t> block = flat(64, -64);
    for (const size_t at : {size_t{8}, size_t{9}, size_t{27}, size_t{33}}) block[at] += 1;
    EXPECT_EQ(smoothed(block, 8, 8), flat(64, -64));
}

// Full-scale contrast overshoots after quantisation; the results clamp rather
// than wrap around.
TEST(SmoothChroma, OvershootClampsAtBothEnds) {
    std::vector<uint16_t> block(64);
    for (size_t i = 0; i < 64; ++i) block[i] = (i % 8) < 4 ? 0 : 65535;
    const std::vector<uint16_t> out = smoothed(block, 8, 8);
    bool clamped_low = false, clamped_high = false;
    for (size_t i = 0; i < 64; ++i) {
        if ((i % 8) < 4) {
            EXPECT_LT(out[i], 8192) << i;
            clamped_low |= out[i] == 0;
        } else {
            EXPECT_GT(out[i], 57343) << i;
            clamped_high |= out[i] == 65535;
        }
    }
    EXPECT_TRUE(clamped_low);
    EXPECT_TRUE(clamped_high);
}

TEST(SmoothChroma, BlocksAreIndependent) {
    // 16x8: a flat +100 block beside a flat -100 block.
    std::vector<uint16_t> plane(16 * 8);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = (i % 16) < 8 ? 32868 : 32668;
    const std::vector<uint16_t> out = smoothed(plane, 16, 8);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], (i % 16) < 8 ? 32832 : 32704) << i;
}

// A 12x10 plane has partial blocks on the right (4 wide), at the bottom (2 high)
// and in the corner. Each must come out as the full 8x8 block whose missing
// samples repeat the nearest sample inside, cut back to the plane; no sample
// outside the plane is touched, including the next row's start.
TEST(SmoothChroma, PartialBlocksRepeatTheEdgeAndWriteOnlyInside) {
    constexpr int16_t w = 12, h = 10;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-700, 700);
    std::vector<uint16_t> plane(w * h);
    for (size_t i = 0; i < plane.size(); ++i) {
        // A ramp keeps some coefficients above their steps so the blocks change.
        plane[i] = static_cast<uint16_t>(30000 + 400 * static_cast<int>(i % w) + noise(rng));
    }

    std::vector<uint16_t> expected = plane;
    for (int by = 0; by < h; by += 8) {
        for (int bx = 0; bx < w; bx += 8) {
            std::vector<uint16_t> block(64);
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) {
                    const int y = std::min(by + r, h - 1), x = std::min(bx + c, w - 1);
                    block[static_cast<size_t>(r * 8 + c)] = plane[static_cast<size_t>(y * w + x)];
                }
            }
            vga_smooth_block(block, 8, 8, 0, 0);
            for (int r = 0; r < 8 && by + r < h; ++r) {
                for (int c = 0; c < 8 && bx + c < w; ++c) {
                    expected[static_cast<size_t>((by + r) * w + bx + c)] = block[static_cast<size_t>(r * 8 + c)];
                }
            }
        }
    }
    ASSERT_NE(expected, plane);

    std::vector<uint16_t> room(plane);
    room.resize(plane.size() + 16, kSentinel);
    vga_smooth_chroma(std::span<uint16_t>(room).first(plane.size()), w, h);
    EXPECT_EQ(std::vector<uint16_t>(room.begin(), room.begin() + w * h), expected);
    for (size_t i = plane.size(); i < room.size(); ++i) EXPECT_EQ(room[i], kSentinel) << i;

    // A flat partial block behaves like a flat full block.
    EXPECT_EQ(smoothed(flat(w * h, 100), w, h), flat(w * h, 64));
}

TEST(SmoothChroma, TinyPlanesAreFlatBlocks) {
    EXPECT_EQ(smoothed({32768 + 100}, 1, 1), std::vector<uint16_t>{32832});
    EXPECT_EQ(smoothed({65535}, 1, 1), std::vector<uint16_t>{65472});
    EXPECT_EQ(smoothed(flat(3, -100), 3, 1), flat(3, -64));
    EXPECT_EQ(smoothed(flat(2, 63), 1, 2), flat(2, 0));
}

TEST(SmoothChroma, BlocksOutsideThePlaneOrShortBuffersAreIgnored) {
    std::vector<uint16_t> plane = flat(64, 100);
    vga_smooth_block(plane, 8, 8, 8, 0);
    vga_smooth_block(plane, 8, 8, 0, 8);
    vga_smooth_block(plane, 8, 8, -1, 0);
    vga_smooth_block(std::span<uint16_t>(plane).first(63), 8, 8, 0, 0);
    vga_smooth_chroma(std::span<uint16_t>(plane).first(63), 8, 8);
    EXPECT_EQ(plane, flat(64, 100));
}

// The largest half-size plane, 1364 x 1364, is 170.5 blocks across and down.
TEST(SmoothChroma, LargestPlane) {
    constexpr int16_t side = 1364;
    EXPECT_EQ(smoothed(flat(size_t{side} * side, 200), side, side), flat(size_t{side} * side, 192));
}
