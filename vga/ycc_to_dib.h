// Y/Cb/Cr to the 24-bit rows of a packed DIB whose header is already filled.
#pragma once

#include <cstdint>
#include <span>

void vga_ycc_to_dib(std::span<const uint16_t> ycc, int16_t width, int16_t height, std::span<uint8_t> lpbi);
