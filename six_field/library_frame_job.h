// The library frame job: reads the raw library frame from its file, develops it
// in memory and writes the fitted frame as a BMP file.
#pragma once

#include <cstdint>

int16_t convert_library_frame(const char* output_path, const char* input_path, int32_t library_raw_size,
                              int16_t white_balance, int16_t half_size);
