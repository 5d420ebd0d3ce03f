// encode_dng: the library's DNG encoder (formats/dng) over the public Picture.

#include <string>

#include "formats/dng.h"
#include "zuvaimg/zuvaimg.h"

namespace zuvaimg {

// Gathers the mosaic, the developed picture as preview and the caller's details in one DngMaster,
// then returns what formats::dng_file makes of it.
std::vector<std::uint8_t> encode_dng(std::span<const std::uint8_t> mosaic, int width, int height,
                                     const Picture& developed, const DngDetails& details) {
    // The preview must have the mosaic's own sides; otherwise the result is empty, which
    // convert_frame reports as a picture it cannot encode.
    if (developed.width != width || developed.height != height) return {};
    formats::DngMaster master;
    master.mosaic = mosaic;
    master.width = width;
    master.height = height;
    master.preview_rgb = developed.rgb;
    master.pixels_per_metre = developed.pixels_per_metre;
    master.original_name = details.original_name;
    master.modified = details.modified;
    const std::string software = std::string("zuvaimg ") + version();
    master.software = software;
    return formats::dng_file(master);
}

}  // namespace zuvaimg
