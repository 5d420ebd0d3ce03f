// Chroma expansion: a half-size chroma plane back to full size by bilinear
// interpolation that leans to the right and lower neighbours.
#pragma once

#include <cstdint>
#include <span>

void vga_expand_chroma(std::span<const uint16_t> half, int16_t half_width, int16_t half_height, std::span<uint16_t> plane);
