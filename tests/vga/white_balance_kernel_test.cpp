// The faster white balance against its twin: seeded mosaics of every checked
// size over the whole sample range and over the expanded range, mosaics with a
// dark or an empty channel (saturating and all-zero tables), and flat frames.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_check.h"
#include "vga/white_balance.h"

namespace {

void expect_same(std::vector<uint16_t> wcd, int w, int h, const std::string& what) {
    auto want = wcd;
    vga_white_balance_reference(want, int16_t(w), int16_t(h));
    vga_white_balance(wcd, int16_t(w), int16_t(h));
    ASSERT_EQ(wcd, want) << what << " " << w << "x" << h;
}

// Sets every sample of one site class (0 red, 1 and 2 green, 3 blue) by f(value).
template <typename F>
void scale_class(std::vector<uint16_t>& wcd, int w, int h, int site, F f) {
    for (int y = site / 2; y < h; y += 2) {
        for (int x = site % 2; x < w; x += 2) wcd[size_t(y) * w + x] = f(wcd[size_t(y) * w + x]);
    }
}

TEST(WhiteBalanceKernel, MatchesTheReference) {
    uint32_t seed = 80;
    for (const auto& [w, h] : kernel_check::frame_sizes()) {
        const size_t n = size_t(w) * h;
        expect_same(kernel_check::seeded<uint16_t>(n, seed++, 0, 65535), w, h, "full range");
        expect_same(kernel_check::seeded<uint16_t>(n, seed++, 0, 55680), w, h, "expanded range");
        for (const int site : {0, 3}) {
            auto dark = kernel_check::seeded<uint16_t>(n, seed++, 0, 55680);
            scale_class(dark, w, h, site, [](uint16_t v) { return uint16_t(v / 7); });
            expect_same(dark, w, h, "dark class " + std::to_string(site));
            auto empty = kernel_check::seeded<uint16_t>(n, seed++, 0, 55680);
            scale_class(empty, w, h, site, [](uint16_t v) { return uint16_t(v & 0xFF); });
            expect_same(empty, w, h, "empty class " + std::to_string(site));
        }
    }
    for (const uint16_t v : {0, 255, 256, 32768, 55680, 65535}) {
        expect_same(std::vector<uint16_t>(640 * 480, v), 640, 480, "flat " + std::to_string(v));
    }
}

}  // namespace
