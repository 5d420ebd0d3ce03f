// Global memory blocks: zero-filled, movable blocks addressed through handles,
// locked to a flat byte pointer, as the conversion code expects of its host.
// Blocks are tracked so callers can find a block's handle and size again.
#pragma once

#include <cstdint>
#include <span>
#include <string>

using HGLOBAL = uint32_t;  // 0 is the null handle

inline constexpr uint16_t GMEM_MOVEABLE = 0x0002;
inline constexpr uint16_t GMEM_ZEROINIT = 0x0040;
inline constexpr uint16_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Largest block the host hands out; bigger requests fail like an exhausted heap.
inline constexpr uint32_t kMaxGlobalBlock = 1u << 30;

HGLOBAL GlobalAlloc(uint16_t flags, uint32_t bytes);
void* GlobalLock(HGLOBAL handle);
int GlobalUnlock(HGLOBAL handle);
HGLOBAL GlobalFree(HGLOBAL handle);  // 0 on success, the handle on failure
HGLOBAL GlobalHandle(const void* locked);
uint32_t GlobalSize(HGLOBAL handle);
void hmemcpy(void* dst, const void* src, int32_t bytes);

namespace platform {
// Bytes of memory the process can still count on: the least of what the system
// has available, the room left under the address-space and data-size limits,
// and the room left in the process's control group. UINT64_MAX when nothing
// says (no /proc, no limits).
uint64_t available_memory();

// What is left under `limit` once `used` is taken: 0, not a wrapped difference,
// when the use is already past the limit.
uint64_t room_under(uint64_t limit, uint64_t used);

// The room the memory limits of the control groups in `self_cgroup` (the text
// of /proc/self/cgroup) leave, and those of every group above them: version 2
// at `root` or `root`/unified, version 1's memory controller at `root`/memory.
// UINT64_MAX when no limit is known ("max", unreadable or malformed files).
uint64_t control_group_room(const std::string& root, const std::string& self_cgroup);

// How many blocks GlobalAlloc has refused on this thread (the heap exhausted,
// or a request past the largest block): a caller compares it before and after
// work whose steps may carry on without a block they could not get.
uint32_t refused_blocks_on_this_thread();
}  // namespace platform

// Allocates a zero-filled block and locks it; empty span on failure.
std::span<uint8_t> global_alloc_locked(uint32_t bytes);
// Unlocks and frees the block that `locked` points to; null is ignored.
void global_release(const void* locked);

// Owns one locked block and releases it on scope exit unless handed over.
class GlobalBlock {
public:
    GlobalBlock() = default;
    explicit GlobalBlock(uint32_t bytes) : bytes_(global_alloc_locked(bytes)) {}
    explicit GlobalBlock(std::span<uint8_t> adopt) : bytes_(adopt) {}
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    GlobalBlock(GlobalBlock&& other) noexcept : bytes_(other.release()) {}
    GlobalBlock& operator=(GlobalBlock&& other) noexcept {
        if (this != &other) {
            reset();
            bytes_ = other.release();
        }
        return *this;
    }
    ~GlobalBlock() { reset(); }

    explicit operator bool() const { return bytes_.data() != nullptr; }
    std::span<uint8_t> bytes() const { return bytes_; }
    uint8_t* data() const { return bytes_.data(); }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    // Typed view of the whole block (the block size must be a multiple of T).
    template <typename T>
    std::span<T> as() const {
        return {reinterpret_cast<T*>(bytes_.data()), bytes_.size() / sizeof(T)};
    }
    // Gives up ownership; the caller must release the block.
    std::span<uint8_t> release() {
        auto out = bytes_;
        bytes_ = {};
        return out;
    }
    void reset() {
        if (bytes_.data() != nullptr) global_release(bytes_.data());
        bytes_ = {};
    }

private:
    std::span<uint8_t> bytes_;
};
