// Between the pipeline's packed DIBs and the public Picture and BMP file: rows
// bottom-up in B, G, R order with padded rows there, top-down R, G, B packed in
// a Picture, and the DIB's own rows behind the two headers in a BMP file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zuvaimg/zuvaimg.h"

namespace zuva_api {

// The picture a 24-bit DIB holds (header at its start); may throw std::bad_alloc.
zuvaimg::Picture picture_from_dib(std::span<const std::uint8_t> dib);

// Writes the file header and the info header of the BMP file of a picture of
// width x height (both above 0) with rows of `stride` bytes at the start of
// `file` (at least the headers' bytes long, the file's whole size, which fits
// in 31 bits).
void write_bmp_headers(std::span<std::uint8_t> file, std::int32_t width, std::int32_t height,
                       std::int32_t pixels_per_metre, std::uint64_t stride);

// Makes `file`, a 24-bit DIB behind the 14 bytes of a file header, the BMP
// file encode_bmp gives for picture_from_dib of that DIB: its rows are the
// file's, and both headers are written over the first 54 bytes.
void bmp_headers_over_dib(std::span<std::uint8_t> file);

}  // namespace zuva_api
