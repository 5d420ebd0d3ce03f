// Global blocks: zero fill, handle lookup, live counts and injected failures,
// and the count of refused blocks.

#include "host/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host/fault_seam.h"
#include "test_support.h"

TEST(GlobalMemory, BlocksAreZeroFilledAndFindTheirHandle) {
    const int32_t live = host::tally().live_blocks;
    {
        GlobalBlock block(1000);
        ASSERT_TRUE(block);
        for (uint8_t b : block.bytes()) EXPECT_EQ(b, 0);
        HGLOBAL h = GlobalHandle(block.data());
        EXPECT_NE(h, 0u);
        EXPECT_EQ(GlobalSize(h), 1000u);
        EXPECT_EQ(host::tally().live_blocks, live + 1);
    }
    EXPECT_EQ(host::tally().live_blocks, live);
}

TEST(GlobalMemory, RefusesEmptyAndOversizedBlocks) {
    EXPECT_EQ(GlobalAlloc(GHND, 0), 0u);
    EXPECT_EQ(GlobalAlloc(GHND, kMaxGlobalBlock + 1), 0u);
}

TEST(GlobalMemory, ChosenAllocationFails) {
    host::reset_tally();
    host::fail_allocation_at(1);
    GlobalBlock a(16), b(16), c(16);
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
    EXPECT_TRUE(c);
    EXPECT_EQ(host::tally().allocations, 3u);
    host::reset_tally();
}

// Refused blocks are counted on the thread that asked, whatever refused them.
TEST(GlobalMemory, RefusedBlocksAreCountedPerThread) {
    const uint32_t before = host::refused_blocks_on_this_thread();
    EXPECT_EQ(GlobalAlloc(GHND, kMaxGlobalBlock + 1), 0u);
    host::reset_tally();
    host::fail_allocation_at(0);
    EXPECT_EQ(GlobalAlloc(GHND, 16), 0u);
    host::reset_tally();
    GlobalBlock fine(16);
    EXPECT_TRUE(fine);
    EXPECT_EQ(host::refused_blocks_on_this_thread(), before + 2);
    uint32_t other = 1;
    std::thread([&] { other = host::refused_blocks_on_this_thread(); }).join();
    EXPECT_EQ(other, 0u);
}
