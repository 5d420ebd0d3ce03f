// The fused widening and expansion against the two stages run one after the
// other: seeded codes of every checked size and every code at once.

#include <gtest/gtest.h>

#include <vector>

#include "kernel_check.h"
#include "vga/expand_raw.h"
#include "vga/load_raw.h"

namespace {

void expect_same(const std::vector<uint8_t>& raw, int w, int h) {
    std::vector<uint16_t> want(raw.size(), 0xBEEF), got(raw.size(), 0xBEEF);
    vga_load_raw(raw, int16_t(w), int16_t(h), want);
    vga_expand_raw(want, int16_t(w), int16_t(h));
    vga_load_and_expand_raw(raw, int16_t(w), int16_t(h), got);
    ASSERT_EQ(got, want) << w << "x" << h;
}

TEST(LoadAndExpandRaw, MatchesTheTwoStages) {
    uint32_t seed = 100;
    for (const auto& [w, h] : kernel_check::frame_sizes()) {
        expect_same(kernel_check::seeded<uint8_t>(size_t(w) * h, seed++, 0, 255), w, h);
    }
    std::vector<uint8_t> every(256);
    for (size_t c = 0; c < every.size(); ++c) every[c] = uint8_t(c);
    expect_same(every, 16, 16);
}

}  // namespace

// Sizes of 0 or below and spans shorter than the frame leave the output as it was.
TEST(LoadAndExpandRaw, RefusedArgumentsTouchNothing) {
    struct Case {
        int w, h;
        size_t raw_bytes, wcd_samples;
    };
    const Case cases[] = {{0, 4, 16, 16}, {4, -2, 16, 16}, {-4, -4, 16, 16}, {4, 4, 15, 16}, {4, 4, 16, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " " << c.raw_bytes << "/" << c.wcd_samples);
        const std::vector<uint8_t> raw(c.raw_bytes, 200);
        std::vector<uint16_t> a(c.wcd_samples, 0xBEEF), b(c.wcd_samples, 0xBEEF), e(c.wcd_samples, 0xBEEF);
        vga_load_raw(raw, int16_t(c.w), int16_t(c.h), a);
        vga_load_and_expand_raw(raw, int16_t(c.w), int16_t(c.h), b);
        vga_expand_raw(e, int16_t(c.w), int16_t(c.h));
        const std::vector<uint16_t> untouched(c.wcd_samples, 0xBEEF);
        EXPECT_EQ(a, untouched);
        EXPECT_EQ(b, untouched);
        if (c.wcd_samples < 16 || c.w <= 0 || c.h <= 0) {
            EXPECT_EQ(e, untouched);
        }
    }
}
