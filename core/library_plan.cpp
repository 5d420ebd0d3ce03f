// Lays out a library frame plan's buffers: the size of each for the frame, and
// one block carved into them at cache-line boundaries.

#include "core/library_plan.h"

#include <algorithm>
#include <new>

#include "core/library_pipeline.h"
#include "geometry/dib.h"
#include "geometry/fit_frame.h"
#include "geometry/resample.h"
#include "platform/block_carver.h"

namespace {

// Lays the plan out on `base`, or only counts the bytes when base is null. The
// picture, the padded copy and the frame share one piece: the picture is done
// with once resampled, the padded copy once sharpened, and only then is the
// frame written.
size_t lay_out(LibraryPlan& plan, std::byte* base) {
    const LibraryPlanSizes sizes = library_plan_sizes(plan.half);
    platform::BlockCarver carve{base};
    const std::span<uint8_t> shared = carve.take<uint8_t>(std::max({sizes.picture, sizes.padded, sizes.frame}));
    if (base != nullptr) {
        plan.picture = shared.first(sizes.picture);
        plan.padded = shared.first(sizes.padded);
        plan.frame = shared.first(sizes.frame);
    }
    plan.resampled = carve.take<uint8_t>(sizes.resampled);
    plan.taps = carve.take<ConvolveTap>(sizes.taps);
    plan.fit_work = carve.take<uint8_t>(sizes.fit_work);
    return carve.offset;
}

}  // namespace

LibraryPlanSizes library_plan_sizes(bool half) {
    const DibSize target = library_resample_target(half);
    return {
        .picture = kLibraryPictureBytes,
        .resampled = resampled_dib_bytes(target),
        .padded = static_cast<size_t>(convolve_padded_bytes(target.width, target.height, kSharpenSide, kSharpenSide)),
        .taps = size_t{kSharpenSide} * kSharpenSide,
        .frame = kFitFrameBytes,
        .fit_work = kFitWorkBytes};
}

std::unique_ptr<OwnedLibraryPlan> library_make_plan(bool half) {
    // The throwing forms, caught here, so a program that replaces the
    // allocation functions sees every request of the plan.
    try {
        auto owned = std::make_unique<OwnedLibraryPlan>();
        owned->plan.half = half;
        owned->capacity = lay_out(owned->plan, nullptr);
        // Bytes by default-initialisation: no stage reads one it has not written.
        owned->storage.reset(new std::byte[owned->capacity]);
        lay_out(owned->plan, owned->storage.get());
        return owned;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

OwnedLibraryPlan* library_keep_plan(std::unique_ptr<OwnedLibraryPlan>& kept, bool half) {
    if (kept && kept->plan.half == half) return kept.get();
    if (kept) {
        LibraryPlan resized;
        resized.half = half;
        if (lay_out(resized, nullptr) <= kept->capacity) {
            kept->plan.half = half;
            lay_out(kept->plan, kept->storage.get());
            return kept.get();
        }
    }
    kept.reset();
    kept = library_make_plan(half);
    return kept.get();
}
