// develop_library_frame: the library frame job's picture work on one frame held
// in memory, through the colour library the job itself would load.

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "api/dib_picture.h"
#include "core/huemill_loader.h"
#include "core/library_frame.h"
#include "host/memory.h"
#include "zuvaimg/zuvaimg.h"

namespace zuvaimg {

Result develop_library_frame(std::span<const std::uint8_t> raw, int white_balance, bool half_size) {
    if (white_balance < INT16_MIN || white_balance > INT16_MAX) return Error::bad_argument;
    constexpr auto kFrameBytes = static_cast<uint32_t>(HUEM_RAW_FRAME_BYTES);
    if (raw.size() < kFrameBytes) return Error::short_input;
    const HuemillCalls* huemill = huemill_calls();
    if (huemill == nullptr) return Error::no_colour_library;
    try {
        // Sharpening carries on without the blocks it cannot get: that picture
        // is not the frame's, and the call fails.
        const uint32_t refused = host::refused_blocks_on_this_thread();
        GlobalBlock frame(kFrameBytes);
        if (!frame) return Error::out_of_memory;
        std::copy_n(raw.data(), kFrameBytes, frame.data());
        const GlobalBlock output = develop_library_block(
            *huemill, std::move(frame), static_cast<int16_t>(white_balance), half_size ? int16_t{1} : int16_t{0});
        if (!output || host::refused_blocks_on_this_thread() != refused) return Error::out_of_memory;
        const uint32_t dib_bytes = half_size ? kLibraryHalfFrameDibBytes : kLibraryFrameDibBytes;
        return zuva_api::picture_from_dib(output.bytes().first(dib_bytes));
    } catch (const std::bad_alloc&) {
        return Error::out_of_memory;
    }
}

}  // namespace zuvaimg
