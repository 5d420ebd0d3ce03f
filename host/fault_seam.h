// Test seam of the host layer: counts allocations and file transfers, keeps the
// number of live blocks and open files, and can make one chosen allocation fail
// or one chosen read or write fall short. Off unless a test arms it. Safe to use
// from several threads at once; the counts are then those of all of them.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

struct Tally {
    uint32_t allocations = 0;  // GlobalAlloc calls since the last reset
    uint32_t reads = 0;        // _hread calls since the last reset
    uint32_t writes = 0;       // _hwrite calls since the last reset
    uint32_t opens = 0;        // OpenFile calls since the last reset
    int32_t live_blocks = 0;   // blocks allocated and not yet freed
    int32_t live_files = 0;    // handles opened and not yet closed
    uint64_t live_bytes = 0;   // bytes in live blocks
    uint64_t peak_bytes = 0;   // most bytes live at once since the last reset
};

// A copy of the counters as they are now.
Tally tally();
// Zeroes the call counters and disarms every fault; live counts are kept.
void reset_tally();

// Makes the allocation, read or write with this 0-based index (counted since the
// last reset) fail or fall short; -1 disarms.
void fail_allocation_at(int64_t index);
void short_read_at(int64_t index);
void short_write_at(int64_t index);

// While set, the byte count of every allocation request is appended here, so a
// test can find the index of a particular block.
void record_allocation_sizes(std::vector<uint32_t>* log);

// Internal hooks for the host layer itself.
bool next_allocation_fails(uint32_t bytes);
bool next_read_short();
bool next_write_short();
void count_open();
void adjust_live_blocks(int32_t delta, int64_t bytes);
void adjust_live_files(int32_t delta);

}  // namespace host
