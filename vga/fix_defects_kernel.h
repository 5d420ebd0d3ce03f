// The defect pass's candidate flags, a vector of sites at a time; written once
// over the vector width and built for the baseline (16 sites) and AVX2 (32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fix_defects_kernel {

using U16 = uint8_t __attribute__((vector_size(16)));
using U32 = uint8_t __attribute__((vector_size(32)));

// Widens the ring's bounds hi and lo by the vector of sites at q.
template <class U8>
[[gnu::always_inline]] inline void take_site(U8& hi, U8& lo, const uint8_t* q) {
    U8 v;
    std::memcpy(&v, q, sizeof v);
    hi = hi > v ? hi : v;
    lo = lo < v ? lo : v;
}

// The flags a site can carry: it passes the bright test, the dark test (the
// two exclude each other), or it needs the whole test.
inline constexpr uint8_t kFlagBright = 1;
inline constexpr uint8_t kFlagDark = 2;
inline constexpr uint8_t kFlagRetest = 3;

// flags[x - first] = kFlagBright or kFlagDark where the site x of `row` passes
// that test against the frame as it stands, 0 where it passes neither, for
// every x in [first, last) when the range holds a whole vector; returns the
// first site not flagged (first otherwise).
template <class U8>
[[gnu::always_inline]] inline size_t flag_sites(const uint8_t* row, size_t up, size_t first, size_t last,
                                                uint8_t threshold, uint8_t dark_threshold, uint8_t* flags) {
    constexpr size_t kLanes = sizeof(U8);
    const U8 bright_by = U8{} + threshold;
    const U8 dark_by = U8{} + dark_threshold;
    size_t x = first;
    for (size_t next = first; next < last && last - first >= kLanes; next += kLanes) {
        // The last vector of the range ends at its end, over sites already flagged
        // the same way: the frame has not changed since.
        x = next + kLanes <= last ? next : last - kLanes;
        const uint8_t* p = row + x;
        U8 c, hi;
        std::memcpy(&c, p, sizeof c);
        std::memcpy(&hi, p - up - 2, sizeof hi);
        U8 lo = hi;
        // One call per ring site, so the loads stay in registers at any optimisation level.
        take_site(hi, lo, p - up);
        take_site(hi, lo, p - up + 2);
        take_site(hi, lo, p - 2);
        take_site(hi, lo, p + 2);
        take_site(hi, lo, p + up - 2);
        take_site(hi, lo, p + up);
        take_site(hi, lo, p + up + 2);
        // c - t >= hi and c + 6 <= lo, without leaving the byte range.
        const auto bright = (c >= hi) & ((c - hi) >= bright_by);
        const auto dark = (lo >= c) & ((lo - c) >= dark_by);
        const U8 flag = (reinterpret_cast<U8>(bright) & kFlagBright) | (reinterpret_cast<U8>(dark) & kFlagDark);
        std::memcpy(flags + (x - first), &flag, sizeof flag);
        x += kLanes;
    }
    return x;
}

}  // namespace fix_defects_kernel
