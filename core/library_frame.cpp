// The library frame's picture work: the colour library develops the raw frame
// into a 512x246 picture, which is cropped, rescaled, sharpened and fitted into
// a 640x480 (320x240) frame at the start of the output block.

#include "core/library_frame.h"

#include <span>

#include "core/huemill_loader.h"
#include "geometry/convolve.h"
#include "geometry/dib.h"
#include "geometry/fit_frame.h"
#include "geometry/resample.h"
#include "host/memory.h"

namespace {

constexpr int32_t kPictureWidth = 512;
constexpr int32_t kPictureHeight = 246;
constexpr uint32_t kPictureRowBytes = 1536;
constexpr uint32_t kPictureImageBytes = kPictureRowBytes * kPictureHeight;  // 377856
constexpr uint32_t kPictureBytes = kDibHeaderBytes + kPictureImageBytes;    // 377896
constexpr uint32_t kOutputBlockBytes = 922664;                              // a 640x480 packed DIB and 1024 bytes more
constexpr CropRect kCrop = {4, 8, 511, 239};

bool same_block(std::span<const uint8_t> a, std::span<const uint8_t> b) { return a.data() == b.data(); }

}  // namespace

GlobalBlock develop_library_block(const HuemillCalls& huemill, GlobalBlock raw, int16_t white_balance,
                                  int16_t half_size) {
    GlobalBlock picture(kPictureBytes);
    if (!picture) return {};
    BitmapInfoHeader header;
    header.biWidth = kPictureWidth;
    header.biHeight = kPictureHeight;
    header.biSizeImage = kPictureImageBytes;
    write_dib_header(picture.bytes(), header);

    huemill.process_color(raw.data(), picture.data());
    raw.reset();
    huemill.white_balance(picture.data(), white_balance);

    GlobalBlock output(kOutputBlockBytes);
    if (!output) return {};

    const DibSize target = half_size == 0 ? DibSize{508, 365} : DibSize{254, 182};
    const std::span<uint8_t> resampled_bytes = resample_dib(picture.bytes(), &kCrop, target, 2);
    if (resampled_bytes.empty() || same_block(resampled_bytes, picture.bytes())) return {};
    GlobalBlock resampled(resampled_bytes);
    picture.reset();

    sharpen_dib(resampled.bytes(), half_size == 0 ? int16_t{2} : int16_t{0});
    const std::span<uint8_t> fitted =
        fit_dib_to_frame(output.bytes(), resampled.bytes(), half_size, half_size == 0 ? int16_t{0} : int16_t{2});
    resampled.reset();
    // The frame is built at the start of the output block.
    if (fitted.empty() || !same_block(fitted, output.bytes())) return {};
    return output;
}
