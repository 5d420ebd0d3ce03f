// Encodes pictures as PNG in memory through libpng's simplified interface,
// which keeps its error handling inside the library (no setjmp here). Each call
// has its own encoder, so frames are encoded on several threads at once. The
// interface writes no resolution, so the pHYs chunk is put in after the header.

#include "batch/png_file.h"

#include <png.h>
#include <zlib.h>

#include <array>

namespace batch {
namespace {

void store_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The resolution the BMP records, as a pHYs chunk (pixels per metre, both
// ways), put right after IHDR: the signature (8 bytes) and IHDR (25).
void add_resolution(std::vector<uint8_t>& png, int pixels_per_metre) {
    constexpr size_t kAfterHeader = 8 + 25;
    if (pixels_per_metre <= 0 || png.size() < kAfterHeader) return;
    std::array<uint8_t, 21> chunk{};
    store_be32(&chunk[0], 9);
    chunk[4] = 'p';
    chunk[5] = 'H';
    chunk[6] = 'Y';
    chunk[7] = 's';
    store_be32(&chunk[8], static_cast<uint32_t>(pixels_per_metre));
    store_be32(&chunk[12], static_cast<uint32_t>(pixels_per_metre));
    chunk[16] = 1;  // the unit is the metre
    store_be32(&chunk[17], static_cast<uint32_t>(crc32(0, &chunk[4], 13)));
    png.insert(png.begin() + kAfterHeader, chunk.begin(), chunk.end());
}

}  // namespace

std::vector<uint8_t> encode_png(const zuvaimg::Picture& picture) {
    std::vector<uint8_t> out;
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() != 3u * static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)) {
        return out;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    // Speed over the last few percent of size: a batch writes many of these.
    image.flags = PNG_IMAGE_FLAG_FAST;
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    out.resize(size);
    const auto stride = static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    if (png_image_write_to_memory(&image, out.data(), &size, 0, picture.rgb.data(), stride, nullptr) == 0) {
        png_image_free(&image);
        out.clear();
        return out;
    }
    out.resize(size);
    add_resolution(out, picture.pixels_per_metre);
    return out;
}

}  // namespace batch
