// Haze correction: stretches the luma between its 0.5 % dark and bright points.
#pragma once

#include <cstdint>
#include <span>

void vga_haze(std::span<uint16_t> ycc, int16_t width, int16_t height);
