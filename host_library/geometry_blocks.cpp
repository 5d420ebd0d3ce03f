// The picture operations on the host's blocks: the checks and block requests
// the host's callers rely on, then the geometry stage on those blocks.

#include "host_library/geometry_blocks.h"

#include <cstring>

#include "geometry/convolve.h"
#include "geometry/dib.h"
#include "geometry/fit_frame.h"
#include "host/memory.h"

namespace {

// Picks which geometry-stage routine does the pixel work. The checks, block requests and return
// values are shared by both forms, so the public pairs at the end of the file differ only in the
// value they pass here.
enum class Form { fast, readable };

// Returns one of three things: an empty span, `source` itself, or a new block that the caller then
// owns. Callers must compare data pointers before releasing, since releasing both source and
// result would free one block twice when they are the same.
std::span<uint8_t> resample(std::span<uint8_t> source, const CropRect* rect, DibSize target, int16_t mode, Form form) {
    if (source.data() == nullptr) return {};
    if (!resample_accepts(source, target)) return source;
    const BitmapInfoHeader sh = read_dib_header(source);
    // Runs before the block request, so the source header stays filled in even when the request is
    // refused. The field lies at byte 20 of the header. For a 512x246 picture the stride is 1536
    // and the stored size 1536 * 246 = 377856.
    if (sh.biSizeImage == 0) {
        const auto h = static_cast<uint16_t>(sh.biHeight);
        store_le32(source.data() + 20, uint32_t{dib_stride(static_cast<int16_t>(sh.biWidth), 24)} * h);
    }
    // Held as a bare span, not a GlobalBlock, because ownership passes to the caller; an early
    // return added below this point would have to release it.
    const std::span<uint8_t> out = global_alloc_locked(resampled_dib_bytes(target));
    if (out.data() == nullptr) return source;
    if (form == Form::fast) {
        resample_into(source, rect, target, mode, out);
    } else {
        resample_into_reference(source, rect, target, mode, out);
    }
    return out;
}

// The blocks of the taps, one per non-zero weight, held while the filter runs
// and released on every path: the host's callers see them requested, in
// kernel order, as they always were. The filter's taps themselves lie in the
// tap list; each block keeps the one before it at its start, so the chain
// needs no memory of its own.
struct TapBlocks {
    // The newest block, or null for an empty chain; that null, stored in the first block, is what
    // ends the destructor's walk.
    uint8_t* last = nullptr;
    TapBlocks() = default;
    TapBlocks(const TapBlocks&) = delete;
    TapBlocks& operator=(const TapBlocks&) = delete;
    // On refusal the chain is unchanged, and the blocks already in it are still released by the
    // destructor.
    bool add() {
        GlobalBlock block(1028);
        if (!block) return false;
        std::memcpy(block.data(), static_cast<const void*>(&last), sizeof last);
        // The old `last` must already be stored in the block here, or the earlier blocks could no
        // longer be reached.
        last = block.release().data();
        return true;
    }
    ~TapBlocks() {
        while (last != nullptr) {
            uint8_t* before = nullptr;
            // The link lies inside the block, so it is read before the block is released. Blocks
            // go back newest first.
            std::memcpy(static_cast<void*>(&before), last, sizeof before);
            global_release(last);
            last = before;
        }
    }
};

int16_t convolve(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel, int16_t kernel_width,
                 int16_t kernel_height, uint32_t divisor_and_bias, int16_t threshold, Form form) {
    if (!convolve_accepts(dib, kernel, kernel_width, kernel_height, divisor_and_bias)) return 0;
    const BitmapInfoHeader hdr = read_dib_header(dib);
    const uint64_t padded_bytes = convolve_padded_bytes(
        static_cast<int16_t>(hdr.biWidth), static_cast<int16_t>(hdr.biHeight), kernel_width, kernel_height);
    // Counts every kernel cell, zeros included, so the list has room for the worst case: a 5x3
    // kernel gives 15 entries.
    const auto taps_max = static_cast<size_t>(kernel_width) * static_cast<size_t>(kernel_height);
    const uint64_t list_bytes = uint64_t{taps_max} * sizeof(ConvolveTap);
    // Compared in 64 bits before the casts below narrow the sizes; 2^32 + 16 would otherwise turn
    // into a request for 16 bytes.
    if (padded_bytes > kMaxGlobalBlock || list_bytes > kMaxGlobalBlock) return 0;

    // Every block is had before the first pixel changes.
    const GlobalBlock padded(static_cast<uint32_t>(padded_bytes));
    if (!padded) return 0;
    const GlobalBlock list(static_cast<uint32_t>(list_bytes));
    if (!list) return 0;
    TapBlocks tap_blocks;
    for (size_t k = 0; k < taps_max; ++k) {
        // A 3x3 kernel with zero corners requests five blocks. A refusal at any of them returns
        // with the picture untouched, and the destructors release what was had.
        if (kernel[k] != 0 && !tap_blocks.add()) return 0;
    }
    // The work spans only borrow the blocks, which must outlive the filter call.
    const ConvolveWork work{padded.bytes(), list.as<ConvolveTap>()};
    if (form == Form::fast) {
        convolve_in_place(dib, channels, kernel, kernel_width, kernel_height, divisor_and_bias, threshold, work);
    } else {
        convolve_in_place_reference(dib, channels, kernel, kernel_width, kernel_height, divisor_and_bias, threshold,
                                    work);
    }
    return 1;
}

int16_t sharpen(std::span<uint8_t> dib, int16_t mode, Form form) {
    const SharpenPreset p = sharpen_preset(mode);
    return convolve(dib, kAllChannels, p.kernel, kSharpenSide, kSharpenSide, p.divisor_and_bias, p.threshold, form);
}

std::span<uint8_t> fit(std::span<uint8_t> frame, std::span<uint8_t> source, int16_t small_frame, int16_t mode,
                       Form form) {
    // Decided before the checks and the work buffer, so neither the frame nor the source is
    // examined in this case.
    if (small_frame == 0 && mode == 1) return source;
    if (!fit_accepts(frame, source, small_frame)) return {};
    const GlobalBlock work(kFitWorkBytes);
    if (!work) return {};
    // Narrows to a span of fixed length, which is valid only after the test above, as a refused
    // block has an empty span.
    const auto work_bytes = work.bytes().first<kFitWorkBytes>();
    if (form == Form::fast) {
        fit_into_frame(frame, source, small_frame, mode, work_bytes);
    } else {
        fit_into_frame_reference(frame, source, small_frame, mode, work_bytes);
    }
    // The whole block is returned, so the span's size is the block's and not the fitted picture's.
    return frame;
}

}  // namespace

