// The locks of the host layer, held across fork: a process forked while other
// threads allocate, count or build a table finds every lock free in the child.
// One handler takes them all in a fixed order before fork and frees them after.
#pragma once

#include <atomic>
#include <mutex>

namespace platform {

// The lock of each table of the host layer, taken in this order before fork.
std::mutex& build_lock();         // a process-wide table being built on first use
std::mutex& block_table_lock();   // the handle table of the memory blocks
std::mutex& seam_lock();          // the test seam's counters
std::mutex& debug_output_lock();  // the debugger-output line
std::mutex& page_arena_lock();    // the page arena's mappings (taken with no other held)

// The process's one T, made by `build` on first use under build_lock(), so no
// fork can come while a thread is part way through it (the child would wait
// forever on a half-made static). Each call site, having a lambda of its own,
// has its own T; `build` must not itself call built_once.
template <typename T, typename Build>
const T& built_once(Build build) {
    static std::atomic<const T*> ready{nullptr};  // constant-initialised: no guard
    if (const T* made = ready.load(std::memory_order_acquire)) return *made;
    const std::lock_guard hold(build_lock());
    static const T value = build();
    ready.store(&value, std::memory_order_release);
    return value;
}

}  // namespace platform
