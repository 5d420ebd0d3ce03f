// Global memory blocks on top of calloc, with a handle table so a locked
// pointer leads back to its handle and size. The table is kept under a lock, so
// runs on several threads may allocate and free at once.

#include "platform/memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/fault_seam.h"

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
std::mutex g_lock;  // guards both tables and the next handle

Entry* find(HGLOBAL handle) {
    auto it = blocks().find(handle);
    return it == blocks().end() ? nullptr : &it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(uint16_t /*flags*/, uint32_t bytes) {
    // Every block is zero-filled: callers rely on it whatever flags they pass.
    if (platform::next_allocation_fails(bytes)) return 0;
    if (bytes == 0 || bytes > kMaxGlobalBlock) return 0;
    auto* mem = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (mem == nullptr) return 0;
    const std::lock_guard hold(g_lock);
    HGLOBAL handle = g_next_handle++;
    if (g_next_handle == 0) g_next_handle = 1;
    blocks()[handle] = Entry{mem, bytes, 0};
    owners()[mem] = handle;
    platform::adjust_live_blocks(1, bytes);
    return handle;
}

void* GlobalLock(HGLOBAL handle) {
    const std::lock_guard hold(g_lock);
    Entry* e = find(handle);
    if (e == nullptr) return nullptr;
    ++e->locks;
    return e->bytes;
}

int GlobalUnlock(HGLOBAL handle) {
    const std::lock_guard hold(g_lock);
    Entry* e = find(handle);
    if (e == nullptr || e->locks == 0) return 0;
    return static_cast<int>(--e->locks);
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    const std::lock_guard hold(g_lock);
    Entry* e = find(handle);
    if (e == nullptr) return handle;
    owners().erase(e->bytes);
    std::free(e->bytes);
    platform::adjust_live_blocks(-1, -static_cast<int64_t>(e->size));
    blocks().erase(handle);
    return 0;
}

HGLOBAL GlobalHandle(const void* locked) {
    const std::lock_guard hold(g_lock);
    auto it = owners().find(locked);
    return it == owners().end() ? 0 : it->second;
}

uint32_t GlobalSize(HGLOBAL handle) {
    const std::lock_guard hold(g_lock);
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
