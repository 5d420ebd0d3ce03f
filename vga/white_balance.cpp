// Grey-world white balance of the 16-bit mosaic, in place: red and blue sites go
// through gain tables built per call so that their means meet the green mean.
// Only the upper byte of each sample, and of each sum, enters the gains. The
// tables are the caller's; every entry read is written first.

#include "vga/white_balance.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/lanes.h"
#include "vga/expand_raw.h"

namespace {

constexpr uint32_t kTableEntries = 65536;

// entry v = ceil(v * level / sum), saturated at 65535; every entry 0 when sum is 0.
// 64-bit so that large frames (level above 65535) cannot wrap the product.
void build_gain_table(std::span<uint16_t> table, uint64_t level, uint64_t sum) {
    if (sum == 0) {
        std::fill(table.begin(), table.end(), uint16_t{0});
        return;
    }
    for (uint32_t v = 0; v < kTableEntries; ++v) {
        const uint64_t q = (uint64_t{v} * level + sum - 1) / sum;
        if (q > 0xFFFF) {
            // The table never decreases, so every later entry saturates too.
            for (uint32_t u = v; u < kTableEntries; ++u) table[u] = 0xFFFF;
            return;
        }
        table[v] = static_cast<uint16_t>(q);
    }
}

// A gain table whose entries are worked out the first time their value is
// met: a frame holds few distinct values (an expanded mosaic 256), so most of
// the 65536 entries are never needed. One bit per value records which are.
class LazyGain {
public:
    LazyGain(uint16_t* table, uint64_t level, uint64_t sum) : table_(table), level_(level), sum_(sum) {}
    uint16_t operator()(uint16_t v) {
        uint64_t& word = known_[v >> 6];
        const uint64_t bit = uint64_t{1} << (v & 63);
        if ((word & bit) == 0) {
            word |= bit;
            // As the table entry: ceil(v * level / sum), saturated; 0 when sum is 0.
            const uint64_t q = sum_ == 0 ? 0 : (uint64_t{v} * level_ + sum_ - 1) / sum_;
            table_[v] = static_cast<uint16_t>(std::min<uint64_t>(q, 0xFFFF));
        }
        return table_[v];
    }

private:
    uint16_t* table_;
    uint64_t level_, sum_;
    std::array<uint64_t, kTableEntries / 64> known_{};
};

}  // namespace

// 32 bits hold a row's sum for every accepted width. Eight pairs at a time as
// 32-bit words, in the compiler's vector types so this is vector code at any
// optimisation level.
void vga_add_pair_sums(const uint16_t* row, size_t pairs, uint64_t& even, uint64_t& odd) {
    constexpr size_t kLanes = 8;
    using Words = Lanes<uint32_t, kLanes>;
    Words even_lanes = {}, odd_lanes = {};
    size_t q = 0;
    for (; q + kLanes <= pairs; q += kLanes) {
        Words w;
        load_lanes(w, row + 2 * q);
        even_lanes += (w >> (kFirstOfPair + 8)) & 0xFFU;
        odd_lanes += (w >> (kSecondOfPair + 8)) & 0xFFU;
    }
    uint32_t e = 0, o = 0;
    for (size_t l = 0; l < kLanes; ++l) {
        e += even_lanes[l];
        o += odd_lanes[l];
    }
    for (; q < pairs; ++q) {
        e += row[2 * q] >> 8;
        o += row[2 * q + 1] >> 8;
    }
    even += e;
    odd += o;
}

