// The passes of the schedule and their table. The library's run takes every
// pass; an old caller's host may leave out a stage whose memory it refused,
// which the passes of the stages that can be left out look at.

#include "vga/schedule.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "geometry/dib.h"
#include "vga/demosaic.h"
#include "vga/expand_chroma.h"
#include "vga/expand_raw.h"
#include "vga/fix_defects.h"
#include "vga/gamma_correct.h"
#include "vga/kernels.h"
#include "vga/sharpen_luma.h"
#include "vga/shrink_chroma.h"
#include "vga/smooth_chroma.h"
#include "vga/ycc_to_dib.h"

namespace {

// Carries a frame from 8-bit codes to a finished picture through passes that share a VgaRun and
// the buffers of its plan. The codes are corrected in place, expanded into wcd while their sums
// are taken, balanced with gains from those sums, and turned into the three planes of ycc. Luma is
// then measured, mapped and sharpened, and each chroma plane goes through the single half-size
// buffer before the rows are written to the dib. The order matters, because passes hand results on
// through sums, gains, stretch and that shared buffer.
constexpr uint32_t kLevels = 65536;

}  // namespace

// Sums are kept by position in the 2x2 cell: site 0 and 1 are the even and odd columns of even
// rows, site 2 and 3 those of odd rows. Spans that are too short return before wcd is written.
MosaicSiteSums vga_pass_expand_and_sum_with(const VgaKernels& kernels, std::span<const uint8_t> raw, int16_t width,
                                            int16_t height, std::span<uint16_t> wcd) {
    MosaicSiteSums sums;
    if (width <= 0 || height <= 0) return sums;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    if (raw.size() < w * h || wcd.size() < w * h) return sums;
    const uint8_t* const in = raw.data();
    uint16_t* const out = wcd.data();
    // A height of 5 gives 4 paired rows, and row 4 goes through the unpaired branch, so each site
    // is summed over the same number of rows.
    const size_t paired_rows = h - h % 2;
    for (size_t y = 0; y < paired_rows; y += 2) {
        kernels.expand_row_summed(in + y * w, out + y * w, w, sums.site[0], sums.site[1]);
        kernels.expand_row_summed(in + (y + 1) * w, out + (y + 1) * w, w, sums.site[2], sums.site[3]);
    }
    if (paired_rows < h) {
        uint64_t unpaired[2] = {};  // a last odd row is expanded but not summed
        kernels.expand_row_summed(in + paired_rows * w, out + paired_rows * w, w, unpaired[0], unpaired[1]);
    }
    return sums;
}

MosaicSiteSums vga_pass_expand_and_sum(std::span<const uint8_t> raw, int16_t width, int16_t height,
                                       std::span<uint16_t> wcd) {
    return vga_pass_expand_and_sum_with(vga_kernels(), raw, width, height, wcd);
}

// Reads the 8-bit codes again, not the samples in wcd, because the gain tables are indexed by
// code. Only the even columns of even rows and the odd columns of odd rows are rewritten; the
// other two sites keep what expansion stored, so this must run after it.
void vga_pass_balance_codes_with(const VgaKernels& kernels, std::span<const uint8_t> raw, int16_t width, int16_t height,
                                 const CodeGains& gains, std::span<uint16_t> wcd) {
    if (width <= 0 || height <= 0) return;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    if (raw.size() < w * h || wcd.size() < w * h) return;
    const uint8_t* const in = raw.data();
    uint16_t* const out = wcd.data();
    const size_t pairs_down = h / 2;
    const size_t pairs_across = w / 2;
    for (size_t p = 0; p < pairs_down; ++p) {
        const size_t top = 2 * p * w;
        kernels.balance_sites(in + top, out + top, pairs_across, gains.red.data());
        const size_t bottom = top + w;
        // The kernel writes even offsets only, so starting one element in lands on odd columns.
        // With w = 4, row 1 starts at 4, the call starts at 5, and sites 5 and 7 are written.
        kernels.balance_sites(in + bottom + 1, out + bottom + 1, pairs_across, gains.blue.data());
    }
}

void vga_pass_balance_codes(std::span<const uint8_t> raw, int16_t width, int16_t height, const CodeGains& gains,
                            std::span<uint16_t> wcd) {
    vga_pass_balance_codes_with(vga_kernels(), raw, width, height, gains, wcd);
}

