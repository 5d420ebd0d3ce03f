// The passes of the library frame's schedule and their table.

#include "core/library_schedule.h"

#include <algorithm>
#include <array>

#include "geometry/convolve.h"
#include "geometry/fit_frame.h"
#include "geometry/resample.h"

namespace {

std::span<uint8_t> picture_rows(const LibraryPlan& p) { return p.picture.subspan(kDibHeaderBytes); }

// The colour library fills every row of a picture whose header it was given;
// when it reports that it wrote nothing, the rows are cleared, so no earlier
// frame's picture shows through a kept plan.
void develop(LibraryRun& r) {
    write_library_picture_header(r.plan.picture);
    if (r.huemill.process_color(r.raw.data(), r.plan.picture.data()) == 0) {
        const std::span<uint8_t> rows = picture_rows(r.plan);
        std::fill(rows.begin(), rows.end(), uint8_t{0});
    }
}

// The library leaves the header as it was; it is written again all the same,
// so that the later stages read the size of the plan's picture whatever a
// library has done to it.
void white_balance(LibraryRun& r) {
    r.huemill.white_balance(r.plan.picture.data(), r.white_balance);
    write_library_picture_header(r.plan.picture);
}

void resample(LibraryRun& r) {
    resample_into(r.plan.picture, &kLibraryCrop, library_resample_target(r.plan.half), kLibraryResampleMode,
                  r.plan.resampled);
}

void sharpen(LibraryRun& r) {
    sharpen_in_place(r.plan.resampled, library_sharpen_mode(r.plan.half), {r.plan.padded, r.plan.taps});
}

void fit(LibraryRun& r) {
    fit_into_frame(r.plan.frame, r.plan.resampled, library_fit_small_frame(r.plan.half), library_fit_mode(r.plan.half),
                   r.plan.fit_work.first<kFitWorkBytes>());
}

constexpr std::array kSchedule = {
    LibraryPass{"develop", LibraryStage::develop, develop},
    LibraryPass{"white_balance", LibraryStage::white_balance, white_balance},
    LibraryPass{"resample", LibraryStage::resample, resample},
    LibraryPass{"sharpen", LibraryStage::sharpen, sharpen},
    LibraryPass{"fit", LibraryStage::fit, fit},
};
static_assert(kSchedule.size() == kLibraryStages);

}  // namespace

std::span<const LibraryPass> library_schedule() { return kSchedule; }
