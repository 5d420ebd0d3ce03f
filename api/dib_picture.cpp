// Turns a developed 24-bit DIB into a Picture: flips the rows to top first and
// swaps each pixel's bytes from B, G, R to R, G, B (the picture operations'
// swap, shared with the BMP encoder: most of the cost of both directions).

#include "api/dib_picture.h"

#include "geometry/dib.h"
#include "geometry/pixel_order.h"

namespace zuva_api {

zuvaimg::Picture picture_from_dib(std::span<const std::uint8_t> dib) {
    const BitmapInfoHeader header = read_dib_header(dib);
    zuvaimg::Picture picture;
    picture.width = header.biWidth;
    picture.height = header.biHeight;
    picture.pixels_per_metre = header.biXPelsPerMeter;
    const auto w = static_cast<size_t>(header.biWidth);
    const auto h = static_cast<size_t>(header.biHeight);
    const size_t stride = dib_stride(static_cast<int16_t>(header.biWidth), 24);
    picture.rgb.resize(3 * w * h);
    const std::span<const std::uint8_t> rows = dib.subspan(kDibHeaderBytes, stride * h);
    for (size_t r = 0; r < h; ++r) swap_red_blue(rows.data() + (h - 1 - r) * stride, picture.rgb.data() + r * 3 * w, w);
    return picture;
}

}  // namespace zuva_api
