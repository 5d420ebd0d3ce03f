// The steps of the repeat search (formats/deflate_repeats.h) that every level
// shares: match lengths, literal counting, a repeat taken where one starts,
// and the portable scan of sixteen starting places a step with its byte-wise
// end. A level's kernel runs its own scan first and hands this one the rest.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "formats/deflate_repeats.h"
#include "platform/lanes.h"

namespace formats::repeats_kernel {

// Explicit little-endian loads and stores: the stream's bits are the same on any host.
inline uint64_t load_le64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}
inline void store_le64(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

// How far data[at...] repeats data[at - distance...], at most `limit` bytes.
inline size_t match_length(const uint8_t* data, size_t at, size_t distance, size_t limit) {
    size_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        const uint64_t x = load_le64(data + at + n) ^ load_le64(data + at + n - distance);
        if (x != 0) return n + static_cast<size_t>(std::countr_zero(x)) / 8;
    }
    while (n < limit && data[at + n] == data[at + n - distance]) ++n;
    return n;
}

// Literal counts in eight tables, a byte to each in turn: runs of one value
// (the common case in filtered rows) would otherwise wait on the same counter.
using LiteralCounts = std::array<std::array<uint32_t, 256>, 8>;

inline void count_literals(const uint8_t* p, size_t n, LiteralCounts& counts) {
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        ++counts[0][p[k]];
        ++counts[1][p[k + 1]];
        ++counts[2][p[k + 2]];
        ++counts[3][p[k + 3]];
        ++counts[4][p[k + 4]];
        ++counts[5][p[k + 5]];
        ++counts[6][p[k + 6]];
        ++counts[7][p[k + 7]];
    }
    for (; k < n; ++k) ++counts[k & 7][p[k]];
}

// Whether a repeat at `distance` of at least kMinRepeat bytes starts at `at`.
inline bool repeat_starts(const uint8_t* data, size_t at, size_t distance) {
    for (size_t k = 0; k < kMinRepeat; ++k) {
        if (data[at + k] != data[at + k - distance]) return false;
    }
    return true;
}

// The repeat at `from`, where one at distance 1 (`one`) or 3 (`three`) starts.
inline Repeat take_repeat(const uint8_t* data, size_t from, size_t end, bool one, bool three) {
    const size_t limit = std::min(kMaxRepeat, end - from);
    const size_t length1 = one ? match_length(data, from, 1, limit) : 0;
    const size_t length3 = three ? match_length(data, from, 3, limit) : 0;
    return {static_cast<uint32_t>(from), static_cast<uint16_t>(std::max(length1, length3)),
            static_cast<uint8_t>(length1 >= length3 ? 1 : 3)};
}

// Where a scan stands: the next place a repeat may start (at least 3), and
// the first byte not yet counted as a literal.
struct Scan {
    size_t at;
    size_t literals_from;
};

// Takes the repeat at `from` whose lengths at distance 1 and 3 are given (0
// where none starts): counts the literals before it and moves the scan past it.
inline void take_lengths(const uint8_t* data, Scan& scan, size_t from, size_t length1, size_t length3,
                         std::vector<Repeat>& repeats, LiteralCounts& counts) {
    count_literals(data + scan.literals_from, from - scan.literals_from, counts);
    repeats.push_back({static_cast<uint32_t>(from), static_cast<uint16_t>(std::max(length1, length3)),
                       static_cast<uint8_t>(length1 >= length3 ? 1 : 3)});
    scan.at = from + repeats.back().length;
    scan.literals_from = scan.at;
}

// The same where a repeat at distance 1 (`one`) or 3 (`three`) starts at `from`.
inline void take(const uint8_t* data, size_t end, Scan& scan, size_t from, bool one, bool three,
                 std::vector<Repeat>& repeats, LiteralCounts& counts) {
    const size_t limit = std::min(kMaxRepeat, end - from);
    take_lengths(data, scan, from, one ? match_length(data, from, 1, limit) : 0,
                 three ? match_length(data, from, 3, limit) : 0, repeats, counts);
}

using Bytes = Lanes<uint8_t, 16>;
using Mask = Lanes<int8_t, 16>;  // what comparing bytes gives: all ones or zero per lane

[[gnu::always_inline]] inline Bytes bytes_at(const uint8_t* p) {
    Bytes v;
    load_lanes(v, p);
    return v;
}

// Lane k all ones where bytes p[k + j] equal those `distance` before them for
// every j below kMinRepeat: a repeat starts at p + k. Spelled out by the fold,
// so that no build leaves it a loop.
template <size_t... J>
[[gnu::always_inline]] inline Mask repeat_lanes(const uint8_t* p, size_t distance, std::index_sequence<J...>) {
    return (... & (bytes_at(p + J) == bytes_at(p + J - distance)));
}

// The scan from `scan` to the end: sixteen starting places at once, lane k all
// ones where a repeat starts at at + k, at distance 1 (run1) or 3 (run3); the
// last few places one at a time.
inline void scan_lanes(const uint8_t* data, size_t end, Scan& scan, std::vector<Repeat>& repeats,
                       LiteralCounts& counts) {
    while (scan.at + 16 + kMinRepeat - 1 <= end) {
        const Mask run1 = repeat_lanes(data + scan.at, 1, std::make_index_sequence<kMinRepeat>{});
        const Mask run3 = repeat_lanes(data + scan.at, 3, std::make_index_sequence<kMinRepeat>{});
        std::array<uint8_t, 16> either{};
        store_lanes(either.data(), run1 | run3);
        const uint64_t low = load_le64(either.data()), high = load_le64(either.data() + 8);
        if ((low | high) == 0) {
            scan.at += 16;
            continue;
        }
        const size_t k = low != 0 ? static_cast<size_t>(std::countr_zero(low)) / 8
                                  : 8 + static_cast<size_t>(std::countr_zero(high)) / 8;
        std::array<uint8_t, 16> ones{};
        store_lanes(ones.data(), run1);
        const size_t from = scan.at + k;
        take(data, end, scan, from, ones[k] != 0, ones[k] == 0 || repeat_starts(data, from, 3), repeats, counts);
    }
    while (scan.at + kMinRepeat <= end) {
        const bool one = repeat_starts(data, scan.at, 1);
        const bool three = repeat_starts(data, scan.at, 3);
        if (one || three) {
            take(data, end, scan, scan.at, one, three, repeats, counts);
        } else {
            ++scan.at;
        }
    }
}

// The literals after the last repeat, and the four tables summed.
inline void finish(const uint8_t* data, size_t end, const Scan& scan, LiteralCounts& counts,
                   std::array<uint32_t, 256>& literals) {
    if (scan.literals_from < end) count_literals(data + scan.literals_from, end - scan.literals_from, counts);
    for (size_t v = 0; v < 256; ++v) {
        literals[v] = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v] + counts[4][v] + counts[5][v] +
                      counts[6][v] + counts[7][v];
    }
}

}  // namespace formats::repeats_kernel
