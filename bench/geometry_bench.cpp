// The library frame's picture work: crop and resample of the 512x246 picture,
// sharpen, fit into the frame, each alone and all three as the library runs
// them on its plan (no file I/O, no colour library call). Names carry the
// frame size.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/scene.h"
#include "core/library_plan.h"
#include "geometry/convolve.h"
#include "geometry/fit_frame.h"
#include "geometry/resample.h"

namespace {

constexpr int kPictureWidth = 512;
constexpr int kPictureHeight = 246;
constexpr CropRect kCrop = {4, 8, 511, 239};

struct JobShape {
    int16_t half;
    DibSize target;
    int16_t sharpen_mode;
    int16_t fit_mode;
};
constexpr JobShape kFull{0, {508, 365}, 2, 0};
constexpr JobShape kHalf{1, {254, 182}, 0, 2};

const std::vector<uint8_t>& picture() {
    static const std::vector<uint8_t> made = bench::scene_dib(kPictureWidth, kPictureHeight);
    return made;
}

// The resampled picture the later operations start from.
std::vector<uint8_t> resampled(const JobShape& job) {
    std::vector<uint8_t> out(resampled_dib_bytes(job.target));
    resample_into(picture(), &kCrop, job.target, 2, out);
    return out;
}

struct SharpenWork {
    std::vector<uint8_t> padded;
    std::vector<ConvolveTap> taps = std::vector<ConvolveTap>(9);
    explicit SharpenWork(const JobShape& job)
        : padded(convolve_padded_bytes(job.target.width, job.target.height, 3, 3)) {}
    ConvolveWork view() { return {padded, taps}; }
};

void resample(benchmark::State& state, JobShape job) {
    const std::vector<uint8_t> source = picture();
    std::vector<uint8_t> out(resampled_dib_bytes(job.target));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        resample_into(source, &kCrop, job.target, 2, out);
        benchmark::ClobberMemory();
    }
}

void sharpen(benchmark::State& state, JobShape job) {
    const std::vector<uint8_t> before = resampled(job);
    std::vector<uint8_t> work = before;
    SharpenWork memory(job);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        state.PauseTiming();
        std::memcpy(work.data(), before.data(), before.size());
        state.ResumeTiming();
        sharpen_in_place(work, job.sharpen_mode, memory.view());
        benchmark::ClobberMemory();
    }
}

void fit(benchmark::State& state, JobShape job) {
    std::vector<uint8_t> source = resampled(job);
    SharpenWork memory(job);
    sharpen_in_place(source, job.sharpen_mode, memory.view());
    std::vector<uint8_t> output(kFitFrameBytes), work(kFitWorkBytes);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        fit_into_frame(output, source, job.half, job.fit_mode, std::span(work).first<kFitWorkBytes>());
        benchmark::ClobberMemory();
    }
}

// Resample, sharpen and fit as the library runs them, on a plan kept across
// iterations (the OpenCV side keeps its buffers too); the colour library's
// picture is copied into the plan's first.
void picture_work(benchmark::State& state, JobShape job) {
    const std::vector<uint8_t>& source = picture();
    const std::unique_ptr<OwnedLibraryPlan> owned = library_make_plan(job.half != 0);
    if (!owned) {
        state.SkipWithError("no plan");
        return;
    }
    const LibraryPlan& plan = owned->plan;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        std::memcpy(plan.picture.data(), source.data(), source.size());
        resample_into(plan.picture, &kCrop, job.target, 2, plan.resampled);
        sharpen_in_place(plan.resampled, job.sharpen_mode, {plan.padded, plan.taps});
        fit_into_frame(plan.frame, plan.resampled, job.half, job.fit_mode, plan.fit_work.first<kFitWorkBytes>());
        benchmark::ClobberMemory();
    }
}

const bool registered = [] {
    for (const auto& [size, job] : {std::pair<const char*, JobShape>{"640x480", kFull}, {"320x240", kHalf}}) {
        const std::string s = size;
        benchmark::RegisterBenchmark(("geometry/resample/" + s).c_str(), resample, job)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("geometry/sharpen/" + s).c_str(), sharpen, job)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("geometry/fit/" + s).c_str(), fit, job)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("library/picture_work/" + s).c_str(), picture_work, job)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime();
    }
    return true;
}();

}  // namespace
