// develop_vga: copies the caller's mosaic into a working block (defect correction
// changes it), runs the pipeline with the caller's progress callback and hands
// the picture back.

#include <algorithm>
#include <new>

#include "api/dib_picture.h"
#include "geometry/dib.h"
#include "platform/memory.h"
#include "vga/pipeline.h"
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
    const auto n = static_cast<uint32_t>(width * height);
    if (mosaic.size() < n) return Error::short_input;
    try {
        // A stage that cannot get a table carries on without it: for a caller of
        // the library that picture is not the frame's, and the call fails.
        const uint32_t refused = platform::refused_blocks_on_this_thread();
        GlobalBlock raw(n);
        if (!raw) return Error::out_of_memory;
        std::copy_n(mosaic.data(), n, raw.data());

        const Progress* callback = &progress;
        VgaProgressSink sink;
        if (progress) sink = VgaProgressSink{forward_progress, &callback};
        uint8_t* dib = vga_process_frame(raw.data(), w, h, sink);
        if (dib == nullptr) return Error::out_of_memory;
        const uint32_t dib_bytes = kDibHeaderBytes + uint32_t{dib_stride(w, 24)} * static_cast<uint32_t>(h);
        const GlobalBlock picture(std::span<uint8_t>{dib, dib_bytes});
        if (platform::refused_blocks_on_this_thread() != refused) return Error::out_of_memory;
        return zuva_api::picture_from_dib(picture.bytes());
    } catch (const std::bad_alloc&) {
        return Error::out_of_memory;
    }
}

}  // namespace zuvaimg
