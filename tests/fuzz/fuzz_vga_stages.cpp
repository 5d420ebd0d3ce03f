// Differential fuzzing of the VGA colour stages: every stage's public function,
// which runs the fastest kernel this CPU has, against its readable twin on copies
// of the same planes, one stage at a time or all of them in pipeline order.
// Kernels the public functions do not reach on this CPU are run directly as well.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/input_reader.h"
#include "geometry/dib.h"
#include "host/fault_seam.h"
#include "vga/demosaic.h"
#include "vga/expand_chroma.h"
#include "vga/expand_raw.h"
#include "vga/fix_defects.h"
#include "vga/fix_defects_kernel.h"
#include "vga/gamma_correct.h"
#include "vga/haze.h"
#include "vga/kernels.h"
#include "vga/load_raw.h"
#include "vga/schedule.h"
#include "vga/sharpen_luma.h"
#include "vga/shrink_chroma.h"
#include "vga/smooth_chroma.h"
#include "vga/white_balance.h"
#include "vga/ycc_to_dib.h"

namespace {

// The arguments the pipeline passes; most inputs use them, the rest fuzz them.
constexpr int16_t kPipelineThreshold = 24;
constexpr int16_t kPipelineGamma = 170;
// The defect pass's fixed margin for dark sites.
constexpr uint8_t kDarkMargin = 6;

struct Frame {
    int16_t w, h;
    size_t n() const { return static_cast<size_t>(w) * static_cast<size_t>(h); }
    int16_t hw() const { return static_cast<int16_t>(w / 2); }
    int16_t hh() const { return static_cast<int16_t>(h / 2); }
    size_t half_n() const { return n() / 4; }
};

// An accepted frame: mostly up to 96 x 96, sometimes a strip up to 700 x 8 either
// way, now and then a strip as long as the largest side.
Frame read_frame(fuzz::InputReader& in) {
    const uint8_t kind = in.u8();
    if (kind < 200) {
        const auto w = static_cast<int16_t>(2 + 2 * (in.u8() % 48));
        return {w, static_cast<int16_t>(2 + 2 * (in.u8() % 48))};
    }
    const int32_t long_sides = kind < 248 ? 350 : 1364;
    auto a = static_cast<int16_t>(2 + 2 * (in.u16() % long_sides));
    auto b = static_cast<int16_t>(2 + 2 * (in.u8() % 4));
    if ((kind & 1) != 0) std::swap(a, b);
    return {a, b};
}

int16_t read_threshold(fuzz::InputReader& in) {
    const uint8_t kind = in.u8();
    if (kind < 160) return kPipelineThreshold;
    // Around the margins the stage's tests compare with, the ends of the byte
    // range the fast flags hold, and values the readable form alone takes.
    constexpr int16_t kEdges[] = {0, 1, 5, 6, 7, 23, 25, 100, 254, 255, 256, -1, -6, -255, INT16_MIN, INT16_MAX};
    if (kind < 240) return in.pick(kEdges);
    return in.i16();
}

int16_t read_gamma(fuzz::InputReader& in) {
    const uint8_t kind = in.u8();
    if (kind < 128) return kPipelineGamma;
    // Exponents 1 and near it, the steep and the flat ends, and the gammas whose
    // exponent lies outside (0, 1], which take the readable way to the table.
    constexpr int16_t kEdges[] = {100, 99, 101, 1, 2, 17, 50, 169, 171, 200, 1000, INT16_MAX, 0, -1, -100, INT16_MIN};
    if (kind < 224) return in.pick(kEdges);
    return in.i16();
}

// How a plane is filled from the pattern bytes: the bytes themselves, 8-bit
// values widened, blocks of a few levels, a flat plane with spikes, noise around
// a level, or a ramp along both axes. Levels are often 0, the middle or the top.
enum class Fill : uint8_t { raw, widened, levels, spikes, noise, ramp };
constexpr size_t kFills = 6;

struct PlaneFill {
    Fill mode = Fill::raw;
    uint8_t param = 0;
    std::array<uint16_t, 4> level{};
};

template <typename T>
constexpr uint32_t kTop = sizeof(T) == 1 ? 255u : 65535u;

template <typename T>
uint16_t read_level(fuzz::InputReader& in) {
    const uint8_t kind = in.u8();
    if (kind < 64) return 0;
    if (kind < 128) return static_cast<uint16_t>(kTop<T>);
    if (kind < 144) return static_cast<uint16_t>(kTop<T> / 2 + 1);
    return static_cast<uint16_t>(sizeof(T) == 1 ? in.u8() : in.u16());
}

template <typename T>
PlaneFill read_fill(fuzz::InputReader& in) {
    PlaneFill recipe;
    recipe.mode = static_cast<Fill>(in.u8() % kFills);
    recipe.param = in.u8();
    for (uint16_t& v : recipe.level) v = read_level<T>(in);
    return recipe;
}

template <typename T>
void fill_plane(std::span<T> plane, size_t width, const PlaneFill& recipe, std::span<const uint8_t> pattern,
                size_t offset) {
    const size_t size = pattern.size();
    const auto byte = [&](size_t i) -> uint8_t { return size == 0 ? 0 : pattern[(offset + i) % size]; };
    const auto top = static_cast<int32_t>(kTop<T>);
    switch (recipe.mode) {
        case Fill::raw:
            for (size_t i = 0; i < plane.size(); ++i) {
                plane[i] = static_cast<T>(sizeof(T) == 1 ? byte(i) : byte(2 * i) | (byte(2 * i + 1) << 8));
            }
            break;
        case Fill::widened:
            for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<T>(byte(i) * (sizeof(T) == 1 ? 1 : 257));
            break;
        case Fill::levels: {
            // Square blocks of side 1, 2, 4 or 8, each at one of the four levels.
            const size_t shift = recipe.param & 3;
            const size_t blocks_across = ((width - 1) >> shift) + 1;
            for (size_t i = 0; i < plane.size(); ++i) {
                const size_t block = ((i / width) >> shift) * blocks_across + ((i % width) >> shift);
                plane[i] = static_cast<T>(recipe.level[(byte(block / 4) >> (2 * (block % 4))) & 3]);
            }
            break;
        }
        case Fill::spikes: {
            std::fill(plane.begin(), plane.end(), static_cast<T>(recipe.level[0]));
            const size_t count = recipe.param % 16;
            for (size_t k = 0; k < count; ++k) {
                const size_t at = (byte(2 * k) | (size_t{byte(2 * k + 1)} << 8)) % plane.size();
                plane[at] = static_cast<T>(recipe.level[1 + k % 3]);
            }
            break;
        }
        case Fill::noise: {
            const int32_t shift = recipe.param % 8;
            for (size_t i = 0; i < plane.size(); ++i) {
                const int32_t delta =
                    static_cast<int32_t>(static_cast<int8_t>(byte(i))) * (1 << shift) / (sizeof(T) == 1 ? 128 : 1);
                plane[i] = static_cast<T>(std::clamp(int32_t{recipe.level[0]} + delta, 0, top));
            }
            break;
        }
        case Fill::ramp: {
            const uint32_t across = recipe.level[1];
            const uint32_t down = recipe.level[2];
            for (size_t i = 0; i < plane.size(); ++i) {
                const uint32_t v = recipe.level[0] + across * static_cast<uint32_t>(i % width) +
                                   down * static_cast<uint32_t>(i / width);
                plane[i] = static_cast<T>(v & kTop<T>);
            }
            break;
        }
    }
}

// Stops with the first differing element, so the report names the sample.
template <typename T>
void require_same(std::span<const T> got, std::span<const T> want, const char* stage, Frame f) {
    if (got.size() != want.size()) fuzz::fail(stage);
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            std::fprintf(stderr, "%s: %dx%d, element %zu: %u, readable form %u\n", stage, f.w, f.h, i,
                         static_cast<unsigned>(got[i]), static_cast<unsigned>(want[i]));
            fuzz::fail(stage);
        }
    }
}

