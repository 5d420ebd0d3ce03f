// The faster white balance against its twin: seeded mosaics of every checked
// size over the whole sample range and over the expanded range, mosaics with a
// dark or an empty channel (saturating and all-zero tables), and flat frames.
// Expansion with site sums, then balance from the codes, against the two stages.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel_check.h"
#include "vga/expand_raw.h"
#include "vga/kernels.h"
#include "vga/schedule.h"
#include "vga/white_balance.h"

namespace {

// Filled with a pattern once: the stage writes every entry it reads.
WhiteBalanceTables& tables() {
    static const auto kept = [] {
        auto t = std::make_unique<WhiteBalanceTables>();
        t->red.fill(0x5A5A);
        t->blue.fill(0xA5A5);
        return t;
    }();
    return *kept;
}

void expect_same(std::vector<uint16_t> wcd, int w, int h, const std::string& what) {
    auto want = wcd;
    vga_white_balance_reference(want, int16_t(w), int16_t(h), tables());
    vga_white_balance(wcd, int16_t(w), int16_t(h), tables());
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

// The lookup rows of every level this machine runs.
const auto& lookup_levels() {
    static const auto kept = kernel_check::levels(vga_kernels_up_to, [](const VgaKernels& k) {
        return std::pair{k.expand_row_summed, k.balance_sites};
    });
    return kept;
}

void expect_fused_same_with(const VgaKernels& kernels, const std::vector<uint8_t>& raw, int w, int h,
                            const std::string& what) {
    std::vector<uint16_t> want(raw.size(), 0x5A5A);
    vga_load_and_expand_raw(raw, int16_t(w), int16_t(h), want);
    vga_white_balance_reference(want, int16_t(w), int16_t(h), tables());
    std::vector<uint16_t> expanded(raw.size(), 0x5A5A);
    vga_load_and_expand_raw(raw, int16_t(w), int16_t(h), expanded);
    std::vector<uint16_t> got(raw.size(), 0xA5A5);
    const MosaicSiteSums sums = vga_pass_expand_and_sum_with(kernels, raw, int16_t(w), int16_t(h), got);
    ASSERT_EQ(got, expanded) << what << " " << w << "x" << h << " expanded";
    CodeGains gains;
    gains.red.fill(0x5A5A);
    gains.blue.fill(0xA5A5);
    vga_code_gains(sums, gains);
    vga_pass_balance_codes_with(kernels, raw, int16_t(w), int16_t(h), gains, got);
    ASSERT_EQ(got, want) << what << " " << w << "x" << h;
}

void expect_fused_same(const std::vector<uint8_t>& raw, int w, int h, const std::string& what) {
    for (const auto& [level, kernels] : lookup_levels()) {
        expect_fused_same_with(kernels, raw, w, h, what + " at " + level);
    }
}

TEST(WhiteBalanceKernel, FusedFromCodesMatchesTheStages) {
    uint32_t seed = 900;
    // The checked sizes, and odd sides whose last row or column is only expanded.
    auto sizes = kernel_check::frame_sizes();
    for (const auto& wh : {std::pair{3, 3}, std::pair{5, 2}, std::pair{2, 7}, std::pair{63, 3}, std::pair{64, 2},
                           std::pair{65, 4}, std::pair{129, 3}, std::pair{641, 479}})
        sizes.push_back(wh);
    for (const auto& [w, h] : sizes) {
        const size_t n = size_t(w) * h;
        expect_fused_same(kernel_check::seeded<uint8_t>(n, seed++, 0, 255), w, h, "all codes");
        expect_fused_same(kernel_check::seeded<uint8_t>(n, seed++, 200, 255), w, h, "bright");
        for (const int site : {0, 3}) {
            // A dark channel saturates its gains; an all-zero one leaves its sum 0.
            for (const uint8_t code : {uint8_t{0}, uint8_t{20}}) {
                auto raw = kernel_check::seeded<uint8_t>(n, seed++, 100, 255);
                for (int y = site / 2; y < h; y += 2) {
                    for (int x = site % 2; x < w; x += 2) raw[size_t(y) * w + x] = code;
                }
                expect_fused_same(raw, w, h, "class " + std::to_string(site) + " at " + std::to_string(code));
            }
        }
    }
    for (const uint8_t v : {0, 1, 128, 255}) {
        expect_fused_same(std::vector<uint8_t>(640 * 480, v), 640, 480, "flat " + std::to_string(v));
    }
}

}  // namespace
