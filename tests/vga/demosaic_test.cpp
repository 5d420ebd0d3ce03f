// Demosaic: luma summation order, the window and its red interpolation, the
// block chroma with its luma-dependent gain, and the edges of the frame.

#include "vga/demosaic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

struct Frame {
    int16_t w, h;
    std::vector<uint16_t> wcd;
    std::vector<uint16_t> ycc;
    Frame(int16_t width, int16_t height, uint16_t fill = 0)
        : w(width), h(height), wcd(size_t(width) * height, fill), ycc(3 * size_t(width) * height, 0xBEEF) {}
    size_t n() const { return size_t(w) * h; }
    uint16_t& s(int y, int x) { return wcd[size_t(y) * w + x]; }
    uint16_t Y(int y, int x) const { return ycc[size_t(y) * w + x]; }
    uint16_t Cb(int y, int x) const { return ycc[n() + size_t(y) * w + x]; }
    uint16_t Cr(int y, int x) const { return ycc[2 * n() + size_t(y) * w + x]; }
    void run() { vga_demosaic(wcd, w, h, ycc); }
    void randomise(uint32_t seed, uint16_t top) {
        std::mt19937 rng(seed);
        for (auto& v : wcd) v = uint16_t(rng() % (uint32_t{top} + 1));
    }
};

TEST(Luma, SumsInTheGivenOrderAndTruncates) {
    // (0.299 + 0.587) + 0.114 falls just short of 1; the other grouping reaches it.
    EXPECT_EQ(vga_luma(1, 1, 1), 0);
    EXPECT_EQ(vga_luma(1000, 1000, 1000), 1000);
    EXPECT_EQ(vga_luma(65535, 65535, 65535), 65534);
    EXPECT_EQ(vga_luma(40000, 0, 0), 11960);
    EXPECT_EQ(vga_luma(0, 0, 0), 0);
    EXPECT_EQ(vga_luma(-10, 0, 0), -2);  // toward zero
}

TEST(Luma, OutOfRangeInputsSaturate) {
    EXPECT_EQ(vga_luma(1e300, 0, 0), INT32_MAX);
    EXPECT_EQ(vga_luma(-1e300, 0, 0), INT32_MIN);
    EXPECT_EQ(vga_luma(std::nan(""), 0, 0), 0);
}

TEST(Average4, RoundsUpNonNegativeSums) {
    EXPECT_EQ(vga_average4(0, 0, 0, 0), 0);
    EXPECT_EQ(vga_average4(1, 0, 0, 0), 1);
    EXPECT_EQ(vga_average4(1, 1, 1, 2), 2);
    EXPECT_EQ(vga_average4(4, 4, 4, 4), 4);
    EXPECT_EQ(vga_average4(65535, 65535, 65535, 65534), 65535);
    EXPECT_EQ(vga_average4(-8, 0, 0, 0), -1);  // (-5) / 4 truncates toward zero
    EXPECT_EQ(vga_average4(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX), INT32_MAX);
}

TEST(Demosaic, ZeroMosaicGivesBlackWithoutColour) {
    Frame f(8, 6);
    f.run();
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) {
            EXPECT_EQ(f.Y(y, x), 0);
            EXPECT_EQ(f.Cb(y, x), 32768);
            EXPECT_EQ(f.Cr(y, x), 32768);
        }
}

TEST(Demosaic, UniformMosaicGivesGreyAtOrJustBelowItsValue) {
    struct Case {
        uint16_t v, y;
    };
    const Case cases[] = {{1, 0}, {100, 100}, {1000, 1000}, {40000, 40000}, {65535, 65534}};
    for (const auto& c : cases) {
        Frame f(10, 8, c.v);
        f.run();
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) {
                ASSERT_EQ(f.Y(y, x), c.y) << c.v << " at " << y << "," << x;
                ASSERT_EQ(f.Cb(y, x), 32768) << c.v;
                ASSERT_EQ(f.Cr(y, x), 32768) << c.v;
            }
    }
}

TEST(Demosaic, RedOnlyMosaic) {
    Frame f(12, 10);
    for (int y = 0; y < f.h; y += 2)
        for (int x = 0; x < f.w; x += 2) f.s(y, x) = 40000;
    f.run();
    // Ya = 11960, Cb0 = -5980, gain 2.524: Cb = -15095; Cr0 = 17525 -> 44239, clamped.
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) {
            ASSERT_EQ(f.Y(y, x), 11960) << y << "," << x;
            ASSERT_EQ(f.Cb(y, x), 17673) << y << "," << x;
            ASSERT_EQ(f.Cr(y, x), 65535) << y << "," << x;
        }
}

