// The library job's picture work: crop and resample of the 512x246 picture,
// sharpen, fit into the frame, each alone and all three as the job runs them
// (no file I/O, no colour library call). Names carry the job's frame size.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/scene.h"
#include "geometry/convolve.h"
#include "geometry/fit_frame.h"
#include "geometry/resample.h"
#include "host/memory.h"
#include "host_library/geometry_blocks.h"

namespace {

constexpr int kPictureWidth = 512;
constexpr int kPictureHeight = 246;
constexpr uint32_t kOutputBlockBytes = 922664;  // as the job allocates it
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
    std::vector<uint8_t> source = picture();
    const std::span<uint8_t> out = resample_dib(source, &kCrop, job.target, 2);
    std::vector<uint8_t> copy(out.begin(), out.end());
    if (out.data() != source.data()) global_release(out.data());
    return copy;
}

void resample(benchmark::State& state, JobShape job) {
    std::vector<uint8_t> source = picture();
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        const std::span<uint8_t> out = resample_dib(source, &kCrop, job.target, 2);
        if (out.empty() || out.data() == source.data()) {
            state.SkipWithError("resample failed");
            break;
        }
        global_release(out.data());
    }
}

void sharpen(benchmark::State& state, JobShape job) {
    const std::vector<uint8_t> before = resampled(job);
    std::vector<uint8_t> work = before;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        state.PauseTiming();
        std::memcpy(work.data(), before.data(), before.size());
        state.ResumeTiming();
        benchmark::DoNotOptimize(sharpen_dib(work, job.sharpen_mode));
        benchmark::ClobberMemory();
    }
}

void fit(benchmark::State& state, JobShape job) {
    std::vector<uint8_t> source = resampled(job);
    sharpen_dib(source, job.sharpen_mode);
    GlobalBlock output(kOutputBlockBytes);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        if (fit_dib_to_frame(output.bytes(), source, job.half, job.fit_mode).empty()) {
            state.SkipWithError("fit failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}

// Resample, sharpen and fit as the job does, into an output block kept across
// iterations (the OpenCV side keeps its buffers too).
void picture_work(benchmark::State& state, JobShape job) {
    std::vector<uint8_t> source = picture();
    GlobalBlock output(kOutputBlockBytes);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        GlobalBlock scaled(resample_dib(source, &kCrop, job.target, 2));
        sharpen_dib(scaled.bytes(), job.sharpen_mode);
        if (fit_dib_to_frame(output.bytes(), scaled.bytes(), job.half, job.fit_mode).empty()) {
            state.SkipWithError("fit failed");
            break;
        }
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
