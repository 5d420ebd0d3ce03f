// The page arena: large blocks first-fit in 8 MiB chunks mapped on 2 MiB
// boundaries with transparent huge pages asked for; a chunk's bytes past the
// highest block it ever held are still the kernel's zeros, so only reused
// bytes are cleared. Chunks stay mapped for the next blocks; a block larger
// than a chunk, or one no chunk can be mapped for, comes from the C library.

#include "platform/page_arena.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/fork_guard.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace platform {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#if defined(__linux__)
constexpr bool kOnLinux = true;
#else
constexpr bool kOnLinux = false;
#endif
constexpr bool kMapsPages = kOnLinux && !kUnderAddressSanitizer;

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kChunkBytes = 4 * kHugePage;
constexpr size_t kAlign = 64;
constexpr int kMaxBlocksPerChunk = 32;
constexpr int kMaxChunks = 128;  // 1 GiB of chunks; past that, mappings of their own

struct Held {
    size_t offset;
    size_t bytes;
};

struct Chunk {
    uint8_t* base = nullptr;
    size_t clean_from = 0;  // every byte from here on has never been handed out
    int count = 0;          // blocks held, sorted by offset
    Held held[kMaxBlocksPerChunk] = {};
};

// Guarded by page_arena_lock(); constant-initialised, so nothing runs at start.
Chunk g_chunks[kMaxChunks];
int g_chunk_count = 0;
std::atomic<bool> g_in_use{false};

size_t rounded_up(size_t bytes, size_t to) { return (bytes + to - 1) / to * to; }

#if defined(__linux__)
// A fresh private mapping of `bytes` (a multiple of the huge page), null on failure.
uint8_t* map(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}
void unmap(uint8_t* p, size_t bytes) { munmap(p, bytes); }
// Asks for huge pages; a kernel without them, or with them turned off, keeps small ones.
void want_huge_pages(uint8_t* p, size_t bytes) { madvise(p, bytes, MADV_HUGEPAGE); }
#else
uint8_t* map(size_t /*bytes*/) { return nullptr; }
void unmap(uint8_t* /*p*/, size_t /*bytes*/) {}
void want_huge_pages(uint8_t* /*p*/, size_t /*bytes*/) {}
#endif

// A chunk on a huge page boundary, or null: the mapping is made one huge page
// longer and trimmed to the boundary.
uint8_t* map_chunk() {
    uint8_t* wide = map(kChunkBytes + kHugePage);
    if (wide == nullptr) return nullptr;
    const auto at = reinterpret_cast<uintptr_t>(wide);
    const size_t head = rounded_up(at, kHugePage) - at;
    if (head > 0) unmap(wide, head);
    if (kHugePage - head > 0) unmap(wide + head + kChunkBytes, kHugePage - head);
    uint8_t* chunk = wide + head;
    want_huge_pages(chunk, kChunkBytes);
    return chunk;
}

// Places `bytes` (a multiple of kAlign) in `chunk` at its first gap that holds
// them, zero-filled; null when none does.
uint8_t* place(Chunk& chunk, size_t bytes) {
    if (chunk.count == kMaxBlocksPerChunk) return nullptr;
    size_t from = 0;
    int at = 0;
    for (; at < chunk.count; ++at) {
        if (chunk.held[at].offset - from >= bytes) break;
        from = chunk.held[at].offset + chunk.held[at].bytes;
    }
    if (at == chunk.count && kChunkBytes - from < bytes) return nullptr;
    std::copy_backward(chunk.held + at, chunk.held + chunk.count, chunk.held + chunk.count + 1);
    chunk.held[at] = {from, bytes};
    ++chunk.count;
    uint8_t* block = chunk.base + from;
    if (from < chunk.clean_from) std::memset(block, 0, std::min(from + bytes, chunk.clean_from) - from);
    chunk.clean_from = std::max(chunk.clean_from, from + bytes);
    return block;
}

uint8_t* take_from_chunks(size_t bytes) {
    const std::lock_guard hold(page_arena_lock());
    for (int i = 0; i < g_chunk_count; ++i) {
        if (uint8_t* block = place(g_chunks[i], bytes)) return block;
    }
    if (g_chunk_count == kMaxChunks) return nullptr;
    uint8_t* base = map_chunk();
    if (base == nullptr) return nullptr;
    Chunk& chunk = g_chunks[g_chunk_count++];
    chunk.base = base;
    return place(chunk, bytes);
}

// Whether `block` lay in a chunk (and is now free there).
bool give_back_to_chunks(const uint8_t* block) {
    const std::lock_guard hold(page_arena_lock());
    for (int i = 0; i < g_chunk_count; ++i) {
        Chunk& chunk = g_chunks[i];
        if (block < chunk.base || block >= chunk.base + kChunkBytes) continue;
        const auto offset = static_cast<size_t>(block - chunk.base);
        Held* end = chunk.held + chunk.count;
        Held* found = std::find_if(chunk.held, end, [offset](const Held& h) { return h.offset == offset; });
        if (found == end) return true;  // not a block of this arena: nothing to give back
        std::copy(found + 1, end, found);
        --chunk.count;
        return true;
    }
    return false;
}

}  // namespace

uint8_t* take_zeroed_block(size_t bytes) {
    if (bytes == 0) return nullptr;
    if (bytes >= kArenaSmallestBlock && bytes <= kChunkBytes && g_in_use.load(std::memory_order_relaxed)) {
        if (uint8_t* block = take_from_chunks(rounded_up(bytes, kAlign))) return block;
    }
    // Small, past a chunk, the arena not in use, or no chunk to be had.
    return static_cast<uint8_t*>(std::calloc(bytes, 1));
}

void give_back_block(uint8_t* block, size_t bytes) {
    if (block == nullptr) return;
    // The arena may have been taken into use after this block was made.
    if (bytes >= kArenaSmallestBlock && bytes <= kChunkBytes && g_in_use.load(std::memory_order_relaxed) &&
        give_back_to_chunks(block)) {
        return;
    }
    std::free(block);
}

void use_page_arena() { g_in_use.store(kMapsPages, std::memory_order_relaxed); }

bool page_arena_in_use() { return g_in_use.load(std::memory_order_relaxed); }

}  // namespace platform
