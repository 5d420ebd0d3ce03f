// White balance: the gain arithmetic on worked sums, empty channels, greens left
// alone, frames large enough to wrap 32-bit arithmetic, and tables that held
// another frame's gains before.

#include "vga/white_balance.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A mosaic whose four site classes each hold one value: red, green on red rows,
// green on blue rows, blue.
struct Mosaic {
    int16_t w, h;
    std::vector<uint16_t> px;
    Mosaic(int16_t width, int16_t height, uint16_t r, uint16_t gr, uint16_t gb, uint16_t b)
        : w(width), h(height), px(size_t(width) * height) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(y, x) = (y % 2 == 0) ? (x % 2 == 0 ? r : gr) : (x % 2 == 0 ? gb : b);
    }
    uint16_t& at(int y, int x) { return px[size_t(y) * w + x]; }
    void balance() {
        const auto tables = std::make_unique<WhiteBalanceTables>();
        vga_white_balance(px, w, h, *tables);
    }
};

// Gives the sites of one class (first site at row cy, column cx) upper bytes
// that add up to `total`, spread as evenly as possible, first sites highest.
void spread_class(Mosaic& m, int cy, int cx, uint32_t total) {
    const uint32_t count = uint32_t(m.w / 2) * uint32_t(m.h / 2);
    uint32_t k = 0;
    for (int y = cy; y < m.h; y += 2)
        for (int x = cx; x < m.w; x += 2, ++k) m.at(y, x) = uint16_t((total / count + (k < total % count)) << 8);
}

TEST(VgaWhiteBalance, WorkedExample) {
    // Red sum 150, green sums 300 and 302 after the second shift: Gl = 301.
    Mosaic m(64, 64, 0, 0, 0, 0);
    spread_class(m, 0, 0, 150 << 8);
    spread_class(m, 0, 1, 300 << 8);
    spread_class(m, 1, 0, 302 << 8);
    spread_class(m, 1, 1, 150 << 8);
    // Put a red sample of 1000 (upper byte 3) in place of one of 38, and give the
    // difference to its neighbour; the low byte never counts.
    ASSERT_EQ(m.at(0, 0), 38 << 8);
    ASSERT_EQ(m.at(0, 2), 38 << 8);
    m.at(0, 0) = 1000;
    m.at(0, 2) = uint16_t(((38 + 35) << 8) | 0xFF);
    m.balance();
    EXPECT_EQ(m.at(0, 0), 2007);     // (1000 x 301 + 149) / 150
    EXPECT_EQ(m.at(0, 2), 38013);    // 18943: (18943 x 301 + 149) / 150
    EXPECT_EQ(m.at(62, 62), 19008);  // 37 << 8
    EXPECT_EQ(m.at(1, 1), 19521);    // blue, 38 << 8
    EXPECT_EQ(m.at(0, 1), 75 << 8);
}

TEST(VgaWhiteBalance, LowByteOfEachSumIsDropped) {
    // 16x16: 64 sites per class. Red sites of 4 << 8 sum to 256 -> Sr = 1; green
    // sites of 3 << 8 (plus 255 low bits, ignored) sum to 192 -> 0 after the shift.
    Mosaic m(16, 16, 4 << 8, (3 << 8) | 255, (3 << 8) | 255, 4 << 8);
    m.balance();
    // Gl = 0: every red and blue entry is (0 + Sr - 1) / Sr = 0.
    for (int y = 0; y < 16; y += 2)
        for (int x = 0; x < 16; x += 2) {
            EXPECT_EQ(m.at(y, x), 0);
            EXPECT_EQ(m.at(y + 1, x + 1), 0);
            EXPECT_EQ(m.at(y, x + 1), (3 << 8) | 255);
        }
}

TEST(VgaWhiteBalance, EqualMeansLeaveTheFrameUnchanged) {
    std::mt19937 rng(7);
    Mosaic m(64, 48, 0, 0, 0, 0);
    for (auto& v : m.px) v = uint16_t(rng() % 55681);
    // Make the reduced sums equal: copy the green-on-red-row samples onto the
    // red and blue sites and onto the other greens.
    for (int y = 0; y < m.h; y += 2)
        for (int x = 0; x < m.w; x += 2) {
            const uint16_t g = m.at(y, x + 1);
            m.at(y + 1, x) = g;
            // Same upper byte, different low byte: the tables are the identity,
            // so the exact sample must survive.
            m.at(y, x) = uint16_t((g & 0xFF00) | (rng() & 0xFF));
            m.at(y + 1, x + 1) = uint16_t((g & 0xFF00) | (rng() & 0xFF));
        }
    const auto before = m.px;
    m.balance();
    EXPECT_EQ(m.px, before);
}

TEST(VgaWhiteBalance, DarkChannelIsRaisedBrightOneLowered) {
    // Red at half the green level, blue at twice.
    Mosaic m(32, 32, 10000, 20000, 20000, 40000);
    m.at(0, 0) = 40000;  // a red sample whose doubled value would pass 65535
    m.balance();
    // Sums: red 256 x 39 (a bit more from the 40000), green 256 x 78, blue 256 x 156.
    // Red: Sr = (255 x 39 + 156) >> 8 = 39, Gl = 78 -> doubled (rounded up).
    EXPECT_EQ(m.at(0, 2), 20000);
    EXPECT_EQ(m.at(0, 0), 65535);
    // Blue: Sb = 156 -> halved, rounded up.
    EXPECT_EQ(m.at(1, 1), 20000);
    EXPECT_EQ(m.at(1, 3), 20000);
    // Greens untouched.
    EXPECT_EQ(m.at(0, 1), 20000);
    EXPECT_EQ(m.at(1, 0), 20000);
}