template <typename T>
void require_same(const std::vector<T>& got, const std::vector<T>& want, const char* stage, Frame f) {
    require_same(std::span<const T>(got), std::span<const T>(want), stage, f);
}

// The two-lane flag kernel, as the stage builds it for CPUs without AVX2.
// One entry of the kernel table at every level from the portable one up that
// changes it, named for what it is and its level.
template <typename Entry>
std::vector<std::pair<std::string, Entry>> level_kernels(const char* what, Entry VgaKernels::*entry) {
    std::vector<std::pair<std::string, Entry>> out;
    for (const KernelLevel level : kernel_levels()) {
        if (level < KernelLevel::portable) continue;
        const Entry kernel = vga_kernels_up_to(level).*entry;
        if (!out.empty() && out.back().second == kernel) continue;
        out.emplace_back(std::string(what) + ", " + kernel_level_name(level), kernel);
    }
    return out;
}

// The defect flags of every row chunk the pass hands to a flag kernel, each
// against the stage's own tests of the site on the frame as it stands.
void check_defect_flags(std::span<uint8_t> raw, Frame f, int16_t threshold) {
    if (threshold < 0 || threshold > 255 || f.w < 6 || f.h < 6) return;
    const auto t = static_cast<uint8_t>(threshold);
    const auto w = static_cast<size_t>(f.w);
    const size_t up = 2 * w;
    const auto u = static_cast<ptrdiff_t>(up);
    constexpr size_t kChunk = 256;
    const auto kernels = level_kernels("defect flags", &VgaKernels::fix_defects_flags);
    std::vector<uint8_t> flags(kChunk);
    for (size_t y = 2; y + 2 < static_cast<size_t>(f.h); ++y) {
        const uint8_t* row = raw.data() + y * w;
        for (size_t first = 2; first < w - 2; first += kChunk) {
            const size_t last = std::min(first + kChunk, w - 2);
            for (const auto& [label, kernel] : kernels) {
                const char* name = label.c_str();
                const size_t done = kernel(row, up, first, last, t, kDarkMargin, flags.data());
                if (done != first && done != last) fuzz::fail("defect flags stopped inside the range");
                for (size_t x = first; x < done; ++x) {
                    const uint8_t* p = row + x;
                    const std::array<uint8_t, 8> ring = {p[-u - 2], p[-u],    p[-u + 2], p[-2],
                                                         p[2],      p[u - 2], p[u],      p[u + 2]};
                    const int32_t hi = *std::max_element(ring.begin(), ring.end());
                    const int32_t lo = *std::min_element(ring.begin(), ring.end());
                    const bool bright = p[0] - t >= hi;
                    const bool dark = p[0] + kDarkMargin <= lo;
                    const uint8_t want = bright ? fix_defects_kernel::kFlagBright
                                         : dark ? fix_defects_kernel::kFlagDark
                                                : 0;
                    if (flags[x - first] != want) {
                        std::fprintf(stderr, "%s: %dx%d, site %zu,%zu, threshold %d: flag %u\n", name, f.w, f.h, x, y,
                                     threshold, flags[x - first]);
                        fuzz::fail(name);
                    }
                }
            }
        }
    }
}

