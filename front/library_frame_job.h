// The library frame job: raw library frame developed by the colour library,
// then cropped, rescaled, sharpened and fitted into a 640x480 (320x240) frame.
#pragma once

#include <cstdint>

int16_t convert_library_frame(const char* output_path, const char* input_path, int32_t library_raw_size,
                              int16_t white_balance, int16_t half_size);
