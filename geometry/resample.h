// Crop and resample of a packed 24-bit DIB into a new one, nearest-pixel or
// bilinear, with integer accumulators stepping through source rows and columns.
#pragma once

#include <cstdint>
#include <span>

struct CropRect {
    int16_t left, top, right, bottom;  // inclusive, picture coordinates from the top-left
};
struct DibSize {
    int16_t width, height;
};

// Returns the new picture (a global block the caller releases), the source
// itself when no new picture can be made, or an empty span for an empty source.
// A source it cannot address (not 24 bits, top-down, no pixels, wider than the
// 16-bit stride allows, span shorter than its rows) comes back unchanged.
// `rect` may be null for the whole picture. Mode 0 is nearest, else bilinear.
std::span<uint8_t> resample_dib(std::span<uint8_t> source, const CropRect* rect, DibSize target, int16_t mode);
// The same with the readable walk of the column accumulator along every row;
// the checker holds the fast rows to it.
std::span<uint8_t> resample_dib_reference(std::span<uint8_t> source, const CropRect* rect, DibSize target,
                                          int16_t mode);
// The fast rows of a given table (a checker's level).
struct GeometryKernels;
std::span<uint8_t> resample_dib_with(std::span<uint8_t> source, const CropRect* rect, DibSize target, int16_t mode,
                                     const GeometryKernels& kernels);
