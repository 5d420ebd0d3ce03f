// Global blocks: zero fill, handle lookup, live counts and injected failures;
// the count of refused blocks and the memory the process can count on.

#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "platform/fault_seam.h"
#include "test_support.h"

TEST(GlobalMemory, BlocksAreZeroFilledAndFindTheirHandle) {
    const int32_t live = platform::tally().live_blocks;
    {
        GlobalBlock block(1000);
        ASSERT_TRUE(block);
        for (uint8_t b : block.bytes()) EXPECT_EQ(b, 0);
        HGLOBAL h = GlobalHandle(block.data());
        EXPECT_NE(h, 0u);
        EXPECT_EQ(GlobalSize(h), 1000u);
        EXPECT_EQ(platform::tally().live_blocks, live + 1);
    }
    EXPECT_EQ(platform::tally().live_blocks, live);
}

TEST(GlobalMemory, RefusesEmptyAndOversizedBlocks) {
    EXPECT_EQ(GlobalAlloc(GHND, 0), 0u);
    EXPECT_EQ(GlobalAlloc(GHND, kMaxGlobalBlock + 1), 0u);
}

TEST(GlobalMemory, ChosenAllocationFails) {
    platform::reset_tally();
    platform::fail_allocation_at(1);
    GlobalBlock a(16), b(16), c(16);
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
    EXPECT_TRUE(c);
    EXPECT_EQ(platform::tally().allocations, 3u);
    platform::reset_tally();
}

// Refused blocks are counted on the thread that asked, whatever refused them.
TEST(GlobalMemory, RefusedBlocksAreCountedPerThread) {
    const uint32_t before = platform::refused_blocks_on_this_thread();
    EXPECT_EQ(GlobalAlloc(GHND, kMaxGlobalBlock + 1), 0u);
    platform::reset_tally();
    platform::fail_allocation_at(0);
    EXPECT_EQ(GlobalAlloc(GHND, 16), 0u);
    platform::reset_tally();
    GlobalBlock fine(16);
    EXPECT_TRUE(fine);
    EXPECT_EQ(platform::refused_blocks_on_this_thread(), before + 2);
    uint32_t other = 1;
    std::thread([&] { other = platform::refused_blocks_on_this_thread(); }).join();
    EXPECT_EQ(other, 0u);
}

// The memory a process can count on stays within the room its address-space
// limit leaves, in a child that sets one.
TEST(GlobalMemory, AvailableMemoryHeedsTheAddressSpaceLimit) {
    if (testing_support::kUnderEmulator) GTEST_SKIP() << "the emulator keeps the address-space limit to itself";
    EXPECT_GT(platform::available_memory(), uint64_t{0});
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit r{};
        getrlimit(RLIMIT_AS, &r);
        // 64 MiB above what the child holds now.
        const long pages = sysconf(_SC_PAGESIZE);
        unsigned long long size = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%llu", &size) != 1) size = 0;
            std::fclose(f);
        }
        r.rlim_cur = size * static_cast<unsigned long long>(pages) + (rlim_t{64} << 20);
        if (setrlimit(RLIMIT_AS, &r) != 0) _exit(2);
        const uint64_t room = platform::available_memory();
        _exit(room <= (uint64_t{64} << 20) && room > (uint64_t{48} << 20) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
