// develop_vga: develops the caller's mosaic on this thread's kept plan (made
// again only when the frame size changes), with the caller's progress
// callback, and hands the picture back. The plan is the only allocation of the
// pipeline, so out_of_memory is the plan's, or the picture's.

#include <algorithm>
#include <memory>
#include <new>

#include "api/dib_picture.h"
#include "vga/pipeline.h"
#include "vga/plan.h"
#include "zuvaimg/zuvaimg.h"

namespace zuvaimg {
namespace {

void forward_progress(void* context, int32_t step, int32_t total) {
    const Progress& progress = **static_cast<const Progress**>(context);
    progress(step, total);
}

}  // namespace

Result develop_vga(std::span<const std::uint8_t> mosaic, int width, int height, const Progress& progress) {
    if (width < kVgaMinSide || width > kVgaMaxSide || height < kVgaMinSide || height > kVgaMaxSide ||
        !vga_size_accepted(static_cast<int16_t>(width), static_cast<int16_t>(height))) {
        return Error::refused_size;
    }
    const auto w = static_cast<int16_t>(width);
    const auto h = static_cast<int16_t>(height);
    const auto n = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (mosaic.size() < n) return Error::short_input;
    try {
        // This thread's plan: batch workers, Python threads and WebAssembly
        // workers each reuse theirs from frame to frame.
        thread_local std::unique_ptr<OwnedVgaPlan> kept;
        OwnedVgaPlan* const owned = vga_keep_plan(kept, w, h);
        if (owned == nullptr) return Error::out_of_memory;
        std::copy_n(mosaic.data(), n, owned->mosaic.data());

        const Progress* callback = &progress;
        VgaProgressSink sink;
        if (progress) sink = VgaProgressSink{forward_progress, &callback};
        vga_develop(owned->plan, owned->mosaic, sink);
        return zuva_api::picture_from_dib(owned->plan.dib);
    } catch (const std::bad_alloc&) {
        return Error::out_of_memory;
    }
}

}  // namespace zuvaimg
