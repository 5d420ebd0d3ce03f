// Raw intake: widens the 8-bit mosaic into the 16-bit working mosaic.
#pragma once

#include <cstdint>
#include <span>

// Sizes of 0 or below, or spans shorter than width x height, leave `wcd` untouched.
void vga_load_raw(std::span<const uint8_t> raw, int16_t width, int16_t height, std::span<uint16_t> wcd);
