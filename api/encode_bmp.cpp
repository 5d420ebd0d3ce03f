// encode_bmp: the BMP file of a picture, laid out as the zuvaimg command writes
// its output: file header, 40-byte info header, rows bottom-up in B, G, R order,
// each padded to four bytes.

#include <cstdint>
#include <limits>

#include "api/dib_picture.h"
#include "core/bmp_file.h"
#include "geometry/dib.h"
#include "geometry/pixel_order.h"
#include "zuvaimg/zuvaimg.h"

namespace zuvaimg {

std::vector<std::uint8_t> encode_bmp(const Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return {};
    const auto w = static_cast<uint64_t>(picture.width);
    const auto h = static_cast<uint64_t>(picture.height);
    if (picture.rgb.size() / 3 / w < h) return {};
    const uint64_t stride = (w * 24 + 31) / 32 * 4;
    const uint64_t file_bytes = kBmpFileHeaderBytes + kDibHeaderBytes + stride * h;
    if (file_bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return {};

    std::vector<std::uint8_t> bmp(static_cast<size_t>(file_bytes));
    zuva_api::write_bmp_headers(bmp, picture.width, picture.height, picture.pixels_per_metre, stride);
    std::uint8_t* rows = bmp.data() + kBmpFileHeaderBytes + kDibHeaderBytes;
    for (uint64_t r = 0; r < h; ++r) {
        swap_red_blue(picture.rgb.data() + r * 3 * w, rows + (h - 1 - r) * stride, static_cast<size_t>(w));
    }
    return bmp;
}

}  // namespace zuvaimg
