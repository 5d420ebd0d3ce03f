// Luma sharpening: the worked values, the detail threshold, clamping, small
// frames against a whole-plane reference, and a ring too short for the frame.

#include "vga/sharpen_luma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// A luma plane filled with `fill` followed by two chroma planes of seeded noise.
struct Frame {
    int16_t w, h;
    std::vector<uint16_t> ycc;
    Frame(int16_t width, int16_t height, uint16_t fill) : w(width), h(height), ycc(3 * size_t(width) * height) {
        std::fill_n(ycc.begin(), size_t(w) * h, fill);
        std::mt19937 rng(3);
        for (size_t i = size_t(w) * h; i < ycc.size(); ++i) ycc[i] = static_cast<uint16_t>(rng());
    }
    uint16_t& at(int x, int y) { return ycc[size_t(y) * w + x]; }
    // A ring that held other rows before, as a kept plan's does.
    void sharpen() {
        std::vector<uint16_t> ring(vga_sharpen_ring_size(w), 0xA5A5);
        vga_sharpen_luma(ycc, w, h, ring);
    }
};

// The filter written plainly over a copy of the whole plane, edges clamped.
std::vector<uint16_t> reference(const std::vector<uint16_t>& luma, int w, int h) {
    std::vector<uint16_t> out = luma;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int32_t sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += luma[size_t(std::clamp(y + dy, 0, h - 1)) * w + std::clamp(x + dx, 0, w - 1)];
            const int32_t c = luma[size_t(y) * w + x];
            const int32_t d = c - sum / 9;
            if (std::abs(d) >= 4) out[size_t(y) * w + x] = static_cast<uint16_t>(std::clamp(c + 4 * d, 0, 65535));
        }
    return out;
}

TEST(SharpenLuma, WorkedValues) {
    Frame flat(8, 6, 12345);
    const auto flat_before = flat.ycc;
    flat.sharpen();
    EXPECT_EQ(flat.ycc, flat_before);

    Frame step(4, 4, 1000);
    for (int y = 0; y < 4; ++y) step.at(2, y) = step.at(3, y) = 2000;
    step.sharpen();
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::vector<uint16_t>(step.ycc.begin() + 4 * y, step.ycc.begin() + 4 * y + 4),
                  (std::vector<uint16_t>{1000, 0, 3336, 2000}))
            << "row " << y;

    Frame spike(5, 5, 0);
    spike.at(2, 2) = 10000;
    spike.sharpen();
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(spike.at(x, y), x == 2 && y == 2 ? 45556 : 0) << x << "," << y;

    Frame corner(4, 4, 0);
    corner.at(0, 0) = 9000;
    corner.sharpen();
    EXPECT_EQ(corner.at(0, 0), 29000);
    EXPECT_EQ(corner.at(1, 1), 0);
}

TEST(SharpenLuma, MidGreyMeanIsSharpened) {
    // The centre's window sums to 9 x 32768, so its mean is exactly mid-grey;
    // the detail of 72 is pushed out to 32840 + 288. Each neighbour's window
    // has the same mean, so they move down by 4 x 9.
    Frame f(5, 5, 32759);
    f.at(2, 2) = 32840;
    f.sharpen();
    EXPECT_EQ(f.at(2, 2), 33128);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x)
            if (x != 2 || y != 2) {
                EXPECT_EQ(f.at(x, y), 32723) << x << "," << y;
            }
    EXPECT_EQ(f.at(0, 0), 32759);
}

TEST(SharpenLuma, DetailBelowFourIsKept) {
    // A single sample in a field of 1000; the neighbours' detail stays under 4.
    struct Case {
        uint16_t centre, expected;
    };
    for (const Case c : {Case{1003, 1003}, Case{1004, 1020}, Case{996, 996}, Case{995, 979}}) {
        Frame f(5, 5, 1000);
        f.at(2, 2) = c.centre;
        f.sharpen();
        EXPECT_EQ(f.at(2, 2), c.expected) << c.centre;
        for (int x : {1, 3}) EXPECT_EQ(f.at(x, 2), 1000) << c.centre;
    }
}

TEST(SharpenLuma, ResultsAreClamped) {
    Frame peak(5, 5, 0);
    peak.at(2, 2) = 60000;  // 60000 + 4 x 53334 would overshoot
    peak.sharpen();
    EXPECT_EQ(peak.at(2, 2), 65535);

    Frame hole(5, 5, 65535);
    hole.at(2, 2) = 0;  // 0 - 4 x 58253 would undershoot
    hole.sharpen();
    EXPECT_EQ(hole.at(2, 2), 0);
    EXPECT_EQ(hole.at(2, 1), 65535);
}

TEST(SharpenLuma, SmallFramesMatchTheWholePlaneFilter) {
    // Exact-size buffers, so a read past a row or past the last row shows under
    // the sanitizers. Narrow-band noise exercises the detail threshold too.
    struct Size {
        int16_t w, h;
    };
    std::mt19937 rng(2024);
    for (const Size s : {Size{2, 2}, Size{2, 6}, Size{6, 2}, Size{3, 3}, Size{1, 4}, Size{4, 1}, Size{16, 10}}) {
        for (const bool narrow : {true, false}) {
            Frame f(s.w, s.h, 0);
            const size_t n = size_t(s.w) * s.h;
            for (size_t i = 0; i < n; ++i) f.ycc[i] = static_cast<uint16_t>(narrow ? 29992 + rng() % 16 : rng());
            const std::vector<uint16_t> luma(f.ycc.begin(), f.ycc.begin() + n);
            const std::vector<uint16_t> chroma(f.ycc.begin() + n, f.ycc.end());
            f.sharpen();
            EXPECT_EQ(std::vector<uint16_t>(f.ycc.begin(), f.ycc.begin() + n), reference(luma, s.w, s.h))
                << s.w << "x" << s.h << (narrow ? " narrow" : " full");
            EXPECT_EQ(std::vector<uint16_t>(f.ycc.begin() + n, f.ycc.end()), chroma) << "chroma changed";
        }
    }
}

TEST(SharpenLuma, ShortRingLeavesLumaUnchanged) {
    Frame f(5, 5, 0);
    f.at(2, 2) = 10000;
    const auto before = f.ycc;
    std::vector<uint16_t> ring(vga_sharpen_ring_size(5) - 1);
    vga_sharpen_luma(f.ycc, 5, 5, ring);
    EXPECT_EQ(f.ycc, before);
}

}  // namespace
