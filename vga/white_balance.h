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
