// Haze correction: finds the luma values that cut off 0.5 % of the pixels at
// the dark and the bright end, and stretches the range between them over the
// 16-bit scale through a 65536-entry level table. Chroma is not touched.

#include "vga/haze.h"

#include <algorithm>

#include "platform/lanes.h"
#include "vga/kernels.h"

namespace {

constexpr uint32_t kLevels = 65536;
constexpr uint32_t kSearchLimit = 21845;  // one third of 65535, for both points
constexpr uint32_t kOutputScale = 255;

// The dark and bright points of the histogram, each cutting off more than
// `clip` pixels, searched no further than the limit.
struct Points {
    uint32_t low, high;
};

Points find_points(std::span<const uint32_t> histogram, uint32_t clip) {
    uint32_t low = 0;
    for (uint32_t sum = 0; low < kSearchLimit && sum <= clip; ++low) sum += histogram[low];
    uint32_t high = kLevels - 1;
    for (uint32_t sum = 0; high > kSearchLimit && sum <= clip; --high) sum += histogram[high];
    return {low, high};
}

}  // namespace

void vga_haze_reference(std::span<uint16_t> ycc, int16_t width, int16_t height, HazeTables& tables) {
    if (width <= 0 || height <= 0) return;
    const auto n = static_cast<uint32_t>(int32_t{width} * int32_t{height});
    if (ycc.size() < n) return;
    const auto luma = ycc.first(n);

    const std::span<uint16_t> table = tables.levels;
    const std::span<uint32_t> histogram = tables.histogram;

    std::fill(histogram.begin(), histogram.end(), 0U);
    for (const uint16_t s : luma) ++histogram[s];

    // 64-bit product: the same count wherever 32 bits would do.
    const auto clip = static_cast<uint32_t>(uint64_t{n} * 5u / 1000u);

    const auto [low, high] = find_points(histogram, clip);

    // A range under 256 leaves no divisor: the luma stays as it is.
    const uint32_t divisor = (high - low) >> 8;
    if (divisor == 0) return;

    for (uint32_t v = 0; v < kLevels; ++v) table[v] = static_cast<uint16_t>(v > low ? v - low : 0);
    for (uint32_t v = 0; v < kLevels; ++v) {
        const uint32_t q = uint32_t{table[v]} * kOutputScale / divisor;
        table[v] = static_cast<uint16_t>(q > 65535u ? 65535u : q);
    }

    for (uint16_t& s : luma) s = table[s];
}

HazeStretch vga_haze_measure(std::span<const uint16_t> ycc, int16_t width, int16_t height,
                             std::span<uint32_t, 65536> counts) {
    if (width <= 0 || height <= 0) return {};
    const auto n = static_cast<uint32_t>(int32_t{width} * int32_t{height});
    if (ycc.size() < n) return {};

    std::fill(counts.begin(), counts.end(), 0U);
    uint32_t* const histogram = counts.data();

    // Four streams a quarter of the plane apart: equal neighbours in a smooth
    // picture would otherwise chain every count on the one before.
    const uint16_t* const s = ycc.data();
    const uint32_t quarter = n / 4;
    for (uint32_t i = 0; i < quarter; ++i) {
        ++histogram[s[i]];
        ++histogram[s[i + quarter]];
        ++histogram[s[i + 2 * quarter]];
        ++histogram[s[i + 3 * quarter]];
    }
    for (uint32_t i = 4 * quarter; i < n; ++i) ++histogram[s[i]];

    const auto clip = static_cast<uint32_t>(uint64_t{n} * 5u / 1000u);
    const auto [low, high] = find_points({histogram, kLevels}, clip);
    return {low, (high - low) >> 8};
}

void haze_stretch_scalar(std::span<uint16_t> luma, HazeStretch stretch, const uint16_t* table) {
    // (v - low) x 255 / divisor by a multiplication: with the reciprocal
    // rounded up at 2^40 the error stays below 2^-16 for numerators below
    // 2^24, less than the 1 / divisor that any quotient's fraction keeps from
    // the next integer, so the quotient is exact.
    const uint64_t reciprocal = ((uint64_t{1} << 40) + stretch.divisor - 1) / stretch.divisor;
    for (uint16_t& sample : luma) {
        const uint32_t above = sample > stretch.low ? sample - stretch.low : 0;
        const uint64_t q = (uint64_t{above} * kOutputScale * reciprocal) >> 40;
        const auto v = static_cast<uint16_t>(std::min<uint64_t>(q, 65535u));
        sample = table != nullptr ? table[v] : v;
    }
}

void vga_map_samples_reference(std::span<uint16_t> samples, const uint16_t* table) {
    for (uint16_t& s : samples) s = table[s];
}

// Eight samples a step as vector lanes, looked up lane by lane and stored
// together: fewer loads and stores than one sample at a time.
void vga_map_samples_vector(std::span<uint16_t> samples, const uint16_t* table) {
    constexpr size_t kLanes = 8;
    using Words = Lanes<uint16_t, kLanes>;
    const size_t n = samples.size();
    uint16_t* const p = samples.data();
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Words w;
        load_lanes(w, p + i);
        Words v;
        for (size_t l = 0; l < kLanes; ++l) v[l] = table[w[l]];
        store_lanes(p + i, v);
    }
    for (; i < n; ++i) p[i] = table[p[i]];
}

namespace {

void stretch(std::span<uint16_t> ycc, int16_t width, int16_t height, HazeStretch s, const uint16_t* table) {
    if (s.divisor == 0 || width <= 0 || height <= 0) return;
    const auto n = static_cast<uint32_t>(int32_t{width} * int32_t{height});
    if (ycc.size() < n) return;
    vga_kernels().haze_stretch(ycc.first(n), s, table);
}

}  // namespace

void vga_haze_apply(std::span<uint16_t> ycc, int16_t width, int16_t height, HazeStretch s) {
    stretch(ycc, width, height, s, nullptr);
}

void vga_haze_apply_then_map(std::span<uint16_t> ycc, int16_t width, int16_t height, HazeStretch s,
                             std::span<const uint16_t, 65536> table) {
    if (s.divisor == 0) {
        if (width <= 0 || height <= 0) return;
        const auto n = static_cast<uint32_t>(int32_t{width} * int32_t{height});
        if (ycc.size() < n) return;
        for (uint16_t& sample : ycc.first(n)) sample = table[sample];
        return;
    }
    stretch(ycc, width, height, s, table.data());
}

void vga_haze(std::span<uint16_t> ycc, int16_t width, int16_t height, HazeTables& tables) {
    vga_haze_apply(ycc, width, height, vga_haze_measure(ycc, width, height, tables.histogram));
}