void check_fix_defects(std::vector<uint8_t>& raw, Frame f, int16_t threshold) {
    check_defect_flags(raw, f, threshold);
    std::vector<uint8_t> want = raw;
    vga_fix_defects_reference(want, f.w, f.h, threshold);
    vga_fix_defects(raw, f.w, f.h, threshold);
    require_same(raw, want, "fix_defects", f);
}

void check_load_and_expand(const std::vector<uint8_t>& raw, Frame f, std::vector<uint16_t>& wcd) {
    std::vector<uint16_t> want(f.n(), 0x5A5A);
    vga_load_raw(raw, f.w, f.h, want);
    vga_expand_raw(want, f.w, f.h);
    wcd.assign(f.n(), 0xA5A5);
    vga_load_and_expand_raw(raw, f.w, f.h, wcd);
    require_same(wcd, want, "load_and_expand_raw", f);
}

void check_white_balance(std::vector<uint16_t>& wcd, Frame f) {
    std::vector<uint16_t> want = wcd;
    static WhiteBalanceTables tables;  // kept from one input to the next, as a plan's
    vga_white_balance_reference(want, f.w, f.h, tables);
    vga_white_balance(wcd, f.w, f.h, tables);
    require_same(wcd, want, "white_balance", f);
}

// Expansion with site sums, then balance from the codes, against the balanced
// frame the two stages gave for the same codes.
void check_expand_and_balance(const std::vector<uint8_t>& raw, Frame f, const std::vector<uint16_t>& balanced) {
    std::vector<uint16_t> got(f.n(), 0xA5A5);
    const MosaicSiteSums sums = vga_pass_expand_and_sum(raw, f.w, f.h, got);
    static CodeGains gains;
    vga_code_gains(sums, gains);
    vga_pass_balance_codes(raw, f.w, f.h, gains, got);
    require_same(got, balanced, "expand_sum_and_balance_from_codes", f);
}

