// Defect correction: the bright and dark thresholds, the median that replaces a
// defect, the untouched border and the in-place order of the pass.

#include "vga/fix_defects.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr int16_t kT = 24;

struct Frame {
    int16_t w, h;
    std::vector<uint8_t> px;
    Frame(int16_t width, int16_t height, uint8_t fill) : w(width), h(height), px(size_t(width) * height, fill) {}
    uint8_t& at(int y, int x) { return px[size_t(y) * w + x]; }
    void fix(int16_t t = kT) { vga_fix_defects(px, w, h, t); }
};

TEST(CompareSamples, ReturnsFirstMinusSecond) {
    EXPECT_EQ(vga_compare_samples(7, 3), 4);
    EXPECT_EQ(vga_compare_samples(3, 7), -4);
    EXPECT_EQ(vga_compare_samples(255, 255), 0);
}

TEST(FixDefects, HotAndDeadPixelInFlatFieldBecomeTheField) {
    for (uint8_t bad : {uint8_t{255}, uint8_t{0}}) {
        Frame f(10, 10, 100);
        f.at(5, 4) = bad;
        f.fix();
        EXPECT_EQ(f.at(5, 4), 100) << int(bad);
        for (uint8_t v : f.px) EXPECT_EQ(v, 100);
    }
}

// One neighbour set to `neighbour` in a flat field of `field`; the centre holds
// `centre`. The tests are against the extreme neighbour, so which one it is
// must not matter: every one of the eight positions is tried.
struct ThresholdCase {
    uint8_t field, neighbour, centre;
    bool corrected;
};

TEST(FixDefects, ThresholdsAreInclusiveAgainstTheExtremeNeighbour) {
    const ThresholdCase cases[] = {
        {100, 110, 134, true},   // exactly 24 above the brightest
        {100, 110, 133, false},  // 23 above
        {100, 90, 84, true},     // exactly 6 below the darkest
        {100, 90, 85, false},    // 5 below
        {100, 231, 255, true},   // 255 - 24 reaches 231
        {100, 232, 255, false},  // a neighbour of 232 or more rules out the bright test
        {10, 6, 0, true},        // 0 + 6 reaches 6
        {10, 5, 0, false},       // a neighbour of 5 or less rules out the dark test
    };
    const int offsets[8][2] = {{-2, -2}, {-2, 0}, {-2, 2}, {0, -2}, {0, 2}, {2, -2}, {2, 0}, {2, 2}};
    for (const auto& c : cases) {
        for (const auto& o : offsets) {
            Frame f(10, 10, c.field);
            f.at(4, 4) = c.centre;
            f.at(4 + o[0], 4 + o[1]) = c.neighbour;
            f.fix();
            const uint8_t expected = c.corrected ? c.field : c.centre;
            EXPECT_EQ(f.at(4, 4), expected)
                << int(c.neighbour) << " at " << o[0] << "," << o[1] << " centre " << int(c.centre);
        }
    }
}

TEST(FixDefects, BrightThresholdIsTheArgument) {
    Frame f(10, 10, 100);
    f.at(4, 4) = 110;
    f.fix(10);
    EXPECT_EQ(f.at(4, 4), 100);
    Frame g(10, 10, 100);
    g.at(4, 4) = 110;
    g.fix(11);
    EXPECT_EQ(g.at(4, 4), 110);
}

TEST(FixDefects, BrightDefectTakesSecondLargestOfTheCross) {
    Frame f(10, 10, 100);
    f.at(4, 4) = 200;
    f.at(2, 4) = 110;  // N
    f.at(4, 2) = 120;  // W
    f.at(4, 6) = 105;  // E
    f.at(6, 4) = 101;  // S
    f.fix();
    EXPECT_EQ(f.at(4, 4), 110);  // median of 200, 110, 120, 105, 101
}

TEST(FixDefects, DarkDefectTakesSecondSmallestOfTheCross) {
    Frame f(10, 10, 100);
    f.at(5, 5) = 20;
    f.at(3, 5) = 90;  // N
    f.at(5, 3) = 80;  // W
    f.at(5, 7) = 95;  // E
    f.at(7, 5) = 99;  // S
    f.fix();
    EXPECT_EQ(f.at(5, 5), 90);
}

