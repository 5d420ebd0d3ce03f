// Expansion of widened codes through the fixed table, times 64. Every sample
// must be a code 0..255, as the widening leaves it. Also the fused form that
// reads the 8-bit codes themselves.

#include "vga/expand_raw.h"

#include "vga/white_balance.h"

void vga_expand_raw(std::span<uint16_t> wcd, int16_t width, int16_t height) {
    if (width <= 0 || height <= 0) return;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (wcd.size() < n) return;
        // Unrolled by pragma, as -O3 would, so the lookups overlap at any optimisation level.
#pragma GCC unroll 8
    for (uint16_t& s : wcd.first(n)) s = static_cast<uint16_t>(vga_expand_table[s & 0xFFu] << 6);
}

namespace {

// The table entries already scaled by 64.
constexpr std::array<uint16_t, 256> kScaledTable = [] {
    std::array<uint16_t, 256> scaled{};
    for (size_t c = 0; c < scaled.size(); ++c) scaled[c] = static_cast<uint16_t>(vga_expand_table[c] << 6);
    return scaled;
}();

}  // namespace

void vga_load_and_expand_raw(std::span<const uint8_t> raw, int16_t width, int16_t height, std::span<uint16_t> wcd) {
    if (width <= 0 || height <= 0) return;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (raw.size() < n || wcd.size() < n) return;
    const uint8_t* const in = raw.first(n).data();
    uint16_t* const out = wcd.first(n).data();
#pragma GCC unroll 8
    for (size_t i = 0; i < n; ++i) out[i] = kScaledTable[in[i]];
}

// Two loops, as the lookup does not vectorise and the sums do.
void vga_expand_row_summed_reference(const uint8_t* in, uint16_t* out, size_t w, uint64_t& even, uint64_t& odd) {
#pragma GCC unroll 8
    for (size_t i = 0; i < w; ++i) out[i] = vga_expanded_samples[in[i]];
    vga_add_pair_sums(out, w / 2, even, odd);
}
