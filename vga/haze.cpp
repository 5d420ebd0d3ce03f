// Placeholder until the stage is built.

#include "vga/haze.h"

void vga_haze(std::span<uint16_t>, int16_t, int16_t) { }