TEST(FixDefects, TwoEqualDefectsInARowBothStay) {
    Frame f(12, 10, 100);
    f.at(4, 4) = 250;
    f.at(4, 6) = 250;
    f.fix();
    EXPECT_EQ(f.at(4, 4), 250);
    EXPECT_EQ(f.at(4, 6), 250);
}

TEST(FixDefects, EarlierCorrectionsAreSeenLaterOnesAreNot) {
    // The brighter defect first: once it is corrected, the second is tested
    // against the corrected value and goes too.
    Frame f(12, 10, 100);
    f.at(4, 4) = 230;
    f.at(4, 6) = 200;
    f.fix();
    EXPECT_EQ(f.at(4, 4), 100);
    EXPECT_EQ(f.at(4, 6), 100);

    // The brighter one second: the first still sees it as its E neighbour and stays.
    Frame g(12, 10, 100);
    g.at(4, 4) = 200;
    g.at(4, 6) = 230;
    g.fix();
    EXPECT_EQ(g.at(4, 4), 200);
    EXPECT_EQ(g.at(4, 6), 100);

    // The same holds down a column (N is corrected, S is not yet).
    Frame h(10, 12, 100);
    h.at(4, 4) = 230;
    h.at(6, 4) = 200;
    h.fix();
    EXPECT_EQ(h.at(4, 4), 100);
    EXPECT_EQ(h.at(6, 4), 100);
}

TEST(FixDefects, OtherColoursAreNeverRead) {
    // Every site one step away (another colour) is saturated; the centre is
    // still judged only against its own colour two sites away.
    Frame f(10, 10, 100);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) f.at(4 + dy, 4 + dx) = 255;
    f.at(4, 4) = 200;
    f.fix();
    EXPECT_EQ(f.at(4, 4), 100);
}

TEST(FixDefects, BorderOfTwoIsNeverChanged) {
    std::mt19937 rng(12345);
    Frame f(16, 12, 0);
    // Isolated extremes everywhere, so many interior sites are corrected.
    for (auto& v : f.px) v = (rng() & 1) ? 0 : 255;
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x)
            if ((y + x) % 3 == 0) f.at(y, x) = uint8_t(rng() % 256);
    const Frame before = f;
    f.fix();
    int changed = 0;
    for (int y = 0; y < f.h; ++y) {
        for (int x = 0; x < f.w; ++x) {
            const bool border = y < 2 || y >= f.h - 2 || x < 2 || x >= f.w - 2;
            const size_t i = size_t(y) * f.w + x;
            if (border) {
                EXPECT_EQ(f.px[i], before.px[i]) << y << "," << x;
            }
            changed += f.px[i] != before.px[i];
        }
    }
    EXPECT_GT(changed, 0);

    // A defect on the border stays a defect.
    Frame g(10, 10, 100);
    g.at(1, 4) = 255;
    g.at(4, 8) = 0;
    g.fix();
    EXPECT_EQ(g.at(1, 4), 255);
    EXPECT_EQ(g.at(4, 8), 0);
}

TEST(FixDefects, SmallFramesAndLargerSpansStayInBounds) {
    // Too small for any site with a full ring: nothing changes.
    for (int16_t s : {int16_t{2}, int16_t{4}}) {
        Frame f(s, s, 100);
        f.at(s - 1, s - 1) = 255;
        const auto before = f.px;
        f.fix();
        EXPECT_EQ(f.px, before);
    }
    // 5x5 visits exactly (2, 2).
    Frame f(5, 5, 100);
    f.at(2, 2) = 255;
    f.fix();
    EXPECT_EQ(f.at(2, 2), 100);

    // Samples past width x height are never touched.
    std::vector<uint8_t> buf(8 * 6 + 16, 0);
    for (size_t i = 8 * 6; i < buf.size(); ++i) buf[i] = 255;
    buf[3 * 8 + 3] = 255;
    vga_fix_defects(buf, 8, 6, kT);
    EXPECT_EQ(buf[3 * 8 + 3], 0);
    for (size_t i = 8 * 6; i < buf.size(); ++i) EXPECT_EQ(buf[i], 255);
}

TEST(FixDefects, RefusesSpansShorterThanTheFrame) {
    std::vector<uint8_t> buf(10 * 10 - 1, 100);
    buf[44] = 255;
    vga_fix_defects(buf, 10, 10, kT);
    EXPECT_EQ(buf[44], 255);
}

}  // namespace
