// Each VGA stage of the WebAssembly build on a frame file, called in the
// pipeline's order as the pipeline calls it, then the whole develop_vga:
// prints the median milliseconds of each over many frames. Built on request
// in the web build (target web_stages_bench) and run under Node; the same
// source builds natively for the side-by-side figures. Named apart from the
// *_bench.cpp files zuva_bench gathers: it has a main of its own.
// usage: node web_stages_bench.cjs FRAME.raw (a 640x480 mosaic) [FRAMES]

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "api/dib_picture.h"
#include "geometry/dib.h"
#include "vga/demosaic.h"
#include "vga/expand_chroma.h"
#include "vga/fix_defects.h"
#include "vga/gamma_correct.h"
#include "vga/haze.h"
#include "vga/pipeline.h"
#include "vga/sharpen_luma.h"
#include "vga/shrink_chroma.h"
#include "vga/smooth_chroma.h"
#include "vga/white_balance.h"
#include "vga/ycc_to_dib.h"
#include "zuvaimg/zuvaimg.h"

namespace {

constexpr int16_t kWidth = 640;
constexpr int16_t kHeight = 480;
constexpr size_t kPixels = size_t{640} * 480;
constexpr int16_t kGamma = 170;

constexpr std::array kStages = {"fix_defects",   "load_expand_sum", "white_balance", "demosaic",
                                "haze_measure",  "gamma_correct",   "sharpen_luma",  "shrink_chroma",
                                "smooth_chroma", "expand_chroma",   "ycc_to_dib",    "picture_from_dib"};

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

    std::vector<uint8_t> raw(kPixels);
    std::vector<uint16_t> wcd(kPixels), ycc(3 * kPixels), scratch(kPixels), cr_half(kPixels);
    std::vector<uint8_t> dib(kDibHeaderBytes + size_t{dib_stride(kWidth, 24)} * kHeight);
    BitmapInfoHeader header;
    header.biWidth = kWidth;
    header.biHeight = kHeight;
    header.biSizeImage = uint32_t{dib_stride(kWidth, 24)} * kHeight;
    write_dib_header(dib, header);
    const std::span<uint16_t> planes{ycc};
    const auto cb = planes.subspan(kPixels, kPixels);
    const auto cr = planes.subspan(2 * kPixels, kPixels);
    constexpr auto kHalfWidth = static_cast<int16_t>(kWidth / 2);
    constexpr auto kHalfHeight = static_cast<int16_t>(kHeight / 2);
    vga_init_dct();

    std::array<std::vector<double>, kStages.size()> times;
    std::vector<double> whole;
    for (int f = 0; f < frames; ++f) {
        raw = frame;
        size_t stage = 0;
        Clock::time_point at = Clock::now();
        const auto lap = [&] {
            const Clock::time_point now = Clock::now();
            times[stage++].push_back(milliseconds(at, now));
            at = now;
        };
        vga_fix_defects(raw, kWidth, kHeight, kVgaDefectThreshold);
        lap();
        const MosaicSiteSums sums = vga_load_expand_and_sum_raw(raw, kWidth, kHeight, wcd);
        lap();
        vga_white_balance_from_codes(raw, kWidth, kHeight, sums, wcd);
        lap();
        vga_demosaic(wcd, kWidth, kHeight, ycc);
        lap();
        const HazeStretch stretch = vga_haze_measure(ycc, kWidth, kHeight);
        lap();
        vga_gamma_correct_after_haze(ycc, kWidth, kHeight, kGamma, stretch);
        lap();
        vga_sharpen_luma(ycc, kWidth, kHeight);
        lap();
        // Both planes, as the pipeline runs each chroma stage twice.
        vga_shrink_chroma(cb, kWidth, kHeight, scratch);
        vga_shrink_chroma(cr, kWidth, kHeight, cr_half);
        lap();
        vga_smooth_chroma(scratch, kHalfWidth, kHalfHeight);
        vga_smooth_chroma(cr_half, kHalfWidth, kHalfHeight);
        lap();
        vga_expand_chroma(scratch, kHalfWidth, kHalfHeight, cb);
        vga_expand_chroma(cr_half, kHalfWidth, kHalfHeight, cr);
        lap();
        vga_ycc_to_dib(ycc, kWidth, kHeight, dib);
        lap();
        const zuvaimg::Picture picture = zuva_api::picture_from_dib(dib);
        lap();
        const zuvaimg::Result developed = zuvaimg::develop_vga(frame, kWidth, kHeight);
        whole.push_back(milliseconds(at, Clock::now()));
        if (!developed || developed->rgb != picture.rgb) {
            std::fputs("web_stages_bench: the stages did not give develop_vga's picture\n", stderr);
            return 1;
        }
    }
    double sum = 0;
    for (size_t s = 0; s < kStages.size(); ++s) {
        const double m = median(times[s]);
        sum += m;
        std::printf("%-18s %7.3f ms\n", kStages[s], m);
    }
    std::printf("%-18s %7.3f ms\n%-18s %7.3f ms\n", "sum of the stages", sum, "develop_vga", median(whole));
    return 0;
}
