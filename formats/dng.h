// The DNG master of a VGA frame: the frame's own 8-bit codes as a CFA image,
// with what a raw editor needs to render it, and zuvaimg's developed picture
// as the full-size preview.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace formats {

struct DngMaster {
    std::span<const uint8_t> mosaic;  // width x height codes, red at the top left
    int width = 0;
    int height = 0;
    std::span<const uint8_t> preview_rgb;  // width x height pixels, R, G, B, top row first
    int pixels_per_metre = 0;
    std::string_view original_name;   // the frame's file name, without folders ("" leaves it out)
    std::optional<int64_t> modified;  // the frame's time, seconds since 1970 UTC
    std::string_view software;        // "zuvaimg 1.1.0"
};

// XYZ (D65) to the camera's channels, as SRATIONALs over 10000. The pipeline
// treats the channels as display RGB; this matrix starts from that (XYZ to
// linear sRGB) and is fitted (tools/dng_colours.py --fit-readers
// LibRaw,darktable) so that raw editors render the bundled charts and the
// photograph with the hues of zuvaimg's own pictures. It takes D65 white to
// equal channels, so balanced greys stay grey.
inline constexpr std::array<int32_t, 9> kDngColorMatrix = {30388, -16356, -2320, -7205, 16306, 498, 3648, -5846, 11369};

// The grey-world balance of the frame as the pipeline reckons it (after its
// defect correction): the camera's neutral as red and blue over green, each a
// numerator and denominator; 1/1 for a channel whose sum is 0.
std::array<uint32_t, 6> dng_as_shot_neutral(std::span<const uint8_t> mosaic, int width, int height);

// The file; empty when the mosaic or the preview is shorter than its sides
// need or the sides are not even ones from 2 to 2728. Throws std::bad_alloc.
std::vector<uint8_t> dng_file(const DngMaster& master);

}  // namespace formats
