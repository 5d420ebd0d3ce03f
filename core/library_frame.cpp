// The library frame job: the colour library develops the raw frame into a
// 512x246 picture, which is cropped, rescaled, sharpened and fitted into a
// 640x480 (320x240) frame and written. The output is touched only at the end.

#include "core/library_frame.h"

#include <algorithm>
#include <utility>

#include "core/bmp_file.h"
#include "core/huemill_loader.h"
#include "geometry/convolve.h"
#include "geometry/dib.h"
#include "geometry/fit_frame.h"
#include "geometry/resample.h"
#include "platform/files.h"
#include "platform/memory.h"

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

int16_t convert_library_frame(const char* output_path, const char* input_path, int32_t library_raw_size,
                              int16_t white_balance, int16_t half_size) {
    if (output_path == nullptr || input_path == nullptr) return 0;
    // Bind the colour library before anything is opened: without it the job
    // cannot run, and failing here leaves every file as it was.
    const HuemillCalls* huemill = huemill_calls();
    if (huemill == nullptr) return 0;

    HFILE input = OpenFile(input_path, OF_READ);
    if (input == HFILE_ERROR) return 0;
    if (library_raw_size <= 0) {
        _lclose(input);
        return 0;
    }
    // The library reads a whole frame from a pointer that carries no length, so
    // the buffer holds at least one frame even when fewer bytes are read into it.
    const auto raw_size = static_cast<uint32_t>(library_raw_size);
    GlobalBlock raw(std::max(raw_size, static_cast<uint32_t>(HUEM_RAW_FRAME_BYTES)));
    if (!raw) {
        _lclose(input);
        return 0;
    }
    const bool complete = _hread(input, raw.data(), library_raw_size) == library_raw_size;
    _lclose(input);
    if (!complete) return 0;

    GlobalBlock output = develop_library_block(*huemill, std::move(raw), white_balance, half_size);
    if (!output) return 0;
    const uint32_t dib_bytes = half_size == 0 ? kLibraryFrameDibBytes : kLibraryHalfFrameDibBytes;
    return write_bmp_file(output_path, output.bytes(), dib_bytes) ? 1 : 0;
}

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
