// The VGA frame job: raw 640x480 (or 320x240) mosaic file to a BMP file.
#pragma once

#include <cstdint>

int16_t convert_vga_frame(const char* output_path, const char* input_path, int16_t half_size);
