// Placeholder until the stage is built.

#include "vga/demosaic.h"

int32_t vga_luma(double, double, double) { return {}; }
int32_t vga_average4(int32_t, int32_t, int32_t, int32_t) { return {}; }
void vga_demosaic(std::span<const uint16_t>, int16_t, int16_t, std::span<uint16_t>) { }