// Every plane is written, so the outputs start from different contents.
void check_demosaic(const std::vector<uint16_t>& wcd, Frame f, std::vector<uint16_t>& ycc) {
    std::vector<uint16_t> want(3 * f.n(), 0x5A5A);
    vga_demosaic_reference(wcd, f.w, f.h, want);
    ycc.assign(3 * f.n(), 0xA5A5);
    vga_demosaic(wcd, f.w, f.h, ycc);
    require_same(ycc, want, "demosaic", f);
    std::vector<uint16_t> scalar(3 * f.n(), 0xA5A5);
    vga_demosaic_scalar(wcd, f.w, f.h, scalar);
    require_same(scalar, want, "demosaic_scalar", f);
}

// Kept from one input to the next, as a plan's tables are.
HazeTables& haze_tables() {
    static HazeTables tables;
    return tables;
}

void check_haze(std::span<uint16_t> luma, Frame f) {
    std::vector<uint16_t> want(luma.begin(), luma.end());
    vga_haze_reference(want, f.w, f.h, haze_tables());
    const HazeStretch stretch = vga_haze_measure(luma, f.w, f.h, haze_tables().histogram);
    if (stretch.divisor != 0) {
        std::vector<uint16_t> scalar(luma.begin(), luma.end());
        haze_stretch_scalar(scalar, stretch, nullptr);
        require_same(scalar, want, "haze stretch, scalar", f);
    }
    vga_haze(luma, f.w, f.h, haze_tables());
    require_same(std::span<const uint16_t>(luma), std::span<const uint16_t>(want), "haze", f);
}

using GammaTable = std::array<uint16_t, 65536>;

// The readable table of the pipeline's gamma is kept; other gammas build theirs.
const GammaTable& reference_gamma_table(int16_t gamma, GammaTable& scratch) {
    static const GammaTable pipeline = [] {
        GammaTable t{};
        build_gamma_table_reference(t, kPipelineGamma);
        return t;
    }();
    if (gamma == kPipelineGamma) return pipeline;
    build_gamma_table_reference(scratch, gamma);
    return scratch;
}

void check_gamma_tables(int16_t gamma, Frame f) {
    static GammaTable scratch, built;
    const GammaTable& want = reference_gamma_table(gamma, scratch);
    const std::span<const uint16_t> expected(want);
    if (gamma == kPipelineGamma) {
        require_same(std::span<const uint16_t>(pipeline_gamma_table()), expected, "pipeline gamma table", f);
    }
    build_gamma_table_fast(built, gamma);
    require_same(std::span<const uint16_t>(built), expected, "gamma table", f);
    build_gamma_table_with(built, gamma, vga_kernels_up_to(KernelLevel::portable));
    require_same(std::span<const uint16_t>(built), expected, "gamma table, portable", f);
}

void check_gamma(std::span<uint16_t> luma, Frame f, int16_t gamma) {
    check_gamma_tables(gamma, f);
    std::vector<uint16_t> want(luma.begin(), luma.end());
    static GammaTable table;
    vga_gamma_correct_reference(want, f.w, f.h, gamma, table);
    vga_gamma_correct(luma, f.w, f.h, gamma, table);
    require_same(std::span<const uint16_t>(luma), std::span<const uint16_t>(want), "gamma_correct", f);
}

// The pipeline's way through haze and gamma: the stretch measured, then applied
// with the gamma table in one pass; held to the two readable stages in turn.
void check_haze_then_gamma(std::span<uint16_t> luma, Frame f, int16_t gamma) {
    check_gamma_tables(gamma, f);
    std::vector<uint16_t> want(luma.begin(), luma.end());
    static GammaTable map;
    vga_haze_reference(want, f.w, f.h, haze_tables());
    vga_gamma_correct_reference(want, f.w, f.h, gamma, map);
    const HazeStretch stretch = vga_haze_measure(luma, f.w, f.h, haze_tables().histogram);
    if (stretch.divisor != 0) {
        // The fast table equals the readable one (checked above).
        static GammaTable scratch;
        const GammaTable& table = reference_gamma_table(gamma, scratch);
        std::vector<uint16_t> scalar(luma.begin(), luma.end());
        haze_stretch_scalar(scalar, stretch, table.data());
        require_same(scalar, want, "haze stretch and gamma, scalar", f);
    }
    vga_pass_stretch_and_gamma(luma, f.w, f.h, stretch, gamma, map);
    require_same(std::span<const uint16_t>(luma), std::span<const uint16_t>(want), "stretch_and_gamma", f);
}

