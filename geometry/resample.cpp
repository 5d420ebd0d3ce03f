// Placeholder until the operation is built.

#include "geometry/resample.h"

std::span<uint8_t> resample_dib(std::span<uint8_t>, const CropRect*, DibSize, int16_t) { return {}; }
