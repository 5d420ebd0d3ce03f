// Each VGA stage on its own, called as the pipeline calls it, at 640x480 and
// 320x240 on the photograph-like frame. Every stage starts from the buffers the
// stages before it leave; stages that work in place get their input back
// outside the timed region before each call.

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/scene.h"
#include "geometry/dib.h"
#include "vga/demosaic.h"
#include "vga/expand_chroma.h"
#include "vga/expand_raw.h"
#include "vga/fix_defects.h"
#include "vga/gamma_correct.h"
#include "vga/haze.h"
#include "vga/load_raw.h"
#include "vga/sharpen_luma.h"
#include "vga/shrink_chroma.h"
#include "vga/smooth_chroma.h"
#include "vga/white_balance.h"
#include "vga/ycc_to_dib.h"

namespace {

// Used both when make_frames prepares the buffers and in the timed call, so the timed stage does
// the same work that led to the later inputs.
constexpr int16_t kDefectThreshold = 24;
constexpr int16_t kGamma = 170;

// The buffers before and after each stage of one frame, in pipeline order.
struct StageFrames {
    int16_t w = 0, h = 0;
    // Samples in one full-size plane, w * h: 307200 at 640x480.
    size_t n = 0;
    std::vector<uint8_t> raw, fixed;
    std::vector<uint16_t> loaded, expanded, balanced;
    std::vector<uint16_t> demosaiced, dehazed, gamma, sharpened;  // three planes each
    std::vector<uint16_t> half, smoothed;                         // Cb, in a scratch of n samples
    std::vector<uint16_t> ycc;                                    // after both chroma planes
    std::vector<uint8_t> dib;                                     // header filled, pixels empty
};

// Runs the whole pipeline once and keeps a snapshot at each step. Stages that work in place get a
// fresh copy of the buffer before them, so that their input survives for the benchmarks.
StageFrames make_frames(int16_t w, int16_t h) {
    StageFrames f;
    f.w = w;
    f.h = h;
    f.n = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t n = f.n;
    f.raw = bench::scene_mosaic(w, h);
    f.fixed = f.raw;
    vga_fix_defects(f.fixed, w, h, kDefectThreshold);
    f.loaded.assign(n, 0);
    vga_load_raw(f.fixed, w, h, f.loaded);
    f.expanded = f.loaded;
    vga_expand_raw(f.expanded, w, h);
    f.balanced = f.expanded;
    vga_white_balance(f.balanced, w, h);
    f.demosaiced.assign(3 * n, 0);
    vga_demosaic(f.balanced, w, h, f.demosaiced);
    f.dehazed = f.demosaiced;
    vga_haze(f.dehazed, w, h);
    f.gamma = f.dehazed;
    vga_gamma_correct(f.gamma, w, h, kGamma);
    f.sharpened = f.gamma;
    vga_sharpen_luma(f.sharpened, w, h);

    // Done once before the first vga_smooth_chroma; the smooth_chroma benchmark keeps the same
    // order.
    vga_init_dct();
    const auto hw = static_cast<int16_t>(w / 2), hh = static_cast<int16_t>(h / 2);
    f.ycc = f.sharpened;
    // A view into f.ycc, so the expanded chroma lands directly in the frame. The vector must not
    // be resized while the view is in use.
    const std::span<uint16_t> ycc{f.ycc};
    std::vector<uint16_t> scratch(n, 0);
    // Plane 0, the luma, stays as sharpening left it. Planes 1 and 2 start at samples n and 2n,
    // and each is replaced by its shrunk, smoothed and expanded form.
    for (size_t plane = 1; plane <= 2; ++plane) {
        const auto chroma = ycc.subspan(plane * n, n);
        vga_shrink_chroma(chroma, w, h, scratch);
        // The scratch is shared by both chroma planes, so the Cb state has to be copied out here,
        // before smoothing changes it and the second pass overwrites it.
        if (plane == 1) f.half = scratch;
        vga_smooth_chroma(scratch, hw, hh);
        if (plane == 1) f.smoothed = scratch;
        vga_expand_chroma(scratch, hw, hh, chroma);
    }

    // Rows of a 24-bit DIB are padded to four bytes. At 640 pixels a row is 1920 bytes with no
    // padding, so the 480 rows and the 40-byte header take 921640 bytes.
    const uint16_t stride = dib_stride(w, 24);
    f.dib.assign(kDibHeaderBytes + size_t{stride} * static_cast<size_t>(h), 0);
    BitmapInfoHeader header;
    header.biWidth = w;
    header.biHeight = h;
    header.biSizeImage = uint32_t{stride} * static_cast<uint32_t>(h);
    write_dib_header(f.dib, header);
    return f;
}

// Builds the frames of a size on first request and keeps them until the program ends. The returned
// reference stays valid when another size is added, because each StageFrames has its own heap
// allocation.
const StageFrames& frames(int16_t w, int16_t h) {
    static std::map<int32_t, std::unique_ptr<StageFrames>> made;
    // The shift binds before the OR, so the width fills the upper 16 bits and the height the
    // lower: 640x480 gives 41943040 + 480 = 41943520.
    auto& slot = made[int32_t{w} << 16 | h];
    if (!slot) slot = std::make_unique<StageFrames>(make_frames(w, h));
    return *slot;
}

// Runs `stage` on `work`, given back its input `before` outside the timed region.
template <typename T, typename Stage>
void run_in_place(benchmark::State& state, const std::vector<T>& before, Stage stage) {
    // Allocated once and refilled for each pass, so the stage meets the same memory every time and
    // no allocation is timed.
    std::vector<T> work = before;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), before.data(), before.size() * sizeof(T));
        state.ResumeTiming();
        stage(std::span<T>{work});
        benchmark::ClobberMemory();
    }
}

