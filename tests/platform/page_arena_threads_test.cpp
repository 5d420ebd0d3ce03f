// The page arena: every block comes zero-filled, whatever it reuses, and no
// two live blocks share a byte, from one thread or several at once, for blocks
// within a chunk and past it.

#include "platform/page_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

struct Live {
    uint8_t* bytes;
    size_t size;
    uint8_t mark;
};

bool all_equal(const uint8_t* p, size_t n, uint8_t value) {
    return std::all_of(p, p + n, [value](uint8_t b) { return b == value; });
}

// Takes and gives back blocks in a seeded order, each marked with its own byte
// while it lives: a block that came dirty or was overwritten by another shows.
// Returns the number of faults seen.
int churn(uint32_t seed, int steps, size_t largest) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> size_of(1, largest);
    std::vector<Live> live;
    int faults = 0;
    for (int step = 0; step < steps; ++step) {
        if (!live.empty() && (live.size() > 40 || random() % 3 == 0)) {
            const size_t at = random() % live.size();
            const Live gone = live[at];
            faults += all_equal(gone.bytes, gone.size, gone.mark) ? 0 : 1;
            platform::give_back_block(gone.bytes, gone.size);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
            continue;
        }
        // Mostly sizes around the arena's threshold, some small, some large.
        const size_t size = step % 5 == 0 ? 1 + size_of(random) % 1000 : size_of(random);
        uint8_t* block = platform::take_zeroed_block(size);
        if (block == nullptr) return faults + 1;
        faults += all_equal(block, size, 0) ? 0 : 1;
        faults += reinterpret_cast<uintptr_t>(block) % 16 == 0 ? 0 : 1;
        const auto mark = static_cast<uint8_t>(1 + step % 255);
        std::fill(block, block + size, mark);
        live.push_back({block, size, mark});
    }
    for (const Live& l : live) {
        faults += all_equal(l.bytes, l.size, l.mark) ? 0 : 1;
        platform::give_back_block(l.bytes, l.size);
    }
    return faults;
}

}  // namespace

TEST(PageArena, BlocksComeZeroFilledAndApart) {
    // Blocks taken before the arena came into use go back to the C library.
    uint8_t* before = platform::take_zeroed_block(size_t{1} << 20);
    ASSERT_NE(before, nullptr);
    platform::use_page_arena();
    platform::give_back_block(before, size_t{1} << 20);
    // Up to 40 live blocks of up to 1.5 MiB fill more than one chunk.
    EXPECT_EQ(churn(1, 600, size_t{3} << 19), 0);
}

TEST(PageArena, BlocksPastAChunkComeToo) {
    platform::use_page_arena();
    for (const size_t size : {size_t{8} << 20, (size_t{8} << 20) + 1, size_t{20} << 20}) {
        uint8_t* block = platform::take_zeroed_block(size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_TRUE(all_equal(block, size, 0)) << size;
        std::fill(block, block + size, uint8_t{7});
        platform::give_back_block(block, size);
        uint8_t* again = platform::take_zeroed_block(size);
        ASSERT_NE(again, nullptr) << size;
        EXPECT_TRUE(all_equal(again, size, 0)) << size;
        platform::give_back_block(again, size);
    }
}

TEST(PageArena, ThreadsShareTheChunks) {
    platform::use_page_arena();
    std::vector<int> faults(6, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < faults.size(); ++t) {
        threads.emplace_back([&faults, t] { faults[t] = churn(static_cast<uint32_t>(100 + t), 150, size_t{1} << 20); });
    }
    for (std::thread& t : threads) t.join();
    for (const int f : faults) EXPECT_EQ(f, 0);
}