// Each sharpen row kernel on the ring the stage would give it for every row
// (unmodified rows, the nearest row repeated past the top and the bottom).
void check_sharpen_rows(std::span<const uint16_t> before, std::span<const uint16_t> want, Frame f) {
    const auto kernels = level_kernels("sharpen row", &VgaKernels::sharpen_row);
    const auto w = static_cast<size_t>(f.w);
    const auto h = static_cast<size_t>(f.h);
    const size_t span = w + 2;
    std::vector<uint16_t> ring(3 * span);
    std::vector<uint16_t> out(w);
    for (size_t i = 0; i < h; ++i) {
        const size_t rows[3] = {i == 0 ? 0 : i - 1, i, std::min(i + 1, h - 1)};
        for (size_t k = 0; k < 3; ++k) {
            const uint16_t* src = before.data() + rows[k] * w;
            uint16_t* dst = ring.data() + k * span;
            std::copy(src, src + w, dst + 1);
            dst[0] = src[0];
            dst[w + 1] = src[w - 1];
        }
        for (const auto& [label, kernel] : kernels) {
            const char* name = label.c_str();
            std::copy(before.begin() + static_cast<ptrdiff_t>(i * w),
                      before.begin() + static_cast<ptrdiff_t>(i * w + w), out.begin());
            kernel(ring.data(), ring.data() + span, ring.data() + 2 * span, out.data(), static_cast<uint32_t>(w));
            require_same(std::span<const uint16_t>(out), want.subspan(i * w, w), name, f);
        }
    }
}

void check_sharpen(std::span<uint16_t> luma, Frame f) {
    std::vector<uint16_t> want(luma.begin(), luma.end());
    std::vector<uint16_t> ring(vga_sharpen_ring_size(f.w), 0xA5A5);
    vga_sharpen_luma_reference(want, f.w, f.h, ring);
    check_sharpen_rows(luma, want, f);
    vga_sharpen_luma(luma, f.w, f.h, ring);
    require_same(std::span<const uint16_t>(luma), std::span<const uint16_t>(want), "sharpen_luma", f);
}

// The source rows or columns of half-size output i of n: before, first, second, after.
std::array<size_t, 4> shrink_taps(size_t i, size_t n) {
    const size_t p = 2 * i;
    if (i == n - 1) return {i == 0 ? p : p - 1, p, p, p + 1};
    if (i == n - 2) return {i == 0 ? p : p - 1, p, p + 1, p + 1};
    return {i == 0 ? p : p - 1, p, p + 1, p + 2};
}

constexpr uint16_t kUntouched = 0xBEEF;

// Each shrink row kernel on the outputs away from the edges, which it alone
// writes; the outputs on either side must stay as they were.
void check_shrink_rows(std::span<const uint16_t> plane, std::span<const uint16_t> want, Frame f) {
    const auto kernels = level_kernels("shrink row", &VgaKernels::shrink_chroma_row);
    const auto w = static_cast<size_t>(f.w);
    const auto hw = static_cast<size_t>(f.hw());
    const auto hh = static_cast<size_t>(f.hh());
    if (hw < 4) return;
    const size_t plain_end = hw - 2;
    std::vector<uint16_t> out(hw);
    for (size_t i = 0; i < hh; ++i) {
        const auto r = shrink_taps(i, hh);
        for (const auto& [label, kernel] : kernels) {
            const char* name = label.c_str();
            std::fill(out.begin(), out.end(), kUntouched);
            kernel(plane.data() + r[0] * w, plane.data() + r[1] * w, plane.data() + r[2] * w, plane.data() + r[3] * w,
                   out.data(), 1, plain_end);
            if (out[0] != kUntouched || out[hw - 2] != kUntouched || out[hw - 1] != kUntouched) fuzz::fail(name);
            require_same(std::span<const uint16_t>(out).subspan(1, plain_end - 1),
                         want.subspan(i * hw + 1, plain_end - 1), name, f);
        }
    }
}

