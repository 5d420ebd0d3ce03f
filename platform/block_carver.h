// Lays consecutive, 64-byte-aligned pieces out in one block: how a plan puts
// all of its buffers in the single allocation it makes, or counts their bytes.
#pragma once

#include <cstddef>
#include <span>

namespace platform {

constexpr std::size_t kCarvedAlignment = 64;

constexpr std::size_t carved_bytes(std::size_t bytes) {
    return (bytes + kCarvedAlignment - 1) / kCarvedAlignment * kCarvedAlignment;
}

// Hands out consecutive aligned pieces of one block; without a block it only
// counts their bytes.
struct BlockCarver {
    std::byte* base;
    std::size_t offset = 0;
    template <typename T>
    std::span<T> take(std::size_t count) {
        std::span<T> piece;
        if (base != nullptr) piece = {reinterpret_cast<T*>(base + offset), count};
        offset += carved_bytes(count * sizeof(T));
        return piece;
    }
};

}  // namespace platform
