// Placeholder until the stage is built.

#include "vga/expand_chroma.h"

void vga_expand_chroma(std::span<const uint16_t>, int16_t, int16_t, std::span<uint16_t>) { }
