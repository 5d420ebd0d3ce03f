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

namespace {

// One pixel as the rule reads: sums and counts per colour over the 3x3
// neighbourhood; a position clamped onto the frame counts once for every
// offset that lands on it.
void develop_pixel(const uint8_t* raw, int32_t y, int32_t x, uint8_t* px) {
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
    px[0] = value[kBlue];
    px[1] = value[kGreen];
    px[2] = value[kRed];
}

// The same away from the edges, where nothing is clamped and the counts follow
// from the site's colour: a red or blue site has four green neighbours across
// and four of the other colour diagonally; a green site has two of one colour
// beside it and two of the other above and below. (s + 1) / 2 and (s + 2) / 4
// are the rounded means.
void develop_inner_row(const uint8_t* raw, int32_t y, uint8_t* row) {
    const uint8_t* up = raw + ptrdiff_t{y - 1} * kWidth;
    const uint8_t* mid = raw + ptrdiff_t{y} * kWidth;
    const uint8_t* down = raw + ptrdiff_t{y + 1} * kWidth;
    const bool red_row = (y & 1) == 0;
    for (int32_t x = 1; x + 1 < kWidth; ++x) {
        const uint32_t across = uint32_t{mid[x - 1]} + mid[x + 1];
        const uint32_t vertical = uint32_t{up[x]} + down[x];
        uint8_t* px = row + ptrdiff_t{x} * 3;
        const auto own = mid[x];
        if (red_row == ((x & 1) == 0)) {
            // Red (even row, even column) or blue (odd, odd).
            const auto green = static_cast<uint8_t>((across + vertical + 2) >> 2);
            const auto other =
                static_cast<uint8_t>((uint32_t{up[x - 1]} + up[x + 1] + down[x - 1] + down[x + 1] + 2) >> 2);
            px[0] = red_row ? other : own;
            px[1] = green;
            px[2] = red_row ? own : other;
        } else {
            // Green: beside it the row's own colour, above and below the other.
            const auto beside = static_cast<uint8_t>((across + 1) >> 1);
            const auto above = static_cast<uint8_t>((vertical + 1) >> 1);
            px[0] = red_row ? above : beside;
            px[1] = own;
            px[2] = red_row ? beside : above;
        }
    }
}

}  // namespace

extern "C" int16_t HUEM_PROCESSCOLOR(const uint8_t* raw, uint8_t* picture) {
    if (raw == nullptr || picture == nullptr || !picture_is_ours(picture)) return 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = picture + kHeaderBytes + ptrdiff_t{kHeight - 1 - y} * kStride;
        if (y == 0 || y == kHeight - 1) {
            for (int32_t x = 0; x < kWidth; ++x) develop_pixel(raw, y, x, row + ptrdiff_t{x} * 3);
            continue;
        }
        develop_pixel(raw, y, 0, row);
        develop_inner_row(raw, y, row);
        develop_pixel(raw, y, kWidth - 1, row + ptrdiff_t{kWidth - 1} * 3);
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
    // Each byte's scaled value, min(255, (v green + sum / 2) / sum), once per
    // byte value rather than once per pixel; an empty channel keeps its bytes.
    uint8_t scaled[3][256];
    for (int b : {0, 2}) {
        for (uint32_t v = 0; v < 256; ++v) {
            const uint64_t s = sum[b] == 0 ? v : (uint64_t{v} * green + sum[b] / 2) / sum[b];
            scaled[b][v] = static_cast<uint8_t>(std::min<uint64_t>(255, s));
        }
    }
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* px = picture + kHeaderBytes + ptrdiff_t{r} * stride;
        for (int32_t x = 0; x < width; ++x, px += 3) {
            px[0] = scaled[0][px[0]];
            px[2] = scaled[2][px[2]];
        }
    }
    return 1;
}
