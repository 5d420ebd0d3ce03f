// Each pass of the VGA pipeline's schedule in the WebAssembly build on a frame
// file, run in order on a kept plan as the pipeline runs them, then what the
// module adds around a develop (the picture taken from the DIB, its BMP and
// PNG files), then the whole develop_vga: prints the median milliseconds of
// each over many frames. Built on request in the web build (target
// web_stages_bench) and run under Node; the same source builds natively for
// the side-by-side figures. Named apart from the *_bench.cpp files zuva_bench
// gathers: it has a main of its own.
// usage: node web_stages_bench.cjs FRAME.raw (a 640x480 mosaic) [FRAMES]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/dib_picture.h"
#include "vga/plan.h"
#include "vga/schedule.h"
#include "zuvaimg/zuvaimg.h"

namespace {

constexpr int16_t kWidth = 640;
constexpr int16_t kHeight = 480;
constexpr size_t kPixels = size_t{640} * 480;

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: web_stages_bench FRAME.raw [FRAMES]\n", stderr);
        return 2;
    }
    std::vector<uint8_t> frame(kPixels);
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr || std::fread(frame.data(), 1, kPixels, file) != kPixels) {
        std::fputs("web_stages_bench: cannot read a 640x480 frame\n", stderr);
        return 1;
    }
    std::fclose(file);
    const int frames = argc > 2 ? std::atoi(argv[2]) : 200;

    const auto passes = vga_schedule();
    std::vector<std::string> names;
    for (const VgaPass& pass : passes) names.emplace_back(pass.name);
    for (const char* extra : {"picture_from_dib", "encode_bmp", "encode_png"}) names.emplace_back(extra);
    std::vector<std::vector<double>> times(names.size());
    std::vector<double> whole;
    std::unique_ptr<OwnedVgaPlan> kept;
    for (int f = 0; f < frames; ++f) {
        OwnedVgaPlan* const owned = vga_keep_plan(kept, kWidth, kHeight);
        if (owned == nullptr) return 1;
        std::copy(frame.begin(), frame.end(), owned->mosaic.begin());
        VgaRun run{owned->plan, owned->mosaic};
        size_t stage = 0;
        Clock::time_point at = Clock::now();
        const auto lap = [&] {
            const Clock::time_point now = Clock::now();
            times[stage++].push_back(milliseconds(at, now));
            at = now;
        };
        for (const VgaPass& pass : passes) {
            pass.run(run);
            lap();
        }
        const zuvaimg::Picture picture = zuva_api::picture_from_dib(owned->plan.dib);
        lap();
        const std::vector<uint8_t> bmp = zuvaimg::encode_bmp(picture);
        lap();
        const std::vector<uint8_t> png = zuvaimg::encode_png(picture);
        lap();
        const zuvaimg::Result developed = zuvaimg::develop_vga(frame, kWidth, kHeight);
        whole.push_back(milliseconds(at, Clock::now()));
        if (!developed || developed->rgb != picture.rgb || bmp.empty() || png.empty()) {
            std::fputs("web_stages_bench: the passes did not give develop_vga's picture\n", stderr);
            return 1;
        }
    }
    double sum = 0;
    for (size_t s = 0; s < names.size(); ++s) {
        const double m = median(times[s]);
        if (s < passes.size()) sum += m;
        std::printf("%-18s %7.3f ms\n", names[s].c_str(), m);
        if (s + 1 == passes.size()) std::printf("%-18s %7.3f ms\n", "sum of the passes", sum);
    }
    std::printf("%-18s %7.3f ms\n", "develop_vga", median(whole));
    return 0;
}
