// Chroma reduction: one full-size chroma plane to half width and height with a
// 4x4 low-pass window.
#pragma once

#include <cstdint>
#include <span>

void vga_shrink_chroma(std::span<const uint16_t> plane, int16_t width, int16_t height, std::span<uint16_t> half);
