// Gamma correction: a power-law tone curve applied to the luma through a table.
#pragma once

#include <cstdint>
#include <span>

void vga_gamma_correct(std::span<uint16_t> ycc, int16_t width, int16_t height, int16_t gamma);
