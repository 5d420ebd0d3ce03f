// Haze correction: stretches the luma between its 0.5 % dark and bright points.
#pragma once

#include <cstdint>
#include <span>

// The faster form: the histogram counted in four independent streams, the
// level table built without a division per entry. Same bytes as the twin.
void vga_haze(std::span<uint16_t> ycc, int16_t width, int16_t height);
// The readable form, the twin the faster one is held to.
void vga_haze_reference(std::span<uint16_t> ycc, int16_t width, int16_t height);
