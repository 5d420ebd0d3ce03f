// develop_vga: develops the caller's mosaic on this thread's kept plan (made
// again only when the frame size changes), with the caller's progress
// callback, and hands the picture back; develop_vga_bmp hands back its BMP
// file instead. The plan is the only allocation of the pipeline, so
// out_of_memory is the plan's, or the picture's (or file's).

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "api/dib_picture.h"
#include "core/bmp_file.h"
#include "platform/thread_kept.h"
#include "vga/pipeline.h"
#include "vga/plan.h"
#include "zuvaimg/zuvaimg.h"

namespace zuvaimg {
namespace {

void forward_progress(void* context, int32_t step, int32_t total) {
    const Progress& progress = **static_cast<const Progress**>(context);
    progress(step, total);
}

// This thread's plan for the size, kept for its next frame (on a thread key,
// not a thread_local object: see platform/thread_kept.h); when the thread can
// keep none, a plan for this call alone, in `alone`.
OwnedVgaPlan* thread_plan(int16_t w, int16_t h, std::unique_ptr<OwnedVgaPlan>& alone) {
    return platform::thread_kept_replaceable(
        alone, [&](std::unique_ptr<OwnedVgaPlan>& held) { return vga_keep_plan(held, w, h); });
}

// The plan's DIB pointed at a caller's buffer for one development, and back
// at the plan's own when it is done.
class DibInto {
public:
    DibInto(VgaPlan& plan, std::span<std::uint8_t> into) : plan_(plan), own_(plan.dib) { plan_.dib = into; }
    ~DibInto() { plan_.dib = own_; }
    DibInto(const DibInto&) = delete;
    DibInto& operator=(const DibInto&) = delete;

private:
    VgaPlan& plan_;
    std::span<std::uint8_t> own_;
};

// Checks the sides and develops the mosaic on this thread's plan (or on one in
// `alone` when the thread can keep none); the DIB, or an empty span with the
// reason in `error`. With `bmp_file`, the DIB is written straight into that
// vector behind the BMP file header's bytes instead of into the plan. May
// throw std::bad_alloc.
std::span<const std::uint8_t> develop_on_plan(std::span<const std::uint8_t> mosaic, int width, int height,
                                              const Progress& progress, std::unique_ptr<OwnedVgaPlan>& alone,
                                              Error& error, std::vector<std::uint8_t>* bmp_file = nullptr) {
    if (width < kVgaMinSide || width > kVgaMaxSide || height < kVgaMinSide || height > kVgaMaxSide ||
        !vga_size_accepted(static_cast<int16_t>(width), static_cast<int16_t>(height))) {
        error = Error::refused_size;
        return {};
    }
    const auto w = static_cast<int16_t>(width);
    const auto h = static_cast<int16_t>(height);
    const auto n = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (mosaic.size() < n) {
        error = Error::short_input;
        return {};
    }
    // This thread's plan: batch workers, Python threads and WebAssembly
    // workers each reuse theirs from frame to frame.
    OwnedVgaPlan* const owned = thread_plan(w, h, alone);
    if (owned == nullptr) {
        error = Error::out_of_memory;
        return {};
    }
    std::copy_n(mosaic.data(), n, owned->mosaic.data());

    const Progress* callback = &progress;
    VgaProgressSink sink;
    if (progress) sink = VgaProgressSink{forward_progress, &callback};
    if (bmp_file == nullptr) {
        vga_develop(owned->plan, owned->mosaic, sink);
        return owned->plan.dib;
    }
    // A vector of this size already takes it without touching a byte.
    bmp_file->resize(kBmpFileHeaderBytes + owned->plan.dib.size());
    const std::span<std::uint8_t> dib = std::span(*bmp_file).subspan(kBmpFileHeaderBytes);
    const DibInto into(owned->plan, dib);
    vga_develop(owned->plan, owned->mosaic, sink);
    return dib;
}

}  // namespace

Result develop_vga(std::span<const std::uint8_t> mosaic, int width, int height, const Progress& progress) {
    try {
        std::unique_ptr<OwnedVgaPlan> alone;
        Error error = Error::out_of_memory;
        const std::span<const std::uint8_t> dib = develop_on_plan(mosaic, width, height, progress, alone, error);
        if (dib.empty()) return error;
        return zuva_api::picture_from_dib(dib);
    } catch (const std::bad_alloc&) {
        return Error::out_of_memory;
    }
}

std::optional<Error> develop_vga_bmp(std::span<const std::uint8_t> mosaic, int width, int height,
                                     std::vector<std::uint8_t>& file) {
    try {
        std::unique_ptr<OwnedVgaPlan> alone;
        Error error = Error::out_of_memory;
        // The pipeline's last pass writes the DIB into the file itself: its
        // rows are the file's, so no picture and no copy come between.
        const std::span<const std::uint8_t> dib = develop_on_plan(mosaic, width, height, {}, alone, error, &file);
        if (dib.empty()) {
            file.clear();
            return error;
        }
        zuva_api::bmp_headers_over_dib(file);
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        file.clear();
        return Error::out_of_memory;
    }
}

}  // namespace zuvaimg
