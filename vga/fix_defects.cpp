// Defect pixel correction on the 8-bit mosaic, in place: a site that stands out
// from all eight same-colour neighbours (two sites away) by the bright threshold,
// or by 6 when darker, takes the median of itself and its N, W, E, S neighbours.

#include "vga/fix_defects.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "vga/fix_defects_kernel.h"
#include "vga/kernels.h"

namespace {

constexpr uint8_t kDarkThreshold = 6;

// Tests the site at i against the frame as it stands and corrects it; true when its value changed.
bool fix_site(std::span<uint8_t> raw, size_t i, size_t up, int32_t t) {
    const int32_t c = raw[i];
    const std::array<int32_t, 8> ring = {raw[i - up - 2], raw[i - up],     raw[i - up + 2], raw[i - 2],
                                         raw[i + 2],      raw[i + up - 2], raw[i + up],     raw[i + up + 2]};
    const int32_t hi = *std::max_element(ring.begin(), ring.end());
    const int32_t lo = *std::min_element(ring.begin(), ring.end());
    const bool bright = c - t >= hi;
    const bool dark = !bright && c + kDarkThreshold <= lo;
    if (!bright && !dark) return false;

    std::array<int32_t, 5> five = {c, raw[i - up], raw[i - 2], raw[i + 2], raw[i + up]};
    std::sort(five.begin(), five.end(), [](int32_t a, int32_t b) { return vga_compare_samples(a, b) < 0; });
    raw[i] = static_cast<uint8_t>(five[2]);
    return five[2] != c;
}

// fix_site for thresholds of 0 and up: a bright defect is then at least as high
// as N, W, E and S, so the median of the five is the second highest of those four,
// and a dark defect's is the second lowest.
bool fix_site_fast(uint8_t* p, size_t up, int32_t t) {
    const int32_t c = p[0];
    const int32_t n = p[-static_cast<ptrdiff_t>(up)], wv = p[-2], e = p[2], s = p[up];
    const int32_t nw = p[-static_cast<ptrdiff_t>(up) - 2], ne = p[-static_cast<ptrdiff_t>(up) + 2];
    const int32_t sw = p[up - 2], se = p[up + 2];
    // Pairwise, rather than over a list the compiler keeps in memory below -O3.
    const int32_t hi =
        std::max(std::max(std::max(nw, ne), std::max(sw, se)), std::max(std::max(n, wv), std::max(e, s)));
    const int32_t lo =
        std::min(std::min(std::min(nw, ne), std::min(sw, se)), std::min(std::min(n, wv), std::min(e, s)));
    int32_t median = 0;
    if (c - t >= hi) {
        median = std::max(std::min(std::max(n, wv), std::max(e, s)), std::max(std::min(n, wv), std::min(e, s)));
    } else if (c + kDarkThreshold <= lo) {
        median = std::min(std::max(std::min(n, wv), std::min(e, s)), std::min(std::max(n, wv), std::max(e, s)));
    } else {
        return false;
    }
    p[0] = static_cast<uint8_t>(median);
    return median != c;
}

// fix_site_fast for a site whose test was already passed, bright or dark,
// against the same neighbours: only the median of N, W, E and S is left.
bool fix_site_known(uint8_t* p, size_t up, bool bright) {
    const int32_t c = p[0];
    const int32_t n = p[-static_cast<ptrdiff_t>(up)], wv = p[-2], e = p[2], s = p[up];
    const int32_t median =
        bright ? std::max(std::min(std::max(n, wv), std::max(e, s)), std::max(std::min(n, wv), std::min(e, s)))
               : std::min(std::max(std::min(n, wv), std::min(e, s)), std::min(std::max(n, wv), std::max(e, s)));
    p[0] = static_cast<uint8_t>(median);
    return median != c;
}

bool frame_fits(std::span<uint8_t> raw, int16_t width, int16_t height) {
    if (width <= 0 || height <= 0) return false;
    if (raw.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return false;
    // Only sites with a full ring of neighbours (two from every edge) are visited.
    return width >= 5 && height >= 5;
}

// Index of the first non-zero byte, in memory order, of eight flags read as one word.
size_t first_flag(uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) return static_cast<size_t>(std::countr_zero(word)) / 8;
    return static_cast<size_t>(std::countl_zero(word)) / 8;
}

// Sites of one row, in chunks; a chunk's flags are found before any of its sites is visited.
constexpr size_t kChunk = 256;

}  // namespace