TEST(Demosaic, GainAtLumaOne) {
    // 2x2: every window is the one block; greens 2 and blue 3 give
    // Y = trunc(1.174 + 0.342) = 1, so Ya = 1 and Cb0 = (3 - 1) / 2 = 1.
    Frame f(2, 2);
    f.s(0, 1) = 2;
    f.s(1, 0) = 2;
    f.s(1, 1) = 3;
    f.run();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.Y(i / 2, i % 2), 1);
        EXPECT_EQ(f.Cb(i / 2, i % 2), 33953);  // 32768 + 1185
        EXPECT_EQ(f.Cr(i / 2, i % 2), 32768);  // Cr0 = trunc(-1 / 1.6) = 0
    }
}

TEST(Demosaic, ChromaClampsAtFullScale) {
    // A dark block with a strong blue: the gain (16.5 at Ya = 684) carries Cb
    // far past 65535. (The red-only case above clamps Cr.)
    Frame f(2, 2);
    f.s(1, 1) = 6000;
    f.run();
    EXPECT_EQ(f.Y(0, 0), 684);
    EXPECT_EQ(f.Cb(0, 0), 65535);
    EXPECT_EQ(f.Cr(0, 0), 32768 - 7026);  // Cr0 = trunc(-684 / 1.6) = -427
}

TEST(Demosaic, RedIsInterpolatedAtTheWindowCentre) {
    // Only four red sites carry values; green and blue are 0, so Y = luma(R, 0, 0).
    Frame f(6, 6);
    f.s(0, 0) = 1601;
    f.s(0, 2) = 3200;
    f.s(2, 0) = 6400;
    f.s(2, 2) = 12800;
    f.s(0, 4) = 5000;
    f.run();
    struct Case {
        int y, x;
        int32_t r;
    };
    const Case cases[] = {
        {0, 0, 3500},  // (9 x 1601 + 3 x 3200 + 3 x 6400 + 12800) / 16 = 3500.56
        {0, 1, 4900},  // nearest red to the right: (9 x 3200 + 3 x 1601 + 3 x 12800 + 6400) / 16
        {1, 0, 6500},  // nearest red below: (9 x 6400 + 3 x 12800 + 3 x 1601 + 3200) / 16
        {1, 1, 9100},  // nearest red below right: (9 x 12800 + 3 x 6400 + 3 x 3200 + 1601) / 16
        {2, 2, 7200},  // 9 x 12800 / 16
        {3, 3, 800},   // the far corner only
        {0, 3, 4212},  // (9 x 5000 + 3 x 3200 + 12800) / 16
        {0, 4, 5000},  // second-last column: the window's own red, not interpolated
        {0, 5, 5000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.Y(c.y, c.x), vga_luma(c.r, 0, 0)) << c.y << "," << c.x;
    }
    // The last two rows take the window's own red, here 0: nothing from the
    // rows above leaks in.
    EXPECT_EQ(f.Y(4, 2), 0);
    EXPECT_EQ(f.Y(4, 1), 0);
    EXPECT_EQ(f.Y(5, 0), 0);
}

TEST(Demosaic, LastRowAndColumnRepeatTheirNeighbours) {
    for (auto [w, h] : {std::pair<int16_t, int16_t>{16, 12}, {6, 4}, {4, 6}}) {
        Frame f(w, h);
        f.randomise(2024, 60000);
        f.run();
        for (int x = 0; x < w; ++x) EXPECT_EQ(f.Y(h - 1, x), f.Y(h - 2, x)) << x;
        for (int y = 0; y < h; ++y) EXPECT_EQ(f.Y(y, w - 1), f.Y(y, w - 2)) << y;
    }
}

TEST(Demosaic, ChromaIsConstantOverEachBlock) {
    Frame f(14, 10);
    f.randomise(5, 65535);
    f.run();
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) {
            EXPECT_EQ(f.Cb(y, x), f.Cb(y & ~1, x & ~1));
            EXPECT_EQ(f.Cr(y, x), f.Cr(y & ~1, x & ~1));
        }
}

