// The faster haze correction against its twin: seeded luma of every checked
// size, pictures whose points give the smallest divisors and saturate early,
// narrow ranges that are left alone, and flat frames; the plain stretch and
// the stretch fused with a table lookup beside it.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "kernel_check.h"
#include "vga/haze.h"
#include "vga/kernels.h"

namespace {

// A table that moves every value, so a lookup skipped or done twice shows.
const std::array<uint16_t, 65536>& scramble_table() {
    static const auto table = [] {
        std::array<uint16_t, 65536> t{};
        for (uint32_t v = 0; v < t.size(); ++v) t[v] = static_cast<uint16_t>(v * 40503u + 7u);
        return t;
    }();
    return table;
}

// Tables kept from one check to the next, filled with a pattern first.
HazeTables& tables() {
    static const auto kept = [] {
        auto t = std::make_unique<HazeTables>();
        t->histogram.fill(0x5A5A5A5A);
        t->levels.fill(0xA5A5);
        return t;
    }();
    return *kept;
}

// The faster stage, its plain per-sample stretch, and the stretch fused with a
// table, each against the twin (and the twin followed by the table).
void expect_same(std::vector<uint16_t> ycc, int w, int h, const std::string& what) {
    const auto sw = int16_t(w);
    const auto sh = int16_t(h);
    auto want = ycc;
    vga_haze_reference(want, sw, sh, tables());
    auto fast = ycc;
    vga_haze(fast, sw, sh, tables());
    ASSERT_EQ(fast, want) << what << " " << w << "x" << h;

    const HazeStretch stretch = vga_haze_measure(ycc, sw, sh, tables().histogram);
    const auto& table = scramble_table();
    auto mapped = want;
    for (size_t i = 0; i < size_t(w) * h; ++i) mapped[i] = table[mapped[i]];
    auto fused = ycc;
    vga_haze_apply_then_map(fused, sw, sh, stretch, table);
    ASSERT_EQ(fused, mapped) << what << " fused " << w << "x" << h;

    // Every level's stretch on its own, plain and with the table.
    static const auto levels =
        kernel_check::levels(vga_kernels_up_to, [](const VgaKernels& k) { return k.haze_stretch; });
    if (stretch.divisor == 0) return;
    for (const auto& [name, kernels] : levels) {
        auto plain = ycc;
        kernels.haze_stretch(std::span(plain).first(size_t(w) * h), stretch, nullptr);
        ASSERT_EQ(plain, want) << what << " " << name << " " << w << "x" << h;
        fused = ycc;
        kernels.haze_stretch(std::span(fused).first(size_t(w) * h), stretch, table.data());
        ASSERT_EQ(fused, mapped) << what << " fused " << name << " " << w << "x" << h;
    }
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

// A sample of the plane that puts the ends where they are not: dark (or
// bright) samples on a grid of every `step`-th sample from the start, fewer
// than the clip count (n / 300) but a large part of the measure's sample where
// its step is the grid's (n / 4096, at most 64: 75, 18 and 22 at these sizes),
// so that its bounds count too few and the whole histogram decides.
TEST(HazeKernel, MatchesTheReferenceWhereTheSampleMisleads) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{640, 480}, {320, 240}, {2728, 34}}) {
        const size_t n = size_t(w) * h;
        for (const size_t step : {16, 18, 22, 32, 64}) {
            for (const uint16_t end : {uint16_t{100}, uint16_t{65000}}) {
                std::vector<uint16_t> ycc(3 * n, 30000);
                for (size_t i = 0; i < n * step / 300; i += step) ycc[i] = end;
                expect_same(ycc, w, h, "grid " + std::to_string(step) + " at " + std::to_string(end));
            }
        }
    }
}

// The counts of the ends at every level: seeded samples of every checked
// size and tail, on a histogram holding a pattern, for bounds that count
// nothing, everything, one end, and each end at a single level.
TEST(HazeKernel, TailsMatchTheReference) {
    static const auto levels =
        kernel_check::levels(vga_kernels_up_to, [](const VgaKernels& k) { return k.haze_tails; });
    struct Bounds {
        uint32_t below, above;
    };
    const Bounds bounds[] = {{0, 65535},    {65535, 0},     {0, 0},         {65535, 65535}, {1, 65534},
                             {2176, 41407}, {21845, 21845}, {30000, 30001}, {40000, 20000}};
    uint32_t seed = 900;
    for (const auto& [w, h] : kernel_check::frame_sizes()) {
        const auto input = kernel_check::seeded<uint16_t>(size_t(w) * h + seed % 71, seed, 0, 65535);
        ++seed;
        for (const Bounds& b : bounds) {
            std::vector<uint32_t> want(65536, 0x5A5A5A5A);
            vga_haze_tails_reference(input, b.below, b.above, want.data());
            for (const auto& [name, kernels] : levels) {
                std::vector<uint32_t> got(65536, 0x5A5A5A5A);
                kernels.haze_tails(input, b.below, b.above, got.data());
                ASSERT_EQ(got, want) << name << " " << input.size() << " below " << b.below << " above " << b.above;
            }
        }
    }
}

// The map lookup of the stretch-and-gamma pass: every value at once, then
// seeded samples of every checked size, each length's tail included.
TEST(HazeKernel, MapSamplesMatchesTheReference) {
    static const auto levels =
        kernel_check::levels(vga_kernels_up_to, [](const VgaKernels& k) { return k.map_samples; });
    std::vector<std::vector<uint16_t>> inputs(1, std::vector<uint16_t>(65536));
    for (size_t v = 0; v < 65536; ++v) inputs[0][v] = uint16_t(65535 - v);
    uint32_t seed = 700;
    for (const auto& [w, h] : kernel_check::frame_sizes()) {
        inputs.push_back(kernel_check::seeded<uint16_t>(size_t(w) * h + seed % 7, seed, 0, 65535));
        ++seed;
    }
    for (const auto& input : inputs) {
        auto want = input;
        vga_map_samples_reference(want, scramble_table().data());
        for (const auto& [name, kernels] : levels) {
            auto got = input;
            kernels.map_samples(got, scramble_table().data());
            ASSERT_EQ(got, want) << name << " " << input.size();
        }
    }
}

}  // namespace
