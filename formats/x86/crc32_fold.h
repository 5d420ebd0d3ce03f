// The folding constants of the carry-less CRC-32, computed at compile time
// from the polynomial: shared by the 128-bit and the 512-bit forms.
#pragma once

#include <cstdint>

namespace formats {

// x^n mod P for the CRC's polynomial, bit-reflected and shifted up by one as
// the reflected carry-less product needs.
constexpr uint64_t crc32_fold_constant(uint32_t n) {
    uint64_t r = 1;
    for (uint32_t i = 0; i < n; ++i) {
        r <<= 1;
        if ((r >> 32 & 1) != 0) r ^= 0x104C11DB7u;
    }
    uint64_t reflected = 0;
    for (int b = 0; b < 32; ++b) reflected |= (r >> b & 1) << (31 - b);
    return reflected << 1;
}

}  // namespace formats