void vga_white_balance_reference(std::span<uint16_t> wcd, int16_t width, int16_t height, WhiteBalanceTables& tables) {
    if (width <= 0 || height <= 0) return;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    if (wcd.size() < w * h) return;
    const size_t pairs_down = h / 2;
    const size_t pairs_across = w / 2;

    // Channel sums over the row pairs, upper bytes only.
    uint64_t red = 0, green_r = 0, green_b = 0, blue = 0;
    for (size_t p = 0; p < pairs_down; ++p) {
        const size_t top = 2 * p * w;
        const size_t bottom = top + w;
        for (size_t q = 0; q < pairs_across; ++q) {
            red += wcd[top + 2 * q] >> 8;
            green_r += wcd[top + 2 * q + 1] >> 8;
            green_b += wcd[bottom + 2 * q] >> 8;
            blue += wcd[bottom + 2 * q + 1] >> 8;
        }
    }
    red >>= 8;
    green_r >>= 8;
    green_b >>= 8;
    blue >>= 8;

    const std::span<uint16_t> red_gain = tables.red;
    const std::span<uint16_t> blue_gain = tables.blue;

    const uint64_t green_level = (green_r + green_b) / 2;
    build_gain_table(red_gain, green_level, red);
    build_gain_table(blue_gain, green_level, blue);

    for (size_t p = 0; p < pairs_down; ++p) {
        const size_t top = 2 * p * w;
        const size_t bottom = top + w;
        for (size_t q = 0; q < pairs_across; ++q) {
            uint16_t& r = wcd[top + 2 * q];
            uint16_t& b = wcd[bottom + 2 * q + 1];
            r = red_gain[r];
            b = blue_gain[b];
        }
    }
}

void vga_white_balance(std::span<uint16_t> wcd, int16_t width, int16_t height, WhiteBalanceTables& tables) {
    if (width <= 0 || height <= 0) return;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    if (wcd.size() < w * h) return;
    const size_t pairs_down = h / 2;
    const size_t pairs_across = w / 2;
    uint16_t* const s = wcd.data();

    uint64_t red = 0, green_r = 0, green_b = 0, blue = 0;
    for (size_t p = 0; p < pairs_down; ++p) {
        vga_add_pair_sums(s + 2 * p * w, pairs_across, red, green_r);
        vga_add_pair_sums(s + (2 * p + 1) * w, pairs_across, green_b, blue);
    }
    red >>= 8;
    green_r >>= 8;
    green_b >>= 8;
    blue >>= 8;

    const uint64_t green_level = (green_r + green_b) / 2;
    LazyGain red_gain(tables.red.data(), green_level, red);
    LazyGain blue_gain(tables.blue.data(), green_level, blue);

    for (size_t p = 0; p < pairs_down; ++p) {
        uint16_t* const top = s + 2 * p * w;
        uint16_t* const bottom = top + w;
        for (size_t q = 0; q < pairs_across; ++q) {
            top[2 * q] = red_gain(top[2 * q]);
            bottom[2 * q + 1] = blue_gain(bottom[2 * q + 1]);
        }
    }
}

namespace {

constexpr const std::array<uint16_t, 256>& kExpanded = vga_expanded_samples;

// The gain of each code's expanded sample: ceil(v * level / sum), saturated; 0 when sum is 0.
void build_code_gains(std::span<uint16_t, 256> gains, uint64_t level, uint64_t sum) {
    for (size_t c = 0; c < kExpanded.size(); ++c) {
        const uint64_t q = sum == 0 ? 0 : (uint64_t{kExpanded[c]} * level + sum - 1) / sum;
        gains[c] = static_cast<uint16_t>(std::min<uint64_t>(q, 0xFFFF));
    }
}

}  // namespace

void vga_code_gains(const MosaicSiteSums& sums, CodeGains& gains) {
    const uint64_t green_level = ((sums.site[1] >> 8) + (sums.site[2] >> 8)) / 2;
    build_code_gains(gains.red, green_level, sums.site[0] >> 8);
    build_code_gains(gains.blue, green_level, sums.site[3] >> 8);
}

void vga_balance_sites_reference(const uint8_t* in, uint16_t* out, size_t pairs, const uint16_t* table) {
#pragma GCC unroll 8
    for (size_t q = 0; q < pairs; ++q) out[2 * q] = table[in[2 * q]];
}
