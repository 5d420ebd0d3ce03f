// Each worker's peak memory by job and format, and the workers a room holds.
// Measured as the least control-group limit under which a run of 32 frames at
// -j N still converts every frame, for N from 1 to 32: the growth per worker.

#include "batch/worker_memory.h"

#include <pthread.h>

#include <algorithm>

#include "batch/runner.h"

namespace batch {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Per worker, measured (x86-64, release build) and the margin above it:
// VGA 3.9 and 6.7 MiB (BMP, PNG), half-size VGA 1.3 and 2.1, library frame
// 2.4 and 4.7. A PNG worker keeps the whole compressed picture and the
// compressor's state besides the BMP's pixels. A DNG master's worker (VGA
// frames only) holds about what a BMP one does (4.0 MiB more resident per
// worker at -j 8 than at -j 1, as for BMP) and counts as one.
struct Peak {
    uint64_t bmp;
    uint64_t png;
};
constexpr Peak kVgaPeak{5 * kMiB, 9 * kMiB};
constexpr Peak kVgaHalfPeak{2 * kMiB, 3 * kMiB};
constexpr Peak kLibraryPeak{3 * kMiB, 6 * kMiB};

}  // namespace

uint64_t worker_peak_bytes(Job job, bool png) {
    Peak peak = kVgaPeak;
    switch (job) {
        case Job::vga_half: peak = kVgaHalfPeak; break;
        case Job::library: peak = kLibraryPeak; break;
        case Job::vga:
        case Job::detect: break;
    }
    return png ? peak.png : peak.bmp;
}

uint64_t worker_stack_bytes() {
    pthread_attr_t attr;
    size_t bytes = 0;
    if (pthread_getattr_default_np(&attr) == 0) {
        if (pthread_attr_getstacksize(&attr, &bytes) != 0) bytes = 0;
        pthread_attr_destroy(&attr);
    }
    return bytes > 0 ? bytes : 8 * kMiB;
}

int workers_room_allows(uint64_t room, uint64_t per_worker) {
    const uint64_t left = room > kProcessBaselineBytes ? room - kProcessBaselineBytes : 0;
    return static_cast<int>(std::clamp<uint64_t>(left / std::max<uint64_t>(per_worker, 1), 1, 4096));
}

Job costliest_job(std::span<const int64_t> frame_sizes) {
    bool library = false;
    for (const int64_t size : frame_sizes) {
        const Job job = size < 0 ? Job::detect : job_for_size(static_cast<uint64_t>(size));
        if (job == Job::vga || job == Job::detect) return Job::vga;
        library = library || job == Job::library;
    }
    return library ? Job::library : Job::vga_half;
}

}  // namespace batch