void check_shrink(std::span<const uint16_t> plane, Frame f, std::vector<uint16_t>& half) {
    std::vector<uint16_t> want(f.half_n(), 0x5A5A);
    vga_shrink_chroma_reference(plane, f.w, f.h, want);
    check_shrink_rows(plane, want, f);
    half.assign(f.half_n(), 0xA5A5);
    vga_shrink_chroma(plane, f.w, f.h, half);
    require_same(half, want, "shrink_chroma", f);
}

void check_smooth(std::vector<uint16_t>& half, Frame f) {
    vga_init_dct();
    std::vector<uint16_t> want = half;
    vga_smooth_chroma_reference(want, f.hw(), f.hh());
    std::vector<uint16_t> vector = half;
    vga_smooth_chroma_vector(vector, f.hw(), f.hh());
    require_same(vector, want, "smooth_chroma_vector", f);
    vga_smooth_chroma(half, f.hw(), f.hh());
    require_same(half, want, "smooth_chroma", f);
}

// Each expand row kernel on every column but the last, whose pair it leaves alone.
void check_expand_rows(std::span<const uint16_t> half, std::span<const uint16_t> want, Frame f) {
    const auto kernels = level_kernels("expand row", &VgaKernels::expand_chroma_row);
    const auto hw = static_cast<size_t>(f.hw());
    const auto hh = static_cast<size_t>(f.hh());
    const size_t stride = 2 * hw;
    std::vector<uint16_t> top(stride), bottom(stride);
    for (size_t i = 0; i < hh; ++i) {
        const size_t below = std::min(i + 1, hh - 1);
        for (const auto& [label, kernel] : kernels) {
            const char* name = label.c_str();
            std::fill(top.begin(), top.end(), kUntouched);
            std::fill(bottom.begin(), bottom.end(), kUntouched);
            kernel(half.data() + i * hw, half.data() + below * hw, top.data(), bottom.data(), hw - 1);
            for (size_t c = stride - 2; c < stride; ++c) {
                if (top[c] != kUntouched || bottom[c] != kUntouched) fuzz::fail(name);
            }
            const size_t done = stride - 2;
            require_same(std::span<const uint16_t>(top).first(done), want.subspan(2 * i * stride, done), name, f);
            require_same(std::span<const uint16_t>(bottom).first(done), want.subspan((2 * i + 1) * stride, done), name,
                         f);
        }
    }
}

void check_expand(std::span<const uint16_t> half, Frame f, std::span<uint16_t> plane) {
    std::vector<uint16_t> want(f.n(), 0x5A5A);
    vga_expand_chroma_reference(half, f.hw(), f.hh(), want);
    check_expand_rows(half, want, f);
    std::fill(plane.begin(), plane.end(), uint16_t{0xA5A5});
    vga_expand_chroma(half, f.hw(), f.hh(), plane);
    require_same(std::span<const uint16_t>(plane), std::span<const uint16_t>(want), "expand_chroma", f);
}

// The picture block as the pipeline makes it; the row padding is never written.
void check_ycc_to_dib(std::span<const uint16_t> ycc, Frame f) {
    const uint16_t stride = dib_stride(f.w, 24);
    std::vector<uint8_t> want(kDibHeaderBytes + size_t{stride} * static_cast<size_t>(f.h), 0x5A);
    BitmapInfoHeader header;
    header.biWidth = f.w;
    header.biHeight = f.h;
    header.biSizeImage = uint32_t{stride} * static_cast<uint32_t>(f.h);
    write_dib_header(want, header);
    std::vector<uint8_t> got = want;
    vga_ycc_to_dib_reference(ycc, f.w, f.h, want);
    vga_ycc_to_dib(ycc, f.w, f.h, got);
    require_same(got, want, "ycc_to_dib", f);
}

// A chroma plane through shrink, smooth and expand, in place.
void check_chroma(std::span<uint16_t> plane, Frame f) {
    std::vector<uint16_t> half;
    check_shrink(plane, f, half);
    check_smooth(half, f);
    check_expand(half, f, plane);
}

