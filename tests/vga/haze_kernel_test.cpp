// The faster haze correction against its twin: seeded luma of every checked
// size, pictures whose points give the smallest divisors and saturate early,
// narrow ranges that are left alone, and flat frames.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_check.h"
#include "vga/haze.h"

namespace {

void expect_same(std::vector<uint16_t> ycc, int w, int h, const std::string& what) {
    auto want = ycc;
    vga_haze_reference(want, int16_t(w), int16_t(h));
    vga_haze(ycc, int16_t(w), int16_t(h));
    ASSERT_EQ(ycc, want) << what << " " << w << "x" << h;
}

TEST(HazeKernel, MatchesTheReferenceOnSeededFrames) {
    uint32_t seed = 60;
    for (const auto& [w, h] : kernel_check::frame_sizes()) {
        const size_t n = size_t(w) * h;
        expect_same(kernel_check::seeded<uint16_t>(3 * n, seed++, 0, 65535), w, h, "full range");
        // Luma in a band: the points close in, the divisor is small and the top saturates.
        auto band = kernel_check::seeded<uint16_t>(3 * n, seed++, 0, 65535);
        const auto luma = kernel_check::seeded<uint16_t>(n, seed++, 21000, 21000 + 700);
        std::copy(luma.begin(), luma.end(), band.begin());
        expect_same(band, w, h, "band");
    }
}

TEST(HazeKernel, MatchesTheReferenceOnEdgeFrames) {
    // Ranges just above and below one divisor step, a flat frame at each end, and halves.
    struct Case {
        const char* name;
        uint16_t lo, hi;
    };
    for (const Case& c : {Case{"range 256", 21845 - 128, 21845 + 128}, Case{"range 255", 21845 - 127, 21845 + 128},
                          Case{"range 511", 21600, 22111}, Case{"range 512", 21600, 22112}, Case{"black", 0, 0},
                          Case{"white", 65535, 65535}, Case{"ends", 0, 65535}}) {
        for (const auto& [w, h] : std::vector<std::pair<int, int>>{{2, 2}, {640, 480}, {2728, 34}}) {
            const size_t n = size_t(w) * h;
            std::vector<uint16_t> ycc(3 * n, 32768);
            for (size_t i = 0; i < n; ++i) ycc[i] = i < n / 2 ? c.lo : c.hi;
            expect_same(ycc, w, h, c.name);
        }
    }
}

}  // namespace
