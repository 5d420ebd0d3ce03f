// Placeholder until the stage is built.

#include "vga/fix_defects.h"

int32_t vga_compare_samples(int32_t, int32_t) { return {}; }
void vga_fix_defects(std::span<uint8_t>, int16_t, int16_t, int16_t) { }
