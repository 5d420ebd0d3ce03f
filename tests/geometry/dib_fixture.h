// Small packed 24-bit pictures for the geometry tests: made in a global block,
// addressed by picture coordinates (x from the left, y from the top) or stored row.
#pragma once

#include <cstdint>
#include <random>
#include <span>

#include "geometry/dib.h"
#include "host/memory.h"

namespace geometry_test {

inline uint32_t dib_bytes(int16_t width, int16_t height) {
    return kDibHeaderBytes + uint32_t{dib_stride(width, 24)} * static_cast<uint16_t>(height);
}

// A zeroed picture of width x height with a complete header.
inline GlobalBlock make_dib(int16_t width, int16_t height, uint32_t size_image = ~0u) {
    GlobalBlock block(dib_bytes(width, height));
    BitmapInfoHeader h;
    h.biWidth = width;
    h.biHeight = height;
    h.biSizeImage = size_image == ~0u ? dib_bytes(width, height) - kDibHeaderBytes : size_image;
    write_dib_header(block.bytes(), h);
    return block;
}

inline int16_t width_of(std::span<const uint8_t> dib) { return static_cast<int16_t>(read_dib_header(dib).biWidth); }
inline int16_t height_of(std::span<const uint8_t> dib) { return static_cast<int16_t>(read_dib_header(dib).biHeight); }

// Byte b (0 blue, 1 green, 2 red) of the pixel in stored row `row`, column x.
inline uint8_t& stored_byte(std::span<uint8_t> dib, int32_t x, int32_t row, int32_t b) {
    const uint16_t stride = dib_stride(width_of(dib), 24);
    return dib[kDibHeaderBytes + static_cast<size_t>(row) * stride + static_cast<size_t>(3 * x + b)];
}
// The same byte addressed from the top of the picture.
inline uint8_t& picture_byte(std::span<uint8_t> dib, int32_t x, int32_t y, int32_t b) {
    return stored_byte(dib, x, height_of(dib) - 1 - y, b);
}

inline void fill_pixels(std::span<uint8_t> dib, uint8_t value) {
    for (int32_t row = 0; row < height_of(dib); ++row)
        for (int32_t x = 0; x < width_of(dib); ++x)
            for (int32_t b = 0; b < 3; ++b) stored_byte(dib, x, row, b) = value;
}

// Seeded noise in every pixel byte; row padding is left alone.
inline void fill_random(std::span<uint8_t> dib, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int32_t row = 0; row < height_of(dib); ++row)
        for (int32_t x = 0; x < width_of(dib); ++x)
            for (int32_t b = 0; b < 3; ++b) stored_byte(dib, x, row, b) = static_cast<uint8_t>(rng() & 0xFF);
}

}  // namespace geometry_test
