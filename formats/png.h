// PNG encoding of a developed picture: 8-bit RGB, the same pixels and the same
// resolution as its BMP, and the frame's time when one is given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace formats {

// The bytes of the PNG file of width x height pixels (R, G, B, top row first);
// empty if the picture could not be encoded. `modified` (seconds since 1970
// UTC) becomes a tIME chunk.
std::vector<uint8_t> png_file(std::span<const uint8_t> rgb, int width, int height, int pixels_per_metre,
                              std::optional<int64_t> modified);

}  // namespace formats
