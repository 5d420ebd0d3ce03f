// Placeholder until the stage is built.

#include "vga/ycc_to_dib.h"

void vga_ycc_to_dib(std::span<const uint16_t>, int16_t, int16_t, std::span<uint8_t>) { }
