// Luma sharpening: 3x3 unsharp mask over the luma plane with a three-row ring.
#pragma once

#include <cstdint>
#include <span>

void vga_sharpen_luma(std::span<uint16_t> ycc, int16_t width, int16_t height);
