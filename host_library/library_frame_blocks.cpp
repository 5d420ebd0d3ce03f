// The library frame's picture work on the host's blocks: the colour library
// fills and balances a 512x246 picture in a block of its own, which is then
// cropped and rescaled into a new block, sharpened and fitted into the output
// block, each operation with the blocks its host form requests.

#include "host_library/library_frame_blocks.h"

#include <span>

#include "core/library_pipeline.h"
#include "host_library/geometry_blocks.h"

namespace {

constexpr uint32_t kOutputBlockBytes = 922664;  // a 640x480 packed DIB and 1024 bytes more

bool same_block(std::span<const uint8_t> a, std::span<const uint8_t> b) { return a.data() == b.data(); }

}  // namespace

GlobalBlock develop_library_block(const HuemillCalls& huemill, GlobalBlock raw, int16_t white_balance,
                                  int16_t half_size) {
    const bool half = half_size != 0;
    GlobalBlock picture(kLibraryPictureBytes);
    if (!picture) return {};
    write_library_picture_header(picture.bytes());

    huemill.process_color(raw.data(), picture.data());
    raw.reset();
    huemill.white_balance(picture.data(), white_balance);

    GlobalBlock output(kOutputBlockBytes);
    if (!output) return {};

    const std::span<uint8_t> resampled_bytes =
        resample_dib(picture.bytes(), &kLibraryCrop, library_resample_target(half), kLibraryResampleMode);
    if (resampled_bytes.empty() || same_block(resampled_bytes, picture.bytes())) return {};
    GlobalBlock resampled(resampled_bytes);
    picture.reset();

    // Without its blocks the sharpening leaves the picture as it is, and the job goes on.
    sharpen_dib(resampled.bytes(), library_sharpen_mode(half));
    // The small-frame flag is the command line's value itself.
    const std::span<uint8_t> fitted =
        fit_dib_to_frame(output.bytes(), resampled.bytes(), half_size, library_fit_mode(half));
    resampled.reset();
    // The frame is built at the start of the output block.
    if (fitted.empty() || !same_block(fitted, output.bytes())) return {};
    return output;
}
