// Defect pixel correction on the 8-bit mosaic, in place: a site that stands out
// from all eight same-colour neighbours (two sites away) by the bright threshold,
// or by 6 when darker, takes the median of itself and its N, W, E, S neighbours.

#include "vga/fix_defects.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

constexpr int32_t kDarkThreshold = 6;

}  // namespace

int32_t vga_compare_samples(int32_t a, int32_t b) {
    // Samples are bytes, so the difference cannot overflow in real use; widen
    // anyway and saturate so any pair of arguments gives a defined sign.
    const int64_t d = int64_t{a} - int64_t{b};
    return static_cast<int32_t>(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

void vga_fix_defects(std::span<uint8_t> raw, int16_t width, int16_t height, int16_t threshold) {
    if (width <= 0 || height <= 0) return;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    if (raw.size() < w * h) return;
    // Only sites with a full ring of neighbours (two from every edge) are visited.
    if (w < 5 || h < 5) return;

    const int32_t t = threshold;
    const size_t up = 2 * w;  // same colour, two rows away
    for (size_t y = 2; y + 2 < h; ++y) {
        for (size_t x = 2; x + 2 < w; ++x) {
            const size_t i = y * w + x;
            // Read from the frame itself: NW, N, NE and W already carry this
            // pass's corrections, the rest still hold their values on entry.
            const int32_t c = raw[i];
            const std::array<int32_t, 8> ring = {raw[i - up - 2], raw[i - up], raw[i - up + 2], raw[i - 2],
                                                 raw[i + 2],      raw[i + up - 2], raw[i + up], raw[i + up + 2]};
            const int32_t hi = *std::max_element(ring.begin(), ring.end());
            const int32_t lo = *std::min_element(ring.begin(), ring.end());
            const bool bright = c - t >= hi;
            const bool dark = !bright && c + kDarkThreshold <= lo;
            if (!bright && !dark) continue;

            std::array<int32_t, 5> five = {c, raw[i - up], raw[i - 2], raw[i + 2], raw[i + up]};
            std::sort(five.begin(), five.end(),
                      [](int32_t a, int32_t b) { return vga_compare_samples(a, b) < 0; });
            raw[i] = static_cast<uint8_t>(five[2]);
        }
    }
}
