// Placeholder until the stage is built.

#include "vga/shrink_chroma.h"

void vga_shrink_chroma(std::span<const uint16_t>, int16_t, int16_t, std::span<uint16_t>) { }
