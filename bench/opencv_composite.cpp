// The comparison side: what a user would write with OpenCV instead, held to one
// thread, on the same frames. A composite of the pipeline's kinds of stages
// (16-bit where OpenCV offers it, BMP encoding included) and the library job's
// resize + filter2D + resize. Buffers are kept across iterations.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench/opponent.h"
#include "bench/scene.h"

namespace {

constexpr double kGamma = 170.0;
constexpr double kLevelsClip = 0.005;  // share of pixels cut off at each end
constexpr double kSharpenAmount = 0.5;

// The gamma curve depends only on the constant, so a user builds it once.
const std::array<uint16_t, 65536>& gamma_table() {
    static const std::array<uint16_t, 65536> table = [] {
        std::array<uint16_t, 65536> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            const double v = std::pow(static_cast<double>(i) / 65535.0, 100.0 / kGamma) * 65535.0;
            t[i] = static_cast<uint16_t>(std::min(v, 65535.0));
        }
        return t;
    }();
    return table;
}

struct Composite {
    cv::Mat mosaic16, bgr16, ycc16, luma8, hist, blurred, ycc8, bgr8;
    std::vector<cv::Mat> planes = std::vector<cv::Mat>(3);
    std::array<cv::Mat, 2> half, smooth;
    std::vector<uint8_t> bmp;
};

// Black and white points cutting off kLevelsClip of the pixels at each end, from a
// 256-bin histogram of the luma's upper bytes (OpenCV's fastest histogram path).
std::pair<double, double> levels(Composite& c, const cv::Mat& luma) {
    constexpr int kBins = 256;
    const int channels[] = {0};
    const int bins[] = {kBins};
    const float range[] = {0.0f, 256.0f};
    const float* ranges[] = {range};
    luma.convertTo(c.luma8, CV_8U, 1.0 / 256.0);
    cv::calcHist(&c.luma8, 1, channels, cv::Mat(), c.hist, 1, bins, ranges);
    const double clip = kLevelsClip * static_cast<double>(luma.total());
    int lo = 0, hi = kBins - 1;
    for (double sum = 0.0; lo < kBins - 1 && (sum += c.hist.at<float>(lo)) <= clip;) ++lo;
    for (double sum = 0.0; hi > lo && (sum += c.hist.at<float>(hi)) <= clip;) --hi;
    return {lo * 256.0, (hi + 1) * 256.0 - 1.0};
}

// Each step is the fastest OpenCV call measured for it on this frame: per-plane
// chroma work rather than two-channel images (several times faster for INTER_AREA),
// the grey-world gains applied to the mosaic's red/green and green/blue site pairs
// while widening, pyrUp for the Gaussian doubling, the last colour conversion in 8 bits.
void develop(Composite& c, const cv::Mat& mosaic) {
    const int w = mosaic.cols, h = mosaic.rows;
    // Every second row, read as pairs of sites: red and green, then green and blue.
    c.mosaic16.create(h, w, CV_16UC1);
    const cv::Mat red_rows(h / 2, w / 2, CV_8UC2, mosaic.data, 2 * mosaic.step);
    const cv::Mat blue_rows(h / 2, w / 2, CV_8UC2, mosaic.data + mosaic.step, 2 * mosaic.step);
    cv::Mat red_rows16(h / 2, w / 2, CV_16UC2, c.mosaic16.data, 2 * c.mosaic16.step);
    cv::Mat blue_rows16(h / 2, w / 2, CV_16UC2, c.mosaic16.ptr(1), 2 * c.mosaic16.step);

    // Grey world: red and blue scaled so their means meet the green mean, while
    // the 8-bit codes are widened to 16 bits.
    const cv::Scalar rg = cv::mean(red_rows), gb = cv::mean(blue_rows);
    const double green = (rg[1] + gb[0]) / 2.0;
    cv::multiply(red_rows, cv::Scalar(256.0 * green / std::max(rg[0], 1.0), 256.0), red_rows16, 1.0, CV_16U);
    cv::multiply(blue_rows, cv::Scalar(256.0, 256.0 * green / std::max(gb[1], 1.0)), blue_rows16, 1.0, CV_16U);

    // Bilinear demosaic at 16 bits (red at the top-left site), then Y/Cr/Cb planes.
    cv::cvtColor(c.mosaic16, c.bgr16, cv::COLOR_BayerBG2BGR);
    cv::cvtColor(c.bgr16, c.ycc16, cv::COLOR_BGR2YCrCb);
    cv::split(c.ycc16, c.planes);
    cv::Mat& luma = c.planes[0];

    // Levels stretch of the luma, then the gamma table.
    const auto [black, white] = levels(c, luma);
    const double scale = 65535.0 / std::max(white - black, 1.0);
    luma.convertTo(luma, CV_16U, scale, -black * scale);
    const std::array<uint16_t, 65536>& table = gamma_table();
    for (int y = 0; y < h; ++y) {
        uint16_t* row = luma.ptr<uint16_t>(y);
        for (int x = 0; x < w; ++x) row[x] = table[row[x]];
    }

    // 3x3 unsharp mask on the luma.
    cv::GaussianBlur(luma, c.blurred, cv::Size(3, 3), 0.0);
    cv::addWeighted(luma, 1.0 + kSharpenAmount, c.blurred, -kSharpenAmount, 0.0, luma);

    // Chroma halved by area, Gaussian-smoothed and doubled again.
    for (size_t i = 0; i < 2; ++i) {
        cv::Mat& plane = c.planes[i + 1];
        cv::resize(plane, c.half[i], cv::Size(w / 2, h / 2), 0, 0, cv::INTER_AREA);
        cv::GaussianBlur(c.half[i], c.smooth[i], cv::Size(3, 3), 0.0);
        cv::pyrUp(c.smooth[i], plane, plane.size());
    }

    cv::merge(c.planes, c.ycc16);
    c.ycc16.convertTo(c.ycc8, CV_8U, 1.0 / 256.0);
    cv::cvtColor(c.ycc8, c.bgr8, cv::COLOR_YCrCb2BGR);
    cv::imencode(".bmp", c.bgr8, c.bmp);
}

