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
