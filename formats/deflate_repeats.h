// The first pass of formats/deflate: the repeats a block of PNG rows is coded
// with and the counts of its literals. The vector form and its readable twin
// find the same repeats; a checker holds them together.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats {

// Bytes at..at+length-1 repeat the bytes `distance` before them (1 or 3).
struct Repeat {
    uint32_t at;
    uint16_t length;
    uint8_t distance;
    bool operator==(const Repeat&) const = default;
};

inline constexpr size_t kMinRepeat = 6;
inline constexpr size_t kMaxRepeat = 258;

// Scans data[begin, end) from the front: at each byte, the repeat at distance 1
// or 3 that starts there and is at least kMinRepeat long (the longer of the two;
// distance 1 on a tie), at most kMaxRepeat and not past `end`, is taken and the
// scan goes on after it; any other byte is a literal, counted in `literals`.
// By the fastest kernel this process has; the readable form, and the portable
// one, sixteen starting places a step.
void find_repeats(const uint8_t* data, size_t begin, size_t end, std::vector<Repeat>& repeats,
                  std::array<uint32_t, 256>& literals);
void find_repeats_reference(const uint8_t* data, size_t begin, size_t end, std::vector<Repeat>& repeats,
                            std::array<uint32_t, 256>& literals);
void find_repeats_lanes(const uint8_t* data, size_t begin, size_t end, std::vector<Repeat>& repeats,
                        std::array<uint32_t, 256>& literals);

}  // namespace formats
