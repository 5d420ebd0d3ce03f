// Grey-world white balance of the 16-bit mosaic: red and blue sites are scaled
// through gain tables so their means meet the green mean.
#pragma once

#include <cstdint>
#include <span>

// Balances wcd in place; a span shorter than width x height is left alone.
// If a gain table cannot be obtained it writes one debugger line and returns.
// The faster form (a gain entry worked out only for the values the frame
// holds) gives the same bytes as the readable twin.
void vga_white_balance(std::span<uint16_t> wcd, int16_t width, int16_t height);
void vga_white_balance_reference(std::span<uint16_t> wcd, int16_t width, int16_t height);

// Upper-byte sums of the samples at each site of the 2x2 pairs: [0] top left
// (red), [1] top right, [2] bottom left (the greens), [3] bottom right (blue).
struct MosaicSiteSums {
    uint64_t site[4] = {};
};

// vga_load_and_expand_raw that also returns the site sums of what it wrote
// (all zero when it writes nothing).
MosaicSiteSums vga_load_expand_and_sum_raw(std::span<const uint8_t> raw, int16_t width, int16_t height,
                                           std::span<uint16_t> wcd);

// vga_white_balance on the wcd that vga_load_expand_and_sum_raw wrote from
// `raw`, taking the sums it returned and rewriting the red and blue sites from
// their codes through 256-entry gain tables. The same two gain blocks are
// requested, and the same line written if either is refused.
void vga_white_balance_from_codes(std::span<const uint8_t> raw, int16_t width, int16_t height,
                                  const MosaicSiteSums& sums, std::span<uint16_t> wcd);
