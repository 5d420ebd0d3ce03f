// Haze correction: the dark and bright points, the level stretch and the
// narrow range that is left alone, on tables that held other frames before.

#include "vga/haze.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The stage on tables kept from one call to the next and filled with a
// pattern first, as a kept plan's are: no call may read what it did not write.
void haze(std::span<uint16_t> ycc, int16_t w, int16_t h) {
    static const auto tables = [] {
        auto t = std::make_unique<HazeTables>();
        t->histogram.fill(0x5A5A5A5A);
        t->levels.fill(0xA5A5);
        return t;
    }();
    vga_haze(ycc, w, h, *tables);
}

// What a luma value becomes for given dark and bright points.
uint16_t stretched(uint32_t v, uint32_t low, uint32_t high) {
    const uint32_t q = (v > low ? v - low : 0) * 255u / ((high - low) >> 8);
    return static_cast<uint16_t>(std::min(q, 65535u));
}

// A luma plane of width x height filled with `fill`, then with runs of the
// given values from the start; followed by two chroma planes of seeded noise.
std::vector<uint16_t> frame(int16_t w, int16_t h, uint16_t fill,
                            const std::vector<std::pair<uint16_t, uint32_t>>& runs) {
    const size_t n = size_t(w) * size_t(h);
    std::vector<uint16_t> ycc(3 * n, fill);
    size_t at = 0;
    for (const auto& [value, count] : runs)
        for (uint32_t k = 0; k < count; ++k) ycc[at++] = value;
    std::mt19937 rng(7);
    for (size_t i = n; i < 3 * n; ++i) ycc[i] = static_cast<uint16_t>(rng());
    return ycc;
}

TEST(Haze, WorkedExample) {
    // 640x480: 2000 pixels at 1000 and 2000 at 60000 put the points at 1001 and
    // 59999; single probes at 1002, 59999 and 65535 do not move them.
    auto ycc = frame(640, 480, 30000, {{1000, 2000}, {60000, 2000}, {1002, 1}, {59999, 1}, {65535, 1}});
    const auto before = ycc;
    haze(ycc, 640, 480);

    const std::vector<std::pair<uint16_t, uint16_t>> mapped = {{1000, 0},      {1002, 1},      {30000, 32151},
                                                               {59999, 65410}, {60000, 65411}, {65535, 65535}};
    const size_t n = 640 * 480;
    for (size_t i = 0; i < n; ++i) {
        const auto it = std::find_if(mapped.begin(), mapped.end(), [&](auto m) { return m.first == before[i]; });
        ASSERT_NE(it, mapped.end());
        ASSERT_EQ(ycc[i], it->second) << "luma " << before[i];
    }
    EXPECT_TRUE(std::equal(ycc.begin() + n, ycc.end(), before.begin() + n)) << "chroma changed";
}

struct PointsCase {
    const char* what;
    uint16_t fill;
    std::vector<std::pair<uint16_t, uint32_t>> runs;
    uint32_t low, high;
};

TEST(Haze, DarkAndBrightPoints) {
    // 200x100: N = 20000, so the clip count is 100.
    const std::vector<PointsCase> cases = {
        {"more than T at 0: L = 1, U at its top", 30000, {{0, 101}, {1, 1}, {2, 1}, {65535, 101}}, 1, 65534},
        {"exactly T below the limit: L = 21845", 40000, {{0, 100}, {21845, 1}, {21846, 1}, {65000, 101}}, 21845, 64999},
        {"exactly T above the limit: U = 21845", 10000, {{100, 101}, {65535, 100}}, 101, 21845},
        {"range of exactly 256 still stretches", 22101, {{21844, 100}, {22102, 101}}, 21845, 22101},
    };
    for (const auto& c : cases) {
        auto ycc = frame(200, 100, c.fill, c.runs);
        const auto before = ycc;
        haze(ycc, 200, 100);
        for (size_t i = 0; i < 20000; ++i)
            ASSERT_EQ(ycc[i], stretched(before[i], c.low, c.high)) << c.what << ", luma " << before[i];
    }
}

TEST(Haze, RampMapsEveryValueMonotonically) {
    // Every value once: N = 65536, T = 327, so L = 328 and U = 65207.
    std::vector<uint16_t> ycc(3 * 65536, 32768);
    for (uint32_t v = 0; v < 65536; ++v) ycc[v] = static_cast<uint16_t>(v);
    haze(ycc, 256, 256);
    for (uint32_t v = 0; v < 65536; ++v) {
        ASSERT_EQ(ycc[v], stretched(v, 328, 65207)) << v;
        if (v > 0) {
            ASSERT_GE(ycc[v], ycc[v - 1]);
        }
    }
    EXPECT_EQ(ycc[328], 0);
    EXPECT_EQ(ycc[65535], 65535);
}

TEST(Haze, NarrowRangeLeavesLumaUnchanged) {
    // U - L of 54 and of 255: no divisor, nothing changes and nothing is logged.
    for (const auto& runs :
         std::vector<std::vector<std::pair<uint16_t, uint32_t>>>{{{21900, 20000}}, {{21844, 100}, {22101, 101}}}) {
        auto ycc = frame(200, 100, 21950, runs);
        const auto before = ycc;
        haze(ycc, 200, 100);
        EXPECT_EQ(ycc, before);
    }
}

TEST(Haze, LargestFrameClipCount) {
    // 2728x2728: T = 37209. That many pixels at 0 leave L at the limit; one
    // more puts it at 1. Only the luma plane is passed.
    const int16_t side = 2728;
    const size_t n = size_t(side) * side;
    for (const auto& [dark, low] : std::vector<std::pair<uint32_t, uint32_t>>{{37209, 21845}, {37210, 1}}) {
        std::vector<uint16_t> luma(n, 50000);
        std::fill_n(luma.begin(), dark, uint16_t{0});
        std::fill_n(luma.end() - 37210, 37210, uint16_t{65535});
        luma[dark] = static_cast<uint16_t>(low + 256);
        haze(luma, side, side);
        EXPECT_EQ(luma[dark], stretched(low + 256, low, 65534)) << dark;
        EXPECT_EQ(luma[n / 2], stretched(50000, low, 65534)) << dark;
    }
}

}  // namespace
