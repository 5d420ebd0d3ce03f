// Chroma smoothing on many threads at once: each thread prepares the tables the
// way the driver does and smooths its own plane; every plane must come out as it
// does on one thread. Under ThreadSanitizer this also shows the tables are not raced on.

#include "vga/smooth_chroma.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "kernel_check.h"

TEST(SmoothChromaThreads, ConcurrentRunsMatchOneThread) {
    constexpr int16_t w = 160, h = 120;
    constexpr int kThreads = 8;
    std::vector<std::vector<uint16_t>> planes;
    for (uint32_t t = 0; t < kThreads; ++t) {
        planes.push_back(kernel_check::seeded<uint16_t>(size_t{w} * h, 100 + t, 28000, 37000));
    }
    std::vector<std::vector<uint16_t>> results = planes;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&results, t] {
            vga_init_dct();
            vga_smooth_chroma(results[static_cast<size_t>(t)], w, h);
        });
    }
    for (std::thread& th : threads) th.join();

    for (size_t t = 0; t < planes.size(); ++t) {
        std::vector<uint16_t> expected = planes[t];
        vga_smooth_chroma(expected, w, h);
        ASSERT_NE(expected, planes[t]) << t;
        EXPECT_EQ(results[t], expected) << t;
    }
}
