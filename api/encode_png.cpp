// encode_png: the library's PNG encoder (formats/png, compressed by the
// library's own deflate) over the public Picture, in every build.

#include "formats/png.h"
#include "zuvaimg/zuvaimg.h"

namespace zuvaimg {

std::vector<std::uint8_t> encode_png(const Picture& picture, std::optional<std::int64_t> modified) {
    return formats::png_file(picture.rgb, picture.width, picture.height, picture.pixels_per_metre, modified);
}

}  // namespace zuvaimg