// `map` is scratch space that is filled only when gamma differs from kVgaGamma; the pipeline's own
// gamma leaves it untouched.
void vga_pass_stretch_and_gamma(std::span<uint16_t> ycc, int16_t width, int16_t height, HazeStretch stretch,
                                int16_t gamma, std::span<uint16_t, 65536> map) {
    if (width <= 0 || height <= 0) return;
    // The product fits int32_t even for the largest int16_t sides: 32767 x 32767 is 1073676289. It
    // counts one plane, and the luma comes first in ycc, so the block loop below never reaches
    // chroma.
    const auto n = static_cast<uint32_t>(int32_t{width} * int32_t{height});
    if (ycc.size() < n) return;
    if (gamma != kVgaGamma) {
        build_gamma_table_fast(map, gamma);
        vga_haze_apply_then_map(ycc, width, height, stretch, map);
        return;
    }
    // The pipeline's gamma: its table is already built, so a block of the luma
    // is stretched in vector steps and then looked up while it is in cache,
    // cheaper than composing the two into the map first.
    const VgaKernels& kernels = vga_kernels();
    const uint16_t* const gamma_table = pipeline_gamma_table().data();
    constexpr uint32_t kBlock = 4096;
    for (uint32_t first = 0; first < n; first += kBlock) {
        // The last block may be short: 10000 samples run as 4096, 4096 and 1808.
        const auto block = ycc.subspan(first, std::min(kBlock, n - first));
        // A zero divisor means no stretch, but the gamma lookup still runs. The null table makes
        // the kernel stretch only, leaving the lookup to map_samples.
        if (stretch.divisor != 0) kernels.haze_stretch(block, stretch, nullptr);
        kernels.map_samples(block, gamma_table);
    }
}

