// Global blocks: zero fill, handle lookup, live counts and injected failures.

#include "host/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/fault_seam.h"
#include "test_support.h"

// Checks global blocks through GlobalBlock, whose scope decides how long a block counts as live,
// and through direct GlobalAlloc calls that must yield handle 0. The tally and the injected
// failure are shared state, so the failure test resets before and after.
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
    // The refused request is counted too: three attempts, two blocks.
    EXPECT_EQ(host::tally().allocations, 3u);
    host::reset_tally();
}