// All stages in pipeline order, each fed what the fast stage before it gave.
void check_chain(std::vector<uint8_t>& raw, Frame f, int16_t threshold, int16_t gamma) {
    check_fix_defects(raw, f, threshold);
    std::vector<uint16_t> wcd;
    check_load_and_expand(raw, f, wcd);
    check_white_balance(wcd, f);
    check_expand_and_balance(raw, f, wcd);
    std::vector<uint16_t> ycc;
    check_demosaic(wcd, f, ycc);
    const std::span<uint16_t> planes(ycc);
    const std::span<uint16_t> luma = planes.first(f.n());
    check_haze_then_gamma(luma, f, gamma);
    check_sharpen(luma, f);
    check_chroma(planes.subspan(f.n(), f.n()), f);
    check_chroma(planes.subspan(2 * f.n(), f.n()), f);
    check_ycc_to_dib(ycc, f);
}

enum class Stage : uint8_t {
    fix_defects,
    load_and_expand,
    white_balance,
    demosaic,
    haze,
    gamma,
    sharpen,
    shrink,
    smooth,
    expand,
    ycc_to_dib,
    chain,
    haze_then_gamma,
};
constexpr size_t kStages = 13;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    const int32_t live = host::tally().live_blocks;
    const auto stage = static_cast<Stage>(in.u8() % kStages);
    const Frame f = read_frame(in);
    const int16_t threshold = read_threshold(in);
    const int16_t gamma = read_gamma(in);
    const bool bytes = stage == Stage::fix_defects || stage == Stage::load_and_expand || stage == Stage::chain;
    std::array<PlaneFill, 3> fills;
    for (PlaneFill& recipe : fills) recipe = bytes ? read_fill<uint8_t>(in) : read_fill<uint16_t>(in);
    const std::span<const uint8_t> pattern = in.rest();
    // Each plane reads the pattern from its own offset, so the planes differ.
    constexpr size_t kPlaneOffset = 61;

    const auto w = static_cast<size_t>(f.w);
    if (bytes) {
        std::vector<uint8_t> raw(f.n());
        fill_plane<uint8_t>(raw, w, fills[0], pattern, 0);
        if (stage == Stage::fix_defects) check_fix_defects(raw, f, threshold);
        if (stage == Stage::load_and_expand) {
            std::vector<uint16_t> wcd;
            check_load_and_expand(raw, f, wcd);
            check_white_balance(wcd, f);
            check_expand_and_balance(raw, f, wcd);
        }
        if (stage == Stage::chain) check_chain(raw, f, threshold, gamma);
    } else if (stage == Stage::smooth || stage == Stage::expand) {
        std::vector<uint16_t> half(f.half_n());
        fill_plane<uint16_t>(half, static_cast<size_t>(f.hw()), fills[0], pattern, 0);
        if (stage == Stage::smooth) {
            check_smooth(half, f);
        } else {
            std::vector<uint16_t> plane(f.n());
            check_expand(half, f, plane);
        }
    } else if (stage == Stage::ycc_to_dib) {
        std::vector<uint16_t> ycc(3 * f.n());
        for (size_t k = 0; k < 3; ++k) {
            fill_plane<uint16_t>(std::span<uint16_t>(ycc).subspan(k * f.n(), f.n()), w, fills[k], pattern,
                                 k * kPlaneOffset);
        }
        check_ycc_to_dib(ycc, f);
    } else {
        // One full-size plane: the mosaic, the luma or a chroma plane.
        std::vector<uint16_t> plane(f.n());
        fill_plane<uint16_t>(plane, w, fills[0], pattern, 0);
        switch (stage) {
            case Stage::white_balance: check_white_balance(plane, f); break;
            case Stage::demosaic: {
                std::vector<uint16_t> ycc;
                check_demosaic(plane, f, ycc);
                break;
            }
            case Stage::haze: check_haze(plane, f); break;
            case Stage::gamma: check_gamma(plane, f, gamma); break;
            case Stage::haze_then_gamma: check_haze_then_gamma(plane, f, gamma); break;
            case Stage::sharpen: check_sharpen(plane, f); break;
            case Stage::shrink: {
                std::vector<uint16_t> half;
                check_shrink(plane, f, half);
                break;
            }
            default: break;
        }
    }
    if (host::tally().live_blocks != live) fuzz::fail("memory block left allocated");
    return 0;
}