void composite(benchmark::State& state, int w, int h) {
    std::vector<uint8_t> frame = bench::scene_mosaic(w, h);
    const cv::Mat mosaic(h, w, CV_8UC1, frame.data());
    Composite c;
    develop(c, mosaic);     // allocates the kept buffers and builds the gamma table
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        develop(c, mosaic);
        benchmark::DoNotOptimize(c.bmp.data());
    }
    state.counters["bmp_bytes"] = static_cast<double>(c.bmp.size());
}

// The library job's picture work: the DIB's bottom-up rows wrapped as they are,
// so the crop {4, 8, 511, 239} from the top is rows 6..237 from the bottom. The
// job's own kernels; bilinear scaling, then INTER_AREA into the frame (the fit is
// an area-coverage stretch, and INTER_AREA is also the faster call here).
void library(benchmark::State& state, int half) {
    std::vector<uint8_t> dib = bench::scene_dib(512, 246);
    const cv::Mat picture(246, 512, CV_8UC3, dib.data() + 40);
    const cv::Mat crop = picture(cv::Rect(4, 246 - 1 - 239, 508, 232));
    const cv::Size target = half == 0 ? cv::Size(508, 365) : cv::Size(254, 182);
    const cv::Size frame_size = half == 0 ? cv::Size(640, 480) : cv::Size(320, 240);
    const float centre = half == 0 ? 12.0f : 14.0f, divisor = half == 0 ? 4.0f : 6.0f;
    cv::Mat kernel(3, 3, CV_32F, cv::Scalar(-1.0f / divisor));
    kernel.at<float>(1, 1) = centre / divisor;
    std::vector<uint8_t> out(40 + 640 * 480 * 3);
    cv::Mat frame(frame_size, CV_8UC3, out.data() + 40);
    cv::Mat scaled, sharpened;
    const auto work = [&] {
        cv::resize(crop, scaled, target, 0, 0, cv::INTER_LINEAR);
        cv::filter2D(scaled, sharpened, -1, kernel);
        cv::resize(sharpened, frame, frame_size, 0, 0, cv::INTER_AREA);
    };
    work();                 // allocates the kept buffers
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        work();
        benchmark::DoNotOptimize(out.data());
    }
}

const bool registered = [] {
    for (const auto& [w, h] : {std::pair<int, int>{640, 480}, {320, 240}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        benchmark::RegisterBenchmark(("opencv/composite/" + size).c_str(), composite, w, h)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime();
        benchmark::RegisterBenchmark(("opencv/library/" + size).c_str(), library, w == 640 ? 0 : 1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime();
    }
    return true;
}();

}  // namespace

namespace bench {

std::string opponent_setup() {
    cv::setNumThreads(1);
    // The build's parallel framework, as its build information names it.
    std::string framework = "unknown";
    const std::string& info = cv::getBuildInformation();
    const size_t at = info.find("Parallel framework:");
    if (at != std::string::npos) {
        const size_t from = info.find_first_not_of(' ', at + 19);
        framework = info.substr(from, info.find('\n', from) - from);
    }
    return "OpenCV " CV_VERSION " (parallel framework " + framework + ", threads " +
           std::to_string(cv::getNumThreads()) + ", IPP " + (cv::ipp::useIPP() ? "on" : "off") + ", optimised code " +
           (cv::useOptimized() ? "on" : "off") + ")";
}

}  // namespace bench
