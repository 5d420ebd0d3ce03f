// Counters and armed faults of the host layer's test seam, kept under one lock
// so runs on several threads count into them safely.

#include "host/fault_seam.h"

#include "platform/fork_guard.h"

namespace host {
namespace {

// Each hook counts its event under the lock; those for allocations, reads and writes also compare
// the count before the increment with an armed index, so two threads cannot both take the same
// fault.
Tally g_tally;
// -1 matches no call, because the unsigned counters widen to values of 0 or more.
int64_t g_fail_alloc = -1;
int64_t g_short_read = -1;
int64_t g_short_write = -1;
std::vector<uint32_t>* g_size_log = nullptr;

}  // namespace

Tally tally() {
    const std::lock_guard hold(platform::seam_lock());
    return g_tally;
}

void reset_tally() {
    const std::lock_guard hold(platform::seam_lock());
    g_tally.allocations = 0;
    g_tally.reads = 0;
    g_tally.writes = 0;
    g_tally.opens = 0;
    // Blocks still live keep their bytes, so the peak restarts from them: with 100 bytes held it
    // becomes 100, not 0.
    g_tally.peak_bytes = g_tally.live_bytes;
    g_fail_alloc = g_short_read = g_short_write = -1;
}

// Arming does not restart the count: after two allocations since the reset, index 2 hits the next
// one.
void fail_allocation_at(int64_t index) {
    const std::lock_guard hold(platform::seam_lock());
    g_fail_alloc = index;
}
void short_read_at(int64_t index) {
    const std::lock_guard hold(platform::seam_lock());
    g_short_read = index;
}
void short_write_at(int64_t index) {
    const std::lock_guard hold(platform::seam_lock());
    g_short_write = index;
}

// The list is borrowed and must outlive its use; reset_tally leaves it installed, so pass null to
// detach it.
void record_allocation_sizes(std::vector<uint32_t>* log) {
    const std::lock_guard hold(platform::seam_lock());
    g_size_log = log;
}

bool next_allocation_fails(uint32_t bytes) {
    const std::lock_guard hold(platform::seam_lock());
    if (g_size_log != nullptr) g_size_log->push_back(bytes);
    return static_cast<int64_t>(g_tally.allocations++) == g_fail_alloc;
}
bool next_read_short() {
    const std::lock_guard hold(platform::seam_lock());
    return static_cast<int64_t>(g_tally.reads++) == g_short_read;
}
bool next_write_short() {
    const std::lock_guard hold(platform::seam_lock());
    return static_cast<int64_t>(g_tally.writes++) == g_short_write;
}
void count_open() {
    const std::lock_guard hold(platform::seam_lock());
    ++g_tally.opens;
}
void adjust_live_blocks(int32_t delta, int64_t bytes) {
    const std::lock_guard hold(platform::seam_lock());
    g_tally.live_blocks += delta;
    // A free passes negative bytes, hence the signed sum: 300 live and -100 leave 200.
    g_tally.live_bytes = static_cast<uint64_t>(static_cast<int64_t>(g_tally.live_bytes) + bytes);
    if (g_tally.live_bytes > g_tally.peak_bytes) g_tally.peak_bytes = g_tally.live_bytes;
}
void adjust_live_files(int32_t delta) {
    const std::lock_guard hold(platform::seam_lock());
    g_tally.live_files += delta;
}

}  // namespace host