using StageBench = std::function<void(benchmark::State&, const StageFrames&)>;

// Pairs each stage with a function that picks the StageFrames buffer the stage starts from. The
// list is built on the first call, which `registered` makes during static initialisation.
const std::vector<std::pair<const char*, StageBench>>& stage_benches() {
    static const std::vector<std::pair<const char*, StageBench>> benches = {
        {"fix_defects",
         [](benchmark::State& s, const StageFrames& f) {
             run_in_place(s, f.raw, [&](std::span<uint8_t> b) { vga_fix_defects(b, f.w, f.h, kDefectThreshold); });
         }},
        {"load_raw",
         [](benchmark::State& s, const StageFrames& f) {
             // The stage reads f.fixed and writes elsewhere, so one output buffer made before the
             // loop is enough and the timer never has to pause.
             std::vector<uint16_t> wcd(f.n);
             for (auto _ : s) {
                 vga_load_raw(f.fixed, f.w, f.h, wcd);
                 benchmark::ClobberMemory();
             }
         }},
        {"expand_raw",
         [](benchmark::State& s, const StageFrames& f) {
             run_in_place(s, f.loaded, [&](std::span<uint16_t> b) { vga_expand_raw(b, f.w, f.h); });
         }},
        {"white_balance",
         [](benchmark::State& s, const StageFrames& f) {
             run_in_place(s, f.expanded, [&](std::span<uint16_t> b) { vga_white_balance(b, f.w, f.h); });
         }},
        {"demosaic",
         [](benchmark::State& s, const StageFrames& f) {
             std::vector<uint16_t> ycc(3 * f.n);
             for (auto _ : s) {
                 vga_demosaic(f.balanced, f.w, f.h, ycc);
                 benchmark::ClobberMemory();
             }
         }},
        {"haze",
         [](benchmark::State& s, const StageFrames& f) {
             run_in_place(s, f.demosaiced, [&](std::span<uint16_t> b) { vga_haze(b, f.w, f.h); });
         }},
        {"gamma_correct",
         [](benchmark::State& s, const StageFrames& f) {
             run_in_place(s, f.dehazed, [&](std::span<uint16_t> b) { vga_gamma_correct(b, f.w, f.h, kGamma); });
         }},
        {"sharpen_luma",
         [](benchmark::State& s, const StageFrames& f) {
             run_in_place(s, f.gamma, [&](std::span<uint16_t> b) { vga_sharpen_luma(b, f.w, f.h); });
         }},
        {"init_dct",
         [](benchmark::State& s, const StageFrames&) {
             // The frame is not used, so the runs registered for the two sizes do the same work.
             for (auto _ : s) {
                 vga_init_dct();
                 benchmark::ClobberMemory();
             }
         }},
        {"shrink_chroma",  // one plane; the pipeline runs it for Cb and for Cr
         [](benchmark::State& s, const StageFrames& f) {
             // Samples n to 2n - 1 are the Cb plane. In f.sharpened it is still at full size,
             // since make_frames replaces the chroma only in f.ycc.
             const auto cb = std::span<const uint16_t>{f.sharpened}.subspan(f.n, f.n);
             std::vector<uint16_t> scratch(f.n);
             for (auto _ : s) {
                 vga_shrink_chroma(cb, f.w, f.h, scratch);
                 benchmark::ClobberMemory();
             }
         }},
        {"smooth_chroma",  // one plane
         [](benchmark::State& s, const StageFrames& f) {
             // Called before the loop so that its cost stays out of the smoothing time; init_dct
             // measures it separately.
             vga_init_dct();
             const auto hw = static_cast<int16_t>(f.w / 2), hh = static_cast<int16_t>(f.h / 2);
             // f.half has n samples, of which the half-size plane needs hw * hh: 76800 of 307200
             // at 640x480. The whole buffer is restored, but outside the timed region.
             run_in_place(s, f.half, [&](std::span<uint16_t> b) { vga_smooth_chroma(b, hw, hh); });
         }},
        {"expand_chroma",  // one plane
         [](benchmark::State& s, const StageFrames& f) {
             const auto hw = static_cast<int16_t>(f.w / 2), hh = static_cast<int16_t>(f.h / 2);
             std::vector<uint16_t> plane(f.n);
             for (auto _ : s) {
                 // Writes to a local plane rather than to f.ycc, because the frames are shared by
                 // the benchmarks and stay const.
                 vga_expand_chroma(f.smoothed, hw, hh, plane);
                 benchmark::ClobberMemory();
             }
         }},
        {"ycc_to_dib",
         [](benchmark::State& s, const StageFrames& f) {
             // The copy brings the filled header with it and leaves the shared frame untouched.
             // Later passes write over the pixels of earlier ones.
             std::vector<uint8_t> dib = f.dib;
             for (auto _ : s) {
                 vga_ycc_to_dib(f.ycc, f.w, f.h, dib);
                 benchmark::ClobberMemory();
             }
         }},
    };
    return benches;
}

// The value itself carries nothing; its initialiser registers the benchmarks before main runs.
// Thirteen stages at two sizes give 26 entries, with labels such as "vga/haze/640x480".
const bool registered = [] {
    for (const auto& [name, bench] : stage_benches()) {
        for (const auto& [w, h] : {std::pair<int16_t, int16_t>{640, 480}, {320, 240}}) {
            const std::string label = std::string("vga/") + name + "/" + std::to_string(w) + "x" + std::to_string(h);
            const StageBench run = bench;
            // The lambda runs after this loop has ended, so it holds its own copies of the
            // function and the size. frames() is called inside it, so a frame is built only when a
            // benchmark needs it, not at registration.
            benchmark::RegisterBenchmark(label.c_str(), [run, w, h](benchmark::State& s) { run(s, frames(w, h)); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    return true;
}();

}  // namespace
