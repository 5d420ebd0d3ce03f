// develop_library_frame: the library frame's picture work on one frame held in
// memory, through the colour library the job itself would load, on this
// thread's kept plan. The plan is the only allocation of the work, so
// out_of_memory is the plan's, or the picture's.

#include <cstdint>
#include <memory>
#include <new>

#include "api/dib_picture.h"
#include "core/huemill_loader.h"
#include "core/library_pipeline.h"
#include "core/library_plan.h"
#include "platform/thread_kept.h"
#include "zuvaimg/zuvaimg.h"

namespace zuvaimg {
namespace {

// This thread's plan for the frame, kept for its next one (on a thread key, not
// a thread_local object: see platform/thread_kept.h); when the thread can keep
// none, a plan for this call alone, in `alone`.
OwnedLibraryPlan* thread_plan(bool half, std::unique_ptr<OwnedLibraryPlan>& alone) {
    return platform::thread_kept_replaceable(
        alone, [&](std::unique_ptr<OwnedLibraryPlan>& held) { return library_keep_plan(held, half); });
}

}  // namespace

Result develop_library_frame(std::span<const std::uint8_t> raw, int white_balance, bool half_size) {
    if (white_balance < INT16_MIN || white_balance > INT16_MAX) return Error::bad_argument;
    if (raw.size() < static_cast<size_t>(HUEM_RAW_FRAME_BYTES)) return Error::short_input;
    const HuemillCalls* huemill = huemill_calls();
    if (huemill == nullptr) return Error::no_colour_library;
    try {
        // The colour library reads the caller's bytes where they are: it only
        // reads them, and never past one frame.
        std::unique_ptr<OwnedLibraryPlan> alone;
        OwnedLibraryPlan* const owned = thread_plan(half_size, alone);
        if (owned == nullptr) return Error::out_of_memory;
        library_develop(owned->plan, *huemill, raw, static_cast<int16_t>(white_balance));
        return zuva_api::picture_from_dib(owned->plan.frame.first(library_frame_dib_bytes(half_size)));
    } catch (const std::bad_alloc&) {
        return Error::out_of_memory;
    }
}

}  // namespace zuvaimg