size_t vga_fix_defects_flags_none(const uint8_t* /*row*/, size_t /*up*/, size_t first, size_t /*last*/,
                                  uint8_t /*threshold*/, uint8_t /*dark_threshold*/, uint8_t* /*flags*/) {
    return first;
}

size_t vga_fix_defects_flags_vector(const uint8_t* row, size_t up, size_t first, size_t last, uint8_t threshold,
                                    uint8_t dark_threshold, uint8_t* flags) {
    return fix_defects_kernel::flag_sites<fix_defects_kernel::U16>(row, up, first, last, threshold, dark_threshold,
                                                                   flags);
}

int32_t vga_compare_samples(int32_t a, int32_t b) {
    // Samples are bytes, so the difference cannot overflow in real use; widen
    // anyway and saturate so any pair of arguments gives a defined sign.
    const int64_t d = int64_t{a} - int64_t{b};
    return static_cast<int32_t>(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

void vga_fix_defects_reference(std::span<uint8_t> raw, int16_t width, int16_t height, int16_t threshold) {
    if (!frame_fits(raw, width, height)) return;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    const size_t up = 2 * w;  // same colour, two rows away
    for (size_t y = 2; y + 2 < h; ++y) {
        // Read from the frame itself: NW, N, NE and W already carry this
        // pass's corrections, the rest still hold their values on entry.
        for (size_t x = 2; x + 2 < w; ++x) fix_site(raw, y * w + x, up, threshold);
    }
}

// The same pass, visiting only the sites that can be defects. When row y is
// reached, rows y - 2 and above are final and rows y and y + 2 still hold their
// values on entry, except for sites of row y already corrected. So a test made
// with the frame as it stands is the pass's own test for every site whose W
// neighbour has not changed since; flags are found a vector of sites at a time that
// way, each saying which test its site passed, and a correction that changes a
// site flags its E neighbour for the whole test afresh.
void vga_fix_defects(std::span<uint8_t> raw, int16_t width, int16_t height, int16_t threshold) {
    vga_fix_defects_with(raw, width, height, threshold, vga_kernels());
}

void vga_fix_defects_with(std::span<uint8_t> raw, int16_t width, int16_t height, int16_t threshold,
                          const VgaKernels& kernels) {
    if (!frame_fits(raw, width, height)) return;
    if (threshold < 0 || threshold > 255) {
        // The byte-wide flags below hold thresholds of a byte only.
        vga_fix_defects_reference(raw, width, height, threshold);
        return;
    }
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    const size_t up = 2 * w;
    const auto flag_sites = kernels.fix_defects_flags;
    const size_t end = w - 2;  // one past the last visited column
    std::array<uint8_t, kChunk + 8> flags{};

    for (size_t y = 2; y + 2 < h; ++y) {
        uint8_t* row = raw.data() + y * w;
        for (size_t first = 2; first < end; first += kChunk) {
            const size_t last = std::min(first + kChunk, end);
            size_t x = flag_sites(row, up, first, last, static_cast<uint8_t>(threshold), kDarkThreshold, flags.data());
            // A chunk too short for a vector takes the whole test.
            for (; x < last; ++x) flags[x - first] = fix_defects_kernel::kFlagRetest;
            std::memset(&flags[last - first], 0, 8);

            for (x = first; x < last;) {
                uint64_t word = 0;
                std::memcpy(&word, &flags[x - first], sizeof word);
                if (word == 0) {
                    x += 8;
                    continue;
                }
                x += first_flag(word);
                if (x >= last) break;
                const uint8_t flag = flags[x - first];
                const bool changed = flag == fix_defects_kernel::kFlagRetest
                                         ? fix_site_fast(row + x, up, threshold)
                                         : fix_site_known(row + x, up, flag == fix_defects_kernel::kFlagBright);
                if (changed && x + 2 < last) flags[x + 2 - first] = fix_defects_kernel::kFlagRetest;
                ++x;
            }
        }
    }
}
