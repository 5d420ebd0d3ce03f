// The colour library: demosaic of the 512x246 mosaic by rounded 3x3 means
// with clamped edges, and a grey-world white balance in 64-bit sums.

#include "huemill/huemill.h"

#include <algorithm>
#include <cstddef>

#include "geometry/dib.h"

namespace {

constexpr int32_t kWidth = HUEM_FRAME_WIDTH;
constexpr int32_t kHeight = HUEM_FRAME_HEIGHT;
constexpr int32_t kHeaderBytes = 40;
constexpr int32_t kStride = kWidth * 3;  // 1536: no row padding

enum Colour { kRed = 0, kGreen = 1, kBlue = 2 };

constexpr Colour colour_at(int32_t y, int32_t x) {
    const bool even_row = (y & 1) == 0, even_col = (x & 1) == 0;
    if (even_row && even_col) return kRed;
    if (!even_row && !even_col) return kBlue;
    return kGreen;
}

// The library only knows how to work on its own 512x246 24-bit picture; any
// other header is refused so that no row is addressed beyond the block.
bool picture_is_ours(const uint8_t* picture) {
    const BitmapInfoHeader h = read_dib_header({picture, kDibHeaderBytes});
    return h.biWidth == kWidth && h.biHeight == kHeight && h.biBitCount == 24;
}

}  // namespace

extern "C" int16_t HUEM_PROCESSCOLOR(const uint8_t* raw, uint8_t* picture) {
    if (raw == nullptr || picture == nullptr || !picture_is_ours(picture)) return 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = picture + kHeaderBytes + ptrdiff_t{kHeight - 1 - y} * kStride;
        for (int32_t x = 0; x < kWidth; ++x) {
            // Sums and counts per colour over the 3x3 neighbourhood; a position
            // clamped onto the frame counts once for every offset that lands on it.
            uint32_t sum[3] = {0, 0, 0};
            uint32_t count[3] = {0, 0, 0};
            for (int32_t dy = -1; dy <= 1; ++dy) {
                const int32_t cy = std::clamp(y + dy, 0, kHeight - 1);
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t cx = std::clamp(x + dx, 0, kWidth - 1);
                    const Colour c = colour_at(cy, cx);
                    sum[c] += raw[cy * kWidth + cx];
                    ++count[c];
                }
            }
            const Colour own = colour_at(y, x);
            uint8_t value[3] = {0, 0, 0};
            for (int c = 0; c < 3; ++c) {
                if (c == own) {
                    value[c] = raw[y * kWidth + x];
                } else if (count[c] != 0) {
                    value[c] = static_cast<uint8_t>((sum[c] + count[c] / 2) / count[c]);
                }
            }
            uint8_t* px = row + ptrdiff_t{x} * 3;
            px[0] = value[kBlue];
            px[1] = value[kGreen];
            px[2] = value[kRed];
        }
    }
    return 1;
}

extern "C" int16_t HUEM_WHITEBALANCE(uint8_t* picture, int16_t value) {
    if (value == 0 || picture == nullptr || !picture_is_ours(picture)) return 0;
    const BitmapInfoHeader header = read_dib_header({picture, kDibHeaderBytes});
    const int32_t width = header.biWidth;
    const int32_t height = header.biHeight;
    const int32_t stride = dib_stride(static_cast<int16_t>(width), 24);
    uint64_t sum[3] = {0, 0, 0};  // blue, green, red: byte order of a pixel
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* px = picture + kHeaderBytes + ptrdiff_t{r} * stride;
        for (int32_t x = 0; x < width; ++x, px += 3) {
            for (int b = 0; b < 3; ++b) sum[b] += px[b];
        }
    }
    const uint64_t green = sum[1];
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* px = picture + kHeaderBytes + ptrdiff_t{r} * stride;
        for (int32_t x = 0; x < width; ++x, px += 3) {
            for (int b : {0, 2}) {
                if (sum[b] == 0) continue;  // an empty channel has nothing to scale
                const uint64_t scaled = (uint64_t{px[b]} * green + sum[b] / 2) / sum[b];
                px[b] = static_cast<uint8_t>(std::min<uint64_t>(255, scaled));
            }
        }
    }
    return 1;
}
