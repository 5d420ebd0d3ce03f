// The library job's picture work at its two sizes: the crop and bilinear
// resample, the sharpening, the fit into the frame, and the three in a row;
// readable forms against the fast ones.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>

#include "geometry/convolve.h"
#include "geometry/dib.h"
#include "geometry/fit_frame.h"
#include "geometry/resample.h"
#include "host/memory.h"
#include "host_library/geometry_blocks.h"

namespace {

constexpr CropRect kCrop = {4, 8, 511, 239};

// The developed 512x246 picture the library hands over, as photograph-like bytes.
GlobalBlock picture() {
    constexpr int16_t w = 512, h = 246;
    // Rows are spaced by the DIB stride, here 512 * 3 = 1536 bytes, already a multiple of four, so
    // the pixels take 1536 * 246 = 377856 bytes after the header.
    GlobalBlock block(kDibHeaderBytes + uint32_t{dib_stride(w, 24)} * h);
    BitmapInfoHeader hdr;
    hdr.biWidth = w;
    hdr.biHeight = h;
    hdr.biSizeImage = uint32_t{dib_stride(w, 24)} * h;
    // The operations receive only a span of bytes, so the picture's dimensions reach them through
    // this header.
    write_dib_header(block.bytes(), hdr);
    // The fixed seed gives every benchmark the same picture, which keeps the readable and fast
    // forms comparable.
    std::mt19937 gen(8);
    std::uniform_int_distribution<int> noise(-12, 12);
    uint8_t* p = block.data() + kDibHeaderBytes;
    for (int y = 0; y < h; ++y) {
        // x counts bytes, not pixels, so the ramp runs over all three channels. The sum can reach
        // 60 + 127 + 81 + 12 = 280 at the far corner, hence the clamp to 255.
        for (int x = 0; x < 3 * w; ++x)
            p[y * dib_stride(w, 24) + x] = static_cast<uint8_t>(std::clamp(60 + x / 12 + y / 3 + noise(gen), 0, 255));
    }
    return block;
}

DibSize target_for(bool small) { return small ? DibSize{254, 182} : DibSize{508, 365}; }

// Times the crop and resample together with the output block's allocation and release, since each
// call hands back a block of its own.
template <auto Resample>
void BM_Resample(benchmark::State& state) {
    const bool small = state.range(0) != 0;
    GlobalBlock src = picture();
    for (auto _ : state) {
        const std::span<uint8_t> out = Resample(src.bytes(), &kCrop, target_for(small), 2);
        benchmark::DoNotOptimize(out.data());
        // The caller owns the returned block; without this release each iteration would leave one
        // more picture in memory.
        global_release(out.data());
    }
}

template <auto Sharpen>
void BM_Sharpen(benchmark::State& state) {
    const bool small = state.range(0) != 0;
    GlobalBlock src = picture();
    // The fast resample prepares the input whichever form is measured, so both sharpen the same
    // bytes.
    GlobalBlock resampled(resample_dib(src.bytes(), &kCrop, target_for(small), 2));
    GlobalBlock work(static_cast<uint32_t>(resampled.bytes().size()));
    for (auto _ : state) {
        // Sharpening overwrites its input, so each iteration starts from a fresh copy; otherwise
        // later ones would sharpen an already sharpened picture. The copy stays out of the timing.
        state.PauseTiming();
        std::copy(resampled.bytes().begin(), resampled.bytes().end(), work.bytes().begin());
        state.ResumeTiming();
        benchmark::DoNotOptimize(Sharpen(work.bytes(), small ? int16_t{0} : int16_t{2}));
    }
}

template <auto Fit>
void BM_Fit(benchmark::State& state) {
    const bool small = state.range(0) != 0;
    GlobalBlock src = picture();
    GlobalBlock resampled(resample_dib(src.bytes(), &kCrop, target_for(small), 2));
    // Both sizes use a block big enough for a 640x480 frame at three bytes per pixel: 921600 bytes
    // plus the header.
    GlobalBlock frame(kDibHeaderBytes + 640 * 480 * 3);
    for (auto _ : state) {
        const std::span<uint8_t> out = Fit(frame.bytes(), resampled.bytes(), small ? 1 : 0, small ? 2 : 0);
        benchmark::DoNotOptimize(out.data());
    }
}

// The three steps in the job's order, with the job's blocks.
template <auto Resample, auto Sharpen, auto Fit>
void BM_PictureWork(benchmark::State& state) {
    const bool small = state.range(0) != 0;
    GlobalBlock src = picture();
    GlobalBlock frame(kDibHeaderBytes + 640 * 480 * 3);
    for (auto _ : state) {
        // The block takes ownership of the resampled picture and frees it when the iteration ends,
        // so that cost counts towards the whole job. The frame, by contrast, is allocated once
        // before the loop.
        GlobalBlock resampled(Resample(src.bytes(), &kCrop, target_for(small), 2));
        // Works in place: the fit below reads the same block, so it must come after this call.
        Sharpen(resampled.bytes(), small ? int16_t{0} : int16_t{2});
        const std::span<uint8_t> out = Fit(frame.bytes(), resampled.bytes(), small ? 1 : 0, small ? 2 : 0);
        benchmark::DoNotOptimize(out.data());
    }
}

// Argument: 0 for the 640x480 frame (508x365 picture), 1 for 320x240 (254x182).
BENCHMARK(BM_Resample<resample_dib_reference>)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resample<resample_dib>)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sharpen<sharpen_dib_reference>)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sharpen<sharpen_dib>)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fit<fit_dib_to_frame_reference>)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fit<fit_dib_to_frame>)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureWork<resample_dib_reference, sharpen_dib_reference, fit_dib_to_frame_reference>)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PictureWork<resample_dib, sharpen_dib, fit_dib_to_frame>)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
