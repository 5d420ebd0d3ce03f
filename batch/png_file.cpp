// Encodes pictures as PNG in memory through libpng's simplified interface,
// which keeps its error handling inside the library (no setjmp here). Each call
// has its own encoder, so frames are encoded on several threads at once.

#include "batch/png_file.h"

#include <png.h>

namespace batch {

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
    return out;
}

}  // namespace batch
