// Between the pipeline's packed DIBs and the public Picture: rows bottom-up in
// B, G, R order with padded rows there, top-down R, G, B packed here.
#pragma once

#include <cstdint>
#include <span>

#include "zuvaimg/zuvaimg.h"

namespace zuva_api {

// The picture a 24-bit DIB holds (header at its start); may throw std::bad_alloc.
zuvaimg::Picture picture_from_dib(std::span<const std::uint8_t> dib);

}  // namespace zuva_api