std::span<uint8_t> resample_dib(std::span<uint8_t> source, const CropRect* rect, DibSize target, int16_t mode) {
    return resample(source, rect, target, mode, Form::fast);
}
std::span<uint8_t> resample_dib_reference(std::span<uint8_t> source, const CropRect* rect, DibSize target,
                                          int16_t mode) {
    return resample(source, rect, target, mode, Form::readable);
}

int16_t convolve_dib(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel, int16_t kernel_width,
                     int16_t kernel_height, uint32_t divisor_and_bias, int16_t threshold) {
    return convolve(dib, channels, kernel, kernel_width, kernel_height, divisor_and_bias, threshold, Form::fast);
}
int16_t convolve_dib_reference(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel,
                               int16_t kernel_width, int16_t kernel_height, uint32_t divisor_and_bias,
                               int16_t threshold) {
    return convolve(dib, channels, kernel, kernel_width, kernel_height, divisor_and_bias, threshold, Form::readable);
}

// A result of 0 leaves the pixels as they were, so a caller may carry on with the unsharpened
// picture.
int16_t sharpen_dib(std::span<uint8_t> dib, int16_t mode) { return sharpen(dib, mode, Form::fast); }
int16_t sharpen_dib_reference(std::span<uint8_t> dib, int16_t mode) { return sharpen(dib, mode, Form::readable); }

// A non-empty result aliases `frame` or `source` and is no new block; the caller still owns both
// and tells them apart by data pointer.
std::span<uint8_t> fit_dib_to_frame(std::span<uint8_t> frame, std::span<uint8_t> source, int16_t small_frame,
                                    int16_t mode) {
    return fit(frame, source, small_frame, mode, Form::fast);
}
std::span<uint8_t> fit_dib_to_frame_reference(std::span<uint8_t> frame, std::span<uint8_t> source, int16_t small_frame,
                                              int16_t mode) {
    return fit(frame, source, small_frame, mode, Form::readable);
}