namespace {

// The array is indexed by the stage's place in VgaStage, so the enum's order and kVgaProgressSteps
// must stay in step.
bool left_out(const VgaRun& run, VgaStage stage) { return run.left_out[size_t(stage)]; }

size_t pixels(const VgaPlan& p) { return size_t(p.width) * size_t(p.height); }
int16_t half(int16_t side) { return static_cast<int16_t>(side / 2); }

// The plane of ycc a chroma pass works on: 1 for Cb, 2 for Cr.
std::span<uint16_t> plane(const VgaPlan& p, size_t index) { return p.ycc.subspan(index * pixels(p), pixels(p)); }

// Must come before both passes that read raw, expand_and_sum and balance_codes, so that they see
// the same corrected codes.
void fix_defects(VgaRun& r) { vga_fix_defects(r.raw, r.plan.width, r.plan.height, kVgaDefectThreshold); }

void expand_and_sum(VgaRun& r) { r.sums = vga_pass_expand_and_sum(r.raw, r.plan.width, r.plan.height, r.plan.wcd); }

void balance_codes(VgaRun& r) {
    // Leaving this out keeps the expanded samples in wcd as they are, and the plan's gains are not
    // updated.
    if (left_out(r, VgaStage::white_balance)) return;
    vga_code_gains(r.sums, r.plan.gains);
    vga_pass_balance_codes(r.raw, r.plan.width, r.plan.height, r.plan.gains, r.plan.wcd);
}

void demosaic(VgaRun& r) { vga_demosaic(r.plan.wcd, r.plan.width, r.plan.height, r.plan.ycc); }

// Only measures: the luma is changed later, by stretch_and_gamma, using the stretch stored here.
// When the stage is left out, r.stretch keeps the initial value VgaRun gave it.
void measure_haze(VgaRun& r) {
    if (left_out(r, VgaStage::haze)) return;
    r.stretch = vga_haze_measure(r.plan.ycc, r.plan.width, r.plan.height,
                                 std::span<uint32_t, kLevels>(r.plan.histogram.data(), kLevels));
}

void stretch_and_gamma(VgaRun& r) {
    if (left_out(r, VgaStage::gamma)) {
        // The measured stretch has not been applied yet, so it still has to be when gamma is left
        // out.
        vga_haze_apply(r.plan.ycc, r.plan.width, r.plan.height, r.stretch);
        return;
    }
    vga_pass_stretch_and_gamma(r.plan.ycc, r.plan.width, r.plan.height, r.stretch, kVgaGamma,
                               std::span<uint16_t, kLevels>(r.plan.luma_map.data(), kLevels));
}

void sharpen(VgaRun& r) {
    if (left_out(r, VgaStage::sharpen_luma)) return;
    vga_sharpen_luma(r.plan.ycc, r.plan.width, r.plan.height, r.plan.sharpen_ring);
}

template <size_t Plane>
void shrink(VgaRun& r) {
    vga_shrink_chroma(plane(r.plan, Plane), r.plan.width, r.plan.height, r.plan.chroma);
}
// Works in place on whichever plane was shrunk last, which is why the same function serves both Cb
// and Cr.
void smooth(VgaRun& r) { vga_smooth_chroma(r.plan.chroma, half(r.plan.width), half(r.plan.height)); }
// Writes the smoothed half-size plane back over the full-size one it came from. This has to finish
// before the next shrink reuses plan.chroma.
template <size_t Plane>
void expand(VgaRun& r) {
    vga_expand_chroma(r.plan.chroma, half(r.plan.width), half(r.plan.height), plane(r.plan, Plane));
}

// The header, then the rows with each row's padding written too, as a kept
// plan's dib holds the last frame's bytes.
void to_dib(VgaRun& r) {
    const VgaPlan& p = r.plan;
    const uint32_t stride = dib_stride(p.width, 24);
    BitmapInfoHeader header;
    header.biWidth = p.width;
    // A positive height marks a bottom-up bitmap, matching the row order of the plan's dib.
    header.biHeight = p.height;
    header.biSizeImage = stride * static_cast<uint32_t>(p.height);
    write_dib_header(p.dib, header);
    const size_t row_bytes = 3 * size_t(p.width);
    // A width of 2 gives 6 bytes of pixels in an 8-byte stride, so 2 bytes are cleared per row. A
    // width of 4 fills its 12-byte stride and the loop never starts.
    for (size_t y = 0; row_bytes < stride && y < size_t(p.height); ++y) {
        const auto padding = p.dib.subspan(kDibHeaderBytes + y * stride + row_bytes, stride - row_bytes);
        std::fill(padding.begin(), padding.end(), uint8_t{0});
    }
    vga_ycc_to_dib(p.ycc, p.width, p.height, p.dib);
}

// vga_develop runs these entries in order and reports every step from first to last, so the ranges
// must cover the stages once each, in enum order. Here 14 passes report 15 steps, as
// expand_and_sum finishes two.
constexpr std::array kSchedule = {
    VgaPass{"fix_defects", VgaStage::fix_defects, VgaStage::fix_defects, fix_defects},
    VgaPass{"expand_and_sum", VgaStage::load_raw, VgaStage::expand_raw, expand_and_sum},
    VgaPass{"balance_codes", VgaStage::white_balance, VgaStage::white_balance, balance_codes},
    VgaPass{"demosaic", VgaStage::demosaic, VgaStage::demosaic, demosaic},
    VgaPass{"measure_haze", VgaStage::haze, VgaStage::haze, measure_haze},
    VgaPass{"stretch_and_gamma", VgaStage::gamma, VgaStage::gamma, stretch_and_gamma},
    VgaPass{"sharpen_luma", VgaStage::sharpen_luma, VgaStage::sharpen_luma, sharpen},
    VgaPass{"shrink_chroma_cb", VgaStage::shrink_cb, VgaStage::shrink_cb, shrink<1>},
    VgaPass{"smooth_chroma_cb", VgaStage::smooth_cb, VgaStage::smooth_cb, smooth},
    VgaPass{"expand_chroma_cb", VgaStage::expand_cb, VgaStage::expand_cb, expand<1>},
    VgaPass{"shrink_chroma_cr", VgaStage::shrink_cr, VgaStage::shrink_cr, shrink<2>},
    VgaPass{"smooth_chroma_cr", VgaStage::smooth_cr, VgaStage::smooth_cr, smooth},
    VgaPass{"expand_chroma_cr", VgaStage::expand_cr, VgaStage::expand_cr, expand<2>},
    VgaPass{"ycc_to_dib", VgaStage::to_dib, VgaStage::to_dib, to_dib},
};

}  // namespace

std::span<const VgaPass> vga_schedule() { return kSchedule; }
