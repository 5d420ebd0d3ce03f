// Placeholder until the stage is built.

#include "vga/gamma_correct.h"

void vga_gamma_correct(std::span<uint16_t>, int16_t, int16_t, int16_t) { }
