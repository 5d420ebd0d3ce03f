// Helpers shared by the fuzz harnesses: a reader that takes fixed-width fields
// from the front of the fuzz input (zeros once it runs out), and tiling of the
// remaining bytes into buffers of an exact length.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace fuzz {

class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() {
        if (pos_ >= size_) return 0;
        return data_[pos_++];
    }
    uint16_t u16() {
        const uint16_t lo = u8();
        return static_cast<uint16_t>(lo | (uint16_t{u8()} << 8));
    }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | (uint32_t{u16()} << 16);
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // One of the entries of `table`, chosen by the next byte.
    template <typename T, size_t N>
    T pick(const T (&table)[N]) {
        return table[u8() % N];
    }
    // Whatever the fields have not used.
    std::span<const uint8_t> rest() const {
        return pos_ >= size_ ? std::span<const uint8_t>{} : std::span<const uint8_t>{data_ + pos_, size_ - pos_};
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Fills `out` with `pattern` repeated (zeros for an empty pattern), doubling the
// filled part so large buffers cost a few copies rather than a loop per byte.
inline void tile(std::span<uint8_t> out, std::span<const uint8_t> pattern) {
    if (out.empty()) return;
    if (pattern.empty()) {
        std::memset(out.data(), 0, out.size());
        return;
    }
    size_t filled = pattern.size() < out.size() ? pattern.size() : out.size();
    std::memcpy(out.data(), pattern.data(), filled);
    while (filled < out.size()) {
        const size_t n = filled < out.size() - filled ? filled : out.size() - filled;
        std::memcpy(out.data() + filled, out.data(), n);
        filled += n;
    }
}

// A broken promise of the code under test: report it and stop, so libFuzzer
// keeps the input as a crasher.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace fuzz
