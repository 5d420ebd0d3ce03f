// Demosaic: full-size luma from a sliding 2x2 window and one Cb/Cr pair per
// 2x2 block, with a luma-dependent chroma gain.
#pragma once

#include <cstdint>
#include <span>

int32_t vga_luma(double r, double g, double b);
int32_t vga_average4(int32_t a, int32_t b, int32_t c, int32_t d);
// Writes all three planes of ycc; does nothing unless width and height are at
// least 2, wcd holds width x height samples and ycc three times as many.
void vga_demosaic(std::span<const uint16_t> wcd, int16_t width, int16_t height, std::span<uint16_t> ycc);