TEST(Demosaic, OneBlueSampleOnlyMovesItsBlock) {
    Frame a(16, 12);
    a.randomise(31337, 40000);
    Frame b = a;
    b.s(5, 7) = uint16_t(a.s(5, 7) + 20000);  // blue site of block (4, 6)
    a.run();
    b.run();
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            const bool inside = (y == 4 || y == 5) && (x == 6 || x == 7);
            if (inside) {
                EXPECT_NE(a.Y(y, x), b.Y(y, x)) << y << "," << x;
                EXPECT_NE(a.Cb(y, x), b.Cb(y, x)) << y << "," << x;
                EXPECT_NE(a.Cr(y, x), b.Cr(y, x)) << y << "," << x;
            } else {
                EXPECT_EQ(a.Y(y, x), b.Y(y, x)) << y << "," << x;
                EXPECT_EQ(a.Cb(y, x), b.Cb(y, x)) << y << "," << x;
                EXPECT_EQ(a.Cr(y, x), b.Cr(y, x)) << y << "," << x;
            }
        }
}

TEST(Demosaic, NarrowFramesNeverInterpolate) {
    // With W = 2 (or H = 2) a red sample reaches only the two windows that hold
    // it; interpolation would carry it a row (column) further each way.
    Frame a(2, 8);
    a.randomise(8, 50000);
    Frame b = a;
    b.s(4, 0) = uint16_t(a.s(4, 0) ^ 0x4000);
    a.run();
    b.run();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 2; ++x) {
            if (y == 3 || y == 4) {
                EXPECT_NE(a.Y(y, x), b.Y(y, x)) << y;
            } else {
                EXPECT_EQ(a.Y(y, x), b.Y(y, x)) << y;
            }
        }

    Frame c(8, 2);
    c.randomise(9, 50000);
    Frame d = c;
    d.s(0, 4) = uint16_t(c.s(0, 4) ^ 0x4000);
    c.run();
    d.run();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            if (x == 3 || x == 4) {
                EXPECT_NE(c.Y(y, x), d.Y(y, x)) << x;
            } else {
                EXPECT_EQ(c.Y(y, x), d.Y(y, x)) << x;
            }
        }
}

TEST(Demosaic, LastBlocksRepeatTheirOwnRed) {
    // 4x4 grey frame: raise one red site at a time and see which of the four
    // blocks' chroma moves. The last block column and row read no red beyond
    // their own (and the last two rows and columns of luma interpolate none).
    struct Case {
        int y, x;
        bool moves[2][2];
    };
    const Case cases[] = {
        {0, 0, {{true, false}, {false, false}}},
        {0, 2, {{true, true}, {false, false}}},
        {2, 0, {{true, false}, {true, false}}},
        {2, 2, {{true, true}, {true, true}}},
    };
    Frame base(4, 4, 20000);
    base.run();
    for (const auto& c : cases) {
        Frame f(4, 4, 20000);
        f.s(c.y, c.x) = 30000;
        f.run();
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                const bool moved = f.Cr(2 * i, 2 * j) != base.Cr(2 * i, 2 * j);
                EXPECT_EQ(moved, c.moves[i][j]) << "red " << c.y << "," << c.x << " block " << i << "," << j;
            }
    }
}

TEST(Demosaic, EveryAcceptedExtentStaysInsideItsBuffers) {
    // Exactly sized input (the sanitizer run catches any stray access) and a
    // larger output span whose tail must stay untouched. Two runs over outputs
    // filled differently agree: every sample of the three planes is written.
    const std::pair<int16_t, int16_t> sizes[] = {{2, 2}, {2, 2728}, {2728, 2}, {4, 6}, {2728, 4}};
    for (auto [w, h] : sizes) {
        Frame f(w, h);
        f.randomise(uint32_t(w) * 7 + uint32_t(h), 65535);
        std::vector<uint16_t> first(3 * f.n() + 8, 0x0000);
        std::vector<uint16_t> second(3 * f.n() + 8, 0xFFFF);
        vga_demosaic(f.wcd, w, h, first);
        vga_demosaic(f.wcd, w, h, second);
        for (size_t i = 3 * f.n(); i < first.size(); ++i) {
            ASSERT_EQ(first[i], 0x0000) << w << "x" << h;
            ASSERT_EQ(second[i], 0xFFFF) << w << "x" << h;
        }
        first.resize(3 * f.n());
        second.resize(3 * f.n());
        EXPECT_EQ(first, second) << w << "x" << h;
    }
}

TEST(Demosaic, ShortBuffersAreRefused) {
    Frame f(4, 4, 1000);
    f.ycc.resize(3 * 16 - 1);
    f.run();
    for (uint16_t v : f.ycc) EXPECT_EQ(v, 0xBEEF);
}

}  // namespace
