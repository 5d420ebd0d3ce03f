// Global memory blocks from the page arena or calloc, with a handle table so a locked
// pointer leads back to its handle and size. The table is kept under a lock, so
// runs on several threads may allocate and free at once (and fork meanwhile).

#include "host/memory.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "host/fault_seam.h"
#include "platform/fork_guard.h"
#include "platform/page_arena.h"

namespace {

struct Entry {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    uint32_t locks = 0;
};

std::unordered_map<HGLOBAL, Entry>& blocks() {
    static std::unordered_map<HGLOBAL, Entry> table;
    return table;
}
std::unordered_map<const void*, HGLOBAL>& owners() {
    static std::unordered_map<const void*, HGLOBAL> table;
    return table;
}
HGLOBAL g_next_handle = 1;
// platform::block_table_lock() guards both tables and the next handle.

Entry* find(HGLOBAL handle) {
    auto it = blocks().find(handle);
    return it == blocks().end() ? nullptr : &it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(uint16_t /*flags*/, uint32_t bytes) {
    // Every block is zero-filled: callers rely on it whatever flags they pass.
    const bool injected = host::next_allocation_fails(bytes);
    if (bytes == 0) return 0;
    auto* mem = injected || bytes > kMaxGlobalBlock ? nullptr : platform::take_zeroed_block(bytes);
    if (mem == nullptr) return 0;
    const std::lock_guard hold(platform::block_table_lock());
    HGLOBAL handle = g_next_handle++;
    if (g_next_handle == 0) g_next_handle = 1;
    try {
        blocks()[handle] = Entry{mem, bytes, 0};
        owners()[mem] = handle;
    } catch (const std::bad_alloc&) {
        // No room in the tables: the block fails like any other out of memory.
        blocks().erase(handle);
        platform::give_back_block(mem, bytes);
        return 0;
    }
    host::adjust_live_blocks(1, bytes);
    return handle;
}

void* GlobalLock(HGLOBAL handle) {
    const std::lock_guard hold(platform::block_table_lock());
    Entry* e = find(handle);
    if (e == nullptr) return nullptr;
    ++e->locks;
    return e->bytes;
}

int GlobalUnlock(HGLOBAL handle) {
    const std::lock_guard hold(platform::block_table_lock());
    Entry* e = find(handle);
    if (e == nullptr || e->locks == 0) return 0;
    return static_cast<int>(--e->locks);
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    Entry gone;
    {
        const std::lock_guard hold(platform::block_table_lock());
        Entry* e = find(handle);
        if (e == nullptr) return handle;
        gone = *e;
        owners().erase(e->bytes);
        host::adjust_live_blocks(-1, -static_cast<int64_t>(e->size));
        blocks().erase(handle);
    }
    // Outside the lock: giving back a large block may unmap it, which other
    // threads' allocations need not wait for.
    platform::give_back_block(gone.bytes, gone.size);
    return 0;
}

HGLOBAL GlobalHandle(const void* locked) {
    const std::lock_guard hold(platform::block_table_lock());
    auto it = owners().find(locked);
    return it == owners().end() ? 0 : it->second;
}

uint32_t GlobalSize(HGLOBAL handle) {
    const std::lock_guard hold(platform::block_table_lock());
    Entry* e = find(handle);
    return e == nullptr ? 0 : e->size;
}

void hmemcpy(void* dst, const void* src, int32_t bytes) {
    if (bytes > 0) std::memmove(dst, src, static_cast<size_t>(bytes));
}

std::span<uint8_t> global_alloc_locked(uint32_t bytes) {
    HGLOBAL handle = GlobalAlloc(GHND, bytes);
    if (handle == 0) return {};
    auto* mem = static_cast<uint8_t*>(GlobalLock(handle));
    return {mem, bytes};
}

void global_release(const void* locked) {
    if (locked == nullptr) return;
    HGLOBAL handle = GlobalHandle(locked);
    if (handle == 0) return;
    GlobalUnlock(handle);
    GlobalFree(handle);
}
