// Turns a developed 24-bit DIB into a Picture: flips the rows to top first and
// swaps each pixel's bytes from B, G, R to R, G, B (the picture operations'
// swap, shared with the BMP encoder: most of the cost of both directions). Or
// into a BMP file, whose rows are the DIB's own: the DIB developed into the
// file needs only the headers written over its first bytes.

#include "api/dib_picture.h"

#include <algorithm>

#include "core/bmp_file.h"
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

void write_bmp_headers(std::span<std::uint8_t> file, std::int32_t width, std::int32_t height,
                       std::int32_t pixels_per_metre, std::uint64_t stride) {
    const uint64_t image_bytes = stride * static_cast<uint64_t>(height);
    std::fill_n(file.begin(), kBmpFileHeaderBytes, std::uint8_t{0});
    store_le16(&file[0], 0x4D42);
    store_le32(&file[2], static_cast<uint32_t>(kBmpFileHeaderBytes + kDibHeaderBytes + image_bytes));
    store_le32(&file[10], kBmpFileHeaderBytes + kDibHeaderBytes);
    BitmapInfoHeader header;
    header.biWidth = width;
    header.biHeight = height;
    header.biSizeImage = static_cast<uint32_t>(image_bytes);
    header.biXPelsPerMeter = pixels_per_metre;
    header.biYPelsPerMeter = pixels_per_metre;
    write_dib_header(file.subspan(kBmpFileHeaderBytes), header);
}

void bmp_headers_over_dib(std::span<std::uint8_t> file) {
    const BitmapInfoHeader header = read_dib_header(file.subspan(kBmpFileHeaderBytes));
    // The pipeline writes each row's padding (zero) with the row.
    write_bmp_headers(file, header.biWidth, header.biHeight, header.biXPelsPerMeter,
                      dib_stride(static_cast<int16_t>(header.biWidth), 24));
}

}  // namespace zuva_api
