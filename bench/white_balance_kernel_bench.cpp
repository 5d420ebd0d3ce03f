// White balance's twin and faster form side by side on an expanded seeded mosaic;
// then the two stages from the codes against expansion with sums and balance from the codes,
// on seeded codes (range 2: 0) and on a smooth ramp with long runs (range 2: 1).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "vga/expand_raw.h"
#include "vga/schedule.h"
#include "vga/white_balance.h"

namespace {

// Compares ways to white balance a mosaic. One group restores an expanded frame and runs a stage
// in place; the other starts from 8-bit codes and times either expansion then balance, or
// expansion with sums, gains for the codes and balance from the codes. A fixed seed and equal
// arguments give both routes the same codes, so their times can be set side by side.
std::vector<uint16_t> expanded_mosaic(int w, int h) {
    std::vector<uint16_t> out(size_t(w) * h);
    uint32_t x = 17;
    for (auto& v : out) v = uint16_t(vga_expand_table[(x = x * 1103515245u + 12345u) >> 24] << 6);
    return out;
}

template <void (*Stage)(std::span<uint16_t>, int16_t, int16_t, WhiteBalanceTables&)>
void BM_WhiteBalance(benchmark::State& state) {
    const auto w = int16_t(state.range(0));
    const auto h = int16_t(state.range(1));
    const auto frame = expanded_mosaic(w, h);
    auto wcd = frame;
    const auto tables = std::make_unique<WhiteBalanceTables>();
    for (auto _ : state) {
        state.PauseTiming();
        // Balancing overwrites wcd, so each iteration needs the unbalanced frame back; the copy is
        // made while the clock is stopped.
        wcd = frame;
        state.ResumeTiming();
        Stage(wcd, w, h, *tables);
        benchmark::DoNotOptimize(wcd.data());
    }
}
BENCHMARK(BM_WhiteBalance<vga_white_balance_reference>)
    ->Args({640, 480})
    ->Args({320, 240})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WhiteBalance<vga_white_balance>)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

std::vector<uint8_t> raw_codes(int w, int h, bool smooth) {
    std::vector<uint8_t> out(size_t(w) * h);
    uint32_t x = 17;
    for (size_t i = 0; i < out.size(); ++i) {
        // The ramp holds a code for 8 columns and steps every 16 rows: at 640x480 it spans 60 to
        // 60 + 79 + 29 = 168, inside a byte. Otherwise the code is the top byte of the wrapping
        // 32-bit generator, 94 first from seed 17.
        out[i] = smooth ? uint8_t(60 + (i % size_t(w)) / 8 + (i / size_t(w)) / 16)
                        : uint8_t((x = x * 1103515245u + 12345u) >> 24);
    }
    return out;
}

void BM_ExpandThenBalance(benchmark::State& state) {
    const auto w = int16_t(state.range(0));
    const auto h = int16_t(state.range(1));
    const auto raw = raw_codes(w, h, state.range(2) != 0);
    std::vector<uint16_t> wcd(raw.size());
    const auto tables = std::make_unique<WhiteBalanceTables>();
    for (auto _ : state) {
        // No untimed restore is needed, since raw is const and each iteration expands it into wcd
        // again.
        vga_load_and_expand_raw(raw, w, h, wcd);
        vga_white_balance(wcd, w, h, *tables);
        benchmark::DoNotOptimize(wcd.data());
    }
}
BENCHMARK(BM_ExpandThenBalance)->Args({640, 480, 0})->Args({640, 480, 1})->Unit(benchmark::kMicrosecond);

void BM_ExpandAndBalanceFromCodes(benchmark::State& state) {
    const auto w = int16_t(state.range(0));
    const auto h = int16_t(state.range(1));
    const auto raw = raw_codes(w, h, state.range(2) != 0);
    std::vector<uint16_t> wcd(raw.size());
    CodeGains gains{};
    for (auto _ : state) {
        // The order matters: the sums feed the gains, which must be filled before the codes are
        // balanced with them.
        const MosaicSiteSums sums = vga_pass_expand_and_sum(raw, w, h, wcd);
        vga_code_gains(sums, gains);
        vga_pass_balance_codes(raw, w, h, gains, wcd);
        benchmark::DoNotOptimize(wcd.data());
    }
}
BENCHMARK(BM_ExpandAndBalanceFromCodes)->Args({640, 480, 0})->Args({640, 480, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