TEST(VgaWhiteBalance, EmptyRedOrBlueChannelGoesToZero) {
    // Every red sample below 256: red sum 0, so every red becomes 0.
    Mosaic m(16, 16, 255, 30000, 30000, 30000);
    m.balance();
    EXPECT_EQ(m.at(0, 0), 0);
    EXPECT_EQ(m.at(14, 14), 0);
    EXPECT_EQ(m.at(1, 1), 30000);  // blue = green: identity

    Mosaic n(16, 16, 30000, 30000, 30000, 100);
    n.balance();
    EXPECT_EQ(n.at(1, 1), 0);
    EXPECT_EQ(n.at(0, 0), 30000);
}

TEST(VgaWhiteBalance, GreenSamplesAreBitForBitTheSame) {
    std::mt19937 rng(99);
    Mosaic m(40, 30, 0, 0, 0, 0);
    for (auto& v : m.px) v = uint16_t(rng());
    const auto before = m.px;
    m.balance();
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            if ((y + x) % 2 == 1) {
                EXPECT_EQ(m.at(y, x), before[size_t(y) * m.w + x]);
            }
}

TEST(VgaWhiteBalance, GainIsMonotoneAndZeroMapsToZero) {
    // Build the tables indirectly: a frame that carries every upper byte on its
    // red and blue sites, then probe a sorted run of samples.
    Mosaic m(512, 2, 0, 0, 0, 0);
    for (int x = 0; x < 512; x += 2) {
        m.at(0, x) = uint16_t(x * 128);      // red: 0, 256, ..., 65280
        m.at(1, x + 1) = uint16_t(x * 128);  // blue likewise
        m.at(0, x + 1) = 50000;
        m.at(1, x) = 50000;
    }
    m.balance();
    EXPECT_EQ(m.at(0, 0), 0);
    EXPECT_EQ(m.at(1, 1), 0);
    for (int x = 2; x < 512; x += 2) {
        EXPECT_LE(m.at(0, x - 2), m.at(0, x));
        EXPECT_LE(m.at(1, x - 1), m.at(1, x + 1));
    }
}

TEST(VgaWhiteBalance, LargeFramesDoNotWrap) {
    // 1024x1024: green sums reach Gl = 222208, so v x Gl passes 2^32 for v of
    // 25600 (32-bit arithmetic would give 13609).
    {
        Mosaic m(1024, 1024, 25600, 55680, 55680, 12800);
        m.balance();
        EXPECT_EQ(m.at(0, 0), 55552);
        EXPECT_EQ(m.at(1023, 1023), 55552);
        EXPECT_EQ(m.at(0, 1), 55680);
    }
    // The largest frame: blue equals green (identity) even at 65535, and red of
    // 512 scales to ceil(512 x 1853228 / 14535).
    {
        Mosaic m(2728, 2728, 512, 65535, 65535, 65535);
        m.balance();
        EXPECT_EQ(m.at(0, 0), 65281);
        EXPECT_EQ(m.at(2726, 2726), 65281);
        EXPECT_EQ(m.at(1, 1), 65535);
        EXPECT_EQ(m.at(2727, 2727), 65535);
    }
}

TEST(VgaWhiteBalance, SmallestFrameAndLargerSpan) {
    // 2x2: one site per class, sums of one upper byte shifted away -> all 0, so
    // Sr = Sb = 0 and red and blue become 0.
    const auto tables = std::make_unique<WhiteBalanceTables>();
    std::vector<uint16_t> buf = {60000, 60000, 60000, 60000, 1234, 5678};
    vga_white_balance(buf, 2, 2, *tables);
    EXPECT_EQ(buf, (std::vector<uint16_t>{0, 60000, 60000, 0, 1234, 5678}));

    // A span shorter than the frame is left alone.
    std::vector<uint16_t> shorter = {60000, 60000, 60000};
    vga_white_balance(shorter, 2, 2, *tables);
    EXPECT_EQ(shorter, (std::vector<uint16_t>{60000, 60000, 60000}));
}

// Tables full of another frame's gains (or of anything) give the same frame:
// both forms write every entry they read.
TEST(VgaWhiteBalance, TablesNeedNoClearing) {
    for (const bool readable : {false, true}) {
        Mosaic fresh(32, 32, 10000, 20000, 20000, 40000);
        Mosaic reused = fresh;
        fresh.balance();
        const auto tables = std::make_unique<WhiteBalanceTables>();
        tables->red.fill(0xBEEF);
        tables->blue.fill(0xF00D);
        Mosaic dark(32, 32, 100, 20000, 20000, 40);  // empty red and blue sums: every entry 0
        readable ? vga_white_balance_reference(dark.px, 32, 32, *tables) : vga_white_balance(dark.px, 32, 32, *tables);
        readable ? vga_white_balance_reference(reused.px, 32, 32, *tables)
                 : vga_white_balance(reused.px, 32, 32, *tables);
        EXPECT_EQ(reused.px, fresh.px) << (readable ? "readable" : "fast");
    }
}

}  // namespace
