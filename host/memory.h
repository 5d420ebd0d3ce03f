// Global memory blocks: zero-filled, movable blocks addressed through handles,
// locked to a flat byte pointer, as the conversion code expects of its host.
// Blocks are tracked so callers can find a block's handle and size again.
#pragma once

#include <cstdint>
#include <span>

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
