// Defect pixel correction: replaces isolated hot and dead sites of the 8-bit
// mosaic by the median of themselves and their four same-colour neighbours.
#pragma once

#include <cstdint>
#include <span>

int32_t vga_compare_samples(int32_t a, int32_t b);
// Corrects raw in place; a span shorter than width x height is left alone.
void vga_fix_defects(std::span<uint8_t> raw, int16_t width, int16_t height, int16_t threshold);
// The readable form of the same pass, site by site; the checker holds the fast pass to it.
void vga_fix_defects_reference(std::span<uint8_t> raw, int16_t width, int16_t height, int16_t threshold);
