// Placeholder until the stage is built.

#include "vga/sharpen_luma.h"

void vga_sharpen_luma(std::span<uint16_t>, int16_t, int16_t) { }
