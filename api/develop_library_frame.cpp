// develop_library_frame: the library frame's picture work on one frame held in
// memory, through the colour library the job itself would load, on this
// thread's kept plan. The plan is the only allocation of the work, so
// out_of_memory is the plan's, or the picture's.

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <new>

#include "api/dib_picture.h"
#include "core/huemill_loader.h"
#include "core/library_pipeline.h"
#include "core/library_plan.h"
#include "zuvaimg/zuvaimg.h"

namespace zuvaimg {
namespace {

// Each thread's plan hangs on a thread-specific key whose destructor releases
// it when the thread ends (not a thread_local object with a destructor, whose
// registration allocates, and ends the process when that allocation fails).
struct PlanKey {
    pthread_key_t key{};
    bool made = false;
};

void release_plan(void* plan) { delete static_cast<OwnedLibraryPlan*>(plan); }

const PlanKey& plan_key() {
    static const PlanKey made = [] {
        PlanKey k;
        k.made = pthread_key_create(&k.key, release_plan) == 0;
        return k;
    }();
    return made;
}

// This thread's plan for the frame, kept for its next one; when no key could be
// had, a plan for this call alone, in `alone`.
OwnedLibraryPlan* thread_plan(bool half, std::unique_ptr<OwnedLibraryPlan>& alone) {
    const PlanKey& key = plan_key();
    if (key.made) {
        alone.reset(static_cast<OwnedLibraryPlan*>(pthread_getspecific(key.key)));
        // The key lets go while the plan may be replaced; a slot that has held
        // a value takes another without allocating.
        if (alone) static_cast<void>(pthread_setspecific(key.key, nullptr));
    }
    OwnedLibraryPlan* const plan = library_keep_plan(alone, half);
    if (key.made && pthread_setspecific(key.key, plan) == 0) static_cast<void>(alone.release());
    return plan;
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
