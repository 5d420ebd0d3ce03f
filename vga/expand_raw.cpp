// Expansion of widened codes through the fixed table, times 64. Every sample
// must be a code 0..255, as the widening leaves it.

#include "vga/expand_raw.h"

void vga_expand_raw(std::span<uint16_t> wcd, int16_t width, int16_t height) {
    const auto n = static_cast<size_t>(int32_t{width} * int32_t{height});
    for (uint16_t& s : wcd.first(n)) s = static_cast<uint16_t>(vga_expand_table[s & 0xFFu] << 6);
}
