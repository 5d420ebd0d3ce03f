// Half-size chroma resampling: the worked reductions and expansions, the edge
// taps at the first, last-but-one and last rows and columns, tiny planes, and
// that neither stage writes past the samples it owns.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "vga/expand_chroma.h"
#include "vga/shrink_chroma.h"

namespace {

constexpr uint16_t kSentinel = 0xBEEF;

std::vector<uint16_t> shrink(const std::vector<uint16_t>& plane, int16_t w, int16_t h) {
    std::vector<uint16_t> half(static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2), kSentinel);
    vga_shrink_chroma(plane, w, h, half);
    return half;
}

std::vector<uint16_t> expand(const std::vector<uint16_t>& half, int16_t hw, int16_t hh) {
    std::vector<uint16_t> plane(4 * static_cast<size_t>(hw) * static_cast<size_t>(hh), kSentinel);
    vga_expand_chroma(half, hw, hh, plane);
    return plane;
}

// A w x h plane that is 0 except for `value` at (row, col).
std::vector<uint16_t> impulse(int w, int h, int row, int col, uint16_t value) {
    std::vector<uint16_t> plane(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    plane[static_cast<size_t>(row * w + col)] = value;
    return plane;
}

}  // namespace

TEST(ShrinkChroma, SingleSampleSpreadsOverItsNeighbours) {
    const std::vector<uint16_t> half = shrink(impulse(8, 8, 2, 2, 32), 8, 8);
    const std::vector<uint16_t> expected = {
        0, 2, 0, 0,  //
        2, 4, 0, 0,  //
        0, 0, 0, 0,  //
        0, 0, 0, 0,
    };
    EXPECT_EQ(half, expected);
}

// A 6x6 plane has a first, a last-but-one and a last output row and column, so
// every tap rule shows. A sample of 32 yields its weight in each output.
struct ImpulseCase {
    int row, col;
    std::vector<uint16_t> half;  // 3x3
};

