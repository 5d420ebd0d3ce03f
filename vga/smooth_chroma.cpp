// Placeholder until the stage is built.

#include "vga/smooth_chroma.h"

void vga_init_dct() { }
void vga_smooth_chroma(std::span<uint16_t>, int16_t, int16_t) { }
void vga_smooth_block(std::span<uint16_t>, int16_t, int16_t, int32_t, int32_t) { }
