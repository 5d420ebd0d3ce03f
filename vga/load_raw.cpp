// Widening of the 8-bit mosaic: each byte becomes one 16-bit sample, in order.

#include "vga/load_raw.h"

void vga_load_raw(std::span<const uint8_t> raw, int16_t width, int16_t height, std::span<uint16_t> wcd) {
    if (width <= 0 || height <= 0) return;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (raw.size() < n || wcd.size() < n) return;
    const auto in = raw.first(n);
    const auto out = wcd.first(n);
    for (size_t i = 0; i < n; ++i) out[i] = in[i];
}
