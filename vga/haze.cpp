#include <cstdio>
// Haze correction: finds the luma values that cut off 0.5 % of the pixels at
// the dark and the bright end, and stretches the range between them over the
// 16-bit scale through a 65536-entry level table. Chroma is not touched.

#include "vga/haze.h"

#include <algorithm>
#include <array>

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

// The sum of 16 counts from `p` on, in vector lanes.
uint64_t sum_of_16(const uint32_t* p) {
    using Counts = Lanes<uint32_t, 4>;
    Counts a;
    Counts b;
    Counts c;
    Counts d;
    load_lanes(a, p);
    load_lanes(b, p + 4);
    load_lanes(c, p + 8);
    load_lanes(d, p + 12);
    // Counts of one frame sum to at most its size, below 2^31 for every side
    // the pipeline accepts, so 32-bit lanes hold these sums.
    const Counts s = (a + b) + (c + d);
    return uint64_t{s[0]} + s[1] + s[2] + s[3];
}

// The same search over a histogram that holds the counts of the levels below
// `below` (at most the limit) and above `above` (at least it) only: true, and
// the points, where each search ended inside its counted levels, as it then
// read only those; false where one would have to read on. Sixteen counts are
// passed at once while the sum stays at or under the clip count after them,
// as the search would pass each of them.
bool find_points_in_tails(const uint32_t* histogram, uint32_t clip, uint32_t below, uint32_t above, Points& points) {
    uint32_t low = 0;
    uint64_t sum = 0;
    for (; low + 16 <= below; low += 16) {
        const uint64_t next = sum + sum_of_16(histogram + low);
        if (next > clip) break;
        sum = next;
    }
    for (; low < below && sum <= clip; ++low) sum += histogram[low];
    if (sum <= clip && below < kSearchLimit) return false;
    uint32_t high = kLevels - 1;
    sum = 0;
    for (; high >= above + 16; high -= 16) {
        const uint64_t next = sum + sum_of_16(histogram + high - 15);
        if (next > clip) break;
        sum = next;
    }
    for (; high > above && sum <= clip; --high) sum += histogram[high];
    if (sum <= clip && above > kSearchLimit) return false;
    points = {low, high};
    return true;
}

// A sample of the plane (about kSamples of it, at most every 64th sample) in
// bins of 64 levels, for the bounds that cut off about three times the clip
// count at each end: beyond both points unless the sample misleads, which the
// search then shows.
constexpr uint32_t kSamples = 4096;  // about as many samples at any frame size
constexpr uint32_t kMostSampleStep = 64;
constexpr uint32_t kBinShift = 6;
constexpr uint32_t kBins = kLevels >> kBinShift;
constexpr uint32_t kSampledFrom = 16384;  // smaller frames take the whole histogram

struct Tails {
    uint32_t below, above;
};

Tails estimate_tails(const uint16_t* s, uint32_t n, uint32_t clip) {
    const uint32_t step = std::clamp(n / kSamples, 1U, kMostSampleStep);
    std::array<uint32_t, kBins> bins{};
    // Four streams a quarter of the plane apart, so neighbours of one bin do
    // not chain their counts.
    const uint32_t quarter = n / 4;
    for (uint32_t i = 0; i < quarter; i += step) {
        ++bins[s[i] >> kBinShift];
        ++bins[s[i + quarter] >> kBinShift];
        ++bins[s[i + 2 * quarter] >> kBinShift];
        ++bins[s[i + 3 * quarter] >> kBinShift];
    }
    const uint32_t target = 3 * (clip + 1) / step + 8;
    Tails t{kSearchLimit, kSearchLimit};
    uint32_t sum = 0;
    for (uint32_t b = 0; b < kBins; ++b) {
        sum += bins[b];
        if (sum >= target) {
            t.below = std::min((b + 1) << kBinShift, kSearchLimit);
            break;
        }
    }
    sum = 0;
    for (uint32_t b = kBins; b-- > 0;) {
        sum += bins[b];
        if (sum >= target) {
            t.above = std::max(b << kBinShift, kSearchLimit + 1) - 1;
            break;
        }
    }
    return t;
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

    uint32_t* const histogram = counts.data();
    const uint16_t* const s = ycc.data();
    const auto clip = static_cast<uint32_t>(uint64_t{n} * 5u / 1000u);

    // Only the levels at the two ends are searched: count those, from levels
    // a sample of the plane puts beyond both points, and take the whole
    // histogram only where a search would run past them.
    if (n >= kSampledFrom) {
        const Tails t = estimate_tails(s, n, clip);
        std::fill(histogram, histogram + t.below, 0U);
        std::fill(histogram + t.above + 1, histogram + kLevels, 0U);
        vga_kernels().haze_tails(ycc.first(n), t.below, t.above, histogram);
        Points points{};
        if (find_points_in_tails(histogram, clip, t.below, t.above, points)) {
            return {points.low, (points.high - points.low) >> 8};
        }
    }

    std::fill(counts.begin(), counts.end(), 0U);
    // Four streams a quarter of the plane apart: equal neighbours in a smooth
    // picture would otherwise chain every count on the one before.
    const uint32_t quarter = n / 4;
    for (uint32_t i = 0; i < quarter; ++i) {
        ++histogram[s[i]];
        ++histogram[s[i + quarter]];
        ++histogram[s[i + 2 * quarter]];
        ++histogram[s[i + 3 * quarter]];
    }
    for (uint32_t i = 4 * quarter; i < n; ++i) ++histogram[s[i]];

    const auto [low, high] = find_points({histogram, kLevels}, clip);
    return {low, (high - low) >> 8};
}

void vga_haze_tails_reference(std::span<const uint16_t> luma, uint32_t below, uint32_t above, uint32_t* histogram) {
    for (const uint16_t v : luma) {
        if (v < below || v > above) ++histogram[v];
    }
}

// Sixteen samples a step tested as signed lanes (each sample and bound with
// its top bit flipped keep their order); only a step with a sample at an end
// counts lane by lane.
void vga_haze_tails_vector(std::span<const uint16_t> luma, uint32_t below, uint32_t above, uint32_t* histogram) {
    constexpr size_t kLanes = 8;
    using Words = Lanes<int16_t, kLanes>;
    using Wide = Lanes<uint64_t, 2>;
    const size_t n = luma.size();
    const uint16_t* const p = luma.data();
    const auto flipped_below = static_cast<int16_t>(below ^ 0x8000U);
    const auto flipped_above = static_cast<int16_t>(above ^ 0x8000U);
    const Words low_bound = Words{} + flipped_below;
    const Words high_bound = Words{} + flipped_above;
    constexpr int16_t kTopBit = INT16_MIN;
    size_t i = 0;
    for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
        Words a;
        Words b;
        load_lanes(a, p + i);
        load_lanes(b, p + i + kLanes);
        a ^= kTopBit;
        b ^= kTopBit;
        const auto outside = (a < low_bound) | (a > high_bound) | (b < low_bound) | (b > high_bound);
        const Wide wide = __builtin_bit_cast(Wide, outside);
        if ((wide[0] | wide[1]) == 0) continue;
        for (size_t l = 0; l < 2 * kLanes; ++l) {
            const uint16_t v = p[i + l];
            if (v < below || v > above) ++histogram[v];
        }
    }
    vga_haze_tails_reference(luma.subspan(i), below, above, histogram);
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
