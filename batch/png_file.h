// PNG encoding of a developed picture: 8-bit RGB, the same pixels and the same
// resolution as its BMP.
#pragma once

#include <cstdint>
#include <vector>

#include "zuvaimg/zuvaimg.h"

namespace batch {

// The bytes of the PNG file; empty if the picture could not be encoded.
std::vector<uint8_t> encode_png(const zuvaimg::Picture& picture);

}  // namespace batch
