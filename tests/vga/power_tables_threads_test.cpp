// The tables kept for the process are built on first use: several threads
// asking for them at once, and running the stages that read them, must all
// see the same complete tables.

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "kernel_check.h"
#include "vga/demosaic.h"
#include "vga/gamma_correct.h"
#include "vga/power_tables.h"

namespace {

TEST(ProcessTables, FirstUseFromManyThreadsAgrees) {
    constexpr int kThreads = 6;
    const auto wcd = kernel_check::seeded<uint16_t>(64 * 48, 3, 0, 65535);
    std::vector<uint16_t> want(3 * wcd.size());
    vga_demosaic_reference(wcd, 64, 48, want);
    std::array<uint16_t, 65536> gamma{};
    build_gamma_table_reference(gamma, 170);

    std::vector<std::vector<uint16_t>> planes(kThreads, std::vector<uint16_t>(3 * wcd.size()));
    std::vector<char> gamma_ok(kThreads), law_ok(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            gamma_ok[t] = pipeline_gamma_table() == gamma;
            law_ok[t] = chroma_gain_law().at[100] > 0;
            vga_demosaic(wcd, 64, 48, planes[t]);
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(gamma_ok[t]) << t;
        EXPECT_TRUE(law_ok[t]) << t;
        EXPECT_EQ(planes[t], want) << t;
    }
}

}  // namespace
