// Widening of the 8-bit mosaic: each byte becomes one 16-bit sample, in order.

#include "vga/load_raw.h"

#include "platform/lanes.h"

void vga_load_raw(std::span<const uint8_t> raw, int16_t width, int16_t height, std::span<uint16_t> wcd) {
    if (width <= 0 || height <= 0) return;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (raw.size() < n || wcd.size() < n) return;
    const uint8_t* const in = raw.data();
    uint16_t* const out = wcd.data();
    // Sixteen samples at a time in the compiler's vector types, so this is
    // vector code at any optimisation level.
    constexpr size_t kLanes = 16;
    using Samples = Lanes<uint16_t, kLanes>;
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Lanes<uint8_t, kLanes> bytes;
        load_lanes(bytes, in + i);
        store_lanes(out + i, Samples{__builtin_convertvector(bytes, Samples)});
    }
    for (; i < n; ++i) out[i] = in[i];
}
