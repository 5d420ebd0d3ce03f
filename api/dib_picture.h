// Between the pipeline's packed DIBs and the public Picture: rows bottom-up in
// B, G, R order with padded rows there, top-down R, G, B packed here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "zuvaimg/zuvaimg.h"

namespace zuva_api {

// The picture a 24-bit DIB holds (header at its start); may throw std::bad_alloc.
zuvaimg::Picture picture_from_dib(std::span<const std::uint8_t> dib);

// Copies `pixels` three-byte pixels from `in` to `out` (apart), swapping each
// pixel's first and third bytes: B, G, R to R, G, B and back. Runs the fastest
// form this CPU offers; all give the same bytes.
void swap_red_blue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels);
// The readable form, the twin the faster one is held to.
void swap_red_blue_reference(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels);

}  // namespace zuva_api
