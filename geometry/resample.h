// Crop and resample of a packed 24-bit DIB into the caller's memory,
// nearest-pixel or bilinear, with integer accumulators stepping through source
// rows and columns.
#pragma once

#include <cstdint>
#include <span>

struct CropRect {
    int16_t left, top, right, bottom;  // inclusive, picture coordinates from the top-left
};
struct DibSize {
    int16_t width, height;
};

// Bytes of the picture a resample to `target` writes: header and rows.
uint32_t resampled_dib_bytes(DibSize target);
// True when the stepping can address `source` (24 bits, bottom-up, sides from 1
// to 2729, every row in the span) and make `target` (sides positive, the width
// at most 2729).
bool resample_accepts(std::span<const uint8_t> source, DibSize target);
// Writes the new picture, header, rows and row padding, into the start of
// `out`; every byte of it is written, none read. Does nothing unless
// resample_accepts and `out` holds resampled_dib_bytes(target). `rect` may be
// null for the whole picture. Mode 0 is nearest, else bilinear.
void resample_into(std::span<const uint8_t> source, const CropRect* rect, DibSize target, int16_t mode,
                   std::span<uint8_t> out);
// The same with the readable walk of the column accumulator along every row;
// the checker holds the fast rows to it.
void resample_into_reference(std::span<const uint8_t> source, const CropRect* rect, DibSize target, int16_t mode,
                             std::span<uint8_t> out);
// The fast rows of a given table (a checker's level).
struct GeometryKernels;
void resample_into_with(std::span<const uint8_t> source, const CropRect* rect, DibSize target, int16_t mode,
                        std::span<uint8_t> out, const GeometryKernels& kernels);