TEST(ShrinkChroma, EdgeTapsOfEveryKind) {
    const ImpulseCase cases[] = {
        // Row and column 0 stand in for the missing -1: weight 4 + 2 + 2.
        {0, 0, {8, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Last-but-one output: its far tap stops at row/column 3, which the last
        // output also takes as its near tap.
        {3, 3, {0, 0, 0, 0, 8, 2, 0, 2, 0}},
        // Last output: row/column 4 is both inner taps.
        {4, 4, {0, 0, 0, 0, 0, 0, 0, 0, 16}},
        // Row/column 5 is only ever a far tap, so the corner sample has no weight.
        {5, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {5, 4, {0, 0, 0, 0, 0, 0, 0, 0, 4}},
    };
    for (const ImpulseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "sample at " << c.row << "," << c.col);
        EXPECT_EQ(shrink(impulse(6, 6, c.row, c.col, 32), 6, 6), c.half);
    }
}

TEST(ShrinkChroma, SmallestPlaneUsesOnlyItsOwnSamples) {
    // 2x2: S = 24 P00 + 4 P01 + 4 P10; P11 has no weight. 44 / 32 rounds up to 2.
    EXPECT_EQ(shrink({1, 2, 3, 65535}, 2, 2), std::vector<uint16_t>{2});
    EXPECT_EQ(shrink({65535, 65535, 65535, 0}, 2, 2), std::vector<uint16_t>{65535});
}

TEST(ShrinkChroma, WritesOnlyTheHalfPlane) {
    const std::vector<uint16_t> plane(8 * 6, 1000);
    std::vector<uint16_t> half(4 * 3 + 5, kSentinel);
    vga_shrink_chroma(plane, 8, 6, half);
    for (size_t i = 0; i < half.size(); ++i) EXPECT_EQ(half[i], i < 12 ? 1000 : kSentinel) << i;
}

TEST(ExpandChroma, WorkedTwoByTwo) {
    const std::vector<uint16_t> expected = {
        3, 9, 12, 12,  //
        1, 3, 4,  4,   //
        0, 0, 0,  0,   //
        0, 0, 0,  0,
    };
    EXPECT_EQ(expand({0, 16, 0, 0}, 2, 2), expected);
}

TEST(ExpandChroma, SingleSampleAndSingleRowOrColumn) {
    EXPECT_EQ(expand({65535}, 1, 1), std::vector<uint16_t>(4, 65535));
    EXPECT_EQ(expand({7}, 1, 1), std::vector<uint16_t>(4, 7));
    // One row: the row below repeats the row itself.
    EXPECT_EQ(expand({0, 16}, 2, 1), (std::vector<uint16_t>{4, 12, 16, 16, 4, 12, 16, 16}));
    // One column: the column to the right repeats the column itself.
    EXPECT_EQ(expand({0, 16}, 1, 2), (std::vector<uint16_t>{4, 4, 12, 12, 16, 16, 16, 16}));
}

TEST(ExpandChroma, WritesOnlyTheFullPlane) {
    const std::vector<uint16_t> half(3 * 2, 500);
    std::vector<uint16_t> plane(6 * 4 + 7, kSentinel);
    vga_expand_chroma(half, 3, 2, plane);
    for (size_t i = 0; i < plane.size(); ++i) EXPECT_EQ(plane[i], i < 24 ? 500 : kSentinel) << i;
}

TEST(ChromaResample, BuffersTooSmallAreLeftAlone) {
    const std::vector<uint16_t> plane(8 * 8, 1000);
    std::vector<uint16_t> half(15, kSentinel);
    vga_shrink_chroma(std::span<const uint16_t>(plane).first(63), 8, 8, half);
    vga_shrink_chroma(plane, 8, 8, std::span<uint16_t>(half).first(15));
    EXPECT_EQ(half, std::vector<uint16_t>(15, kSentinel));

    std::vector<uint16_t> full(64, kSentinel);
    vga_expand_chroma(std::vector<uint16_t>(16, 9), 4, 4, std::span<uint16_t>(full).first(63));
    vga_expand_chroma(std::vector<uint16_t>(15, 9), 4, 4, full);
    EXPECT_EQ(full, std::vector<uint16_t>(64, kSentinel));
}

// A uniform plane comes back unchanged: the rounding-up constants never push a
// uniform value up. Sizes span the smallest to the largest accepted frame.
TEST(ChromaResample, UniformPlaneSurvivesBothWays) {
    struct Size {
        int16_t w, h;
    };
    const Size sizes[] = {{2, 2}, {2, 8}, {8, 2}, {4, 4}, {6, 10}, {320, 240}, {640, 480}, {2728, 2728}};
    const uint16_t values[] = {0, 1, 31, 32768, 65534, 65535};
    for (const Size s : sizes) {
        const size_t n = static_cast<size_t>(s.w) * static_cast<size_t>(s.h);
        for (const uint16_t v : values) {
            SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " of " << v);
            const std::vector<uint16_t> plane(n, v);
            const std::vector<uint16_t> half = shrink(plane, s.w, s.h);
            ASSERT_EQ(half, std::vector<uint16_t>(n / 4, v));
            ASSERT_EQ(expand(half, static_cast<int16_t>(s.w / 2), static_cast<int16_t>(s.h / 2)), plane);
        }
    }
}

// Every output is a weighted mean, so it stays within the input's range; the
// planes are sized exactly, so a tap past any edge shows under the sanitizers.
TEST(ChromaResample, EverySmallSizeStaysInsideItsPlanesAndRange) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> pick(40000, 65535);
    for (int16_t h = 2; h <= 24; h += 2) {
        for (int16_t w = 2; w <= 24; w += 2) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            std::vector<uint16_t> plane(static_cast<size_t>(w) * static_cast<size_t>(h));
            for (uint16_t& s : plane) s = static_cast<uint16_t>(pick(rng));
            const std::vector<uint16_t> half = shrink(plane, w, h);
            for (const uint16_t s : half) ASSERT_GE(s, 40000);
            const std::vector<uint16_t> back = expand(half, static_cast<int16_t>(w / 2), static_cast<int16_t>(h / 2));
            for (const uint16_t s : back) ASSERT_GE(s, 40000);
        }
    }
}
