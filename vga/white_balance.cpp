// Placeholder until the stage is built.

#include "vga/white_balance.h"

void vga_white_balance(std::span<uint16_t>, int16_t, int16_t) { }
