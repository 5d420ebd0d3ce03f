// Grey-world white balance of the 16-bit mosaic, in place: red and blue sites go
// through gain tables built per call so that their means meet the green mean.
// Only the upper byte of each sample, and of each sum, enters the gains.

#include "vga/white_balance.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/debug_output.h"
#include "platform/lanes.h"
#include "platform/memory.h"
#include "vga/expand_raw.h"

namespace {

constexpr uint32_t kTableEntries = 65536;
constexpr uint32_t kTableBytes = kTableEntries * sizeof(uint16_t);

// Both gain tables are requested before either is tested, whatever path the
// stage takes; when either is missing the stage's line is written and false
// returned, and whichever was obtained is released with its owner.
bool request_gain_tables(GlobalBlock& red, GlobalBlock& blue) {
    red = GlobalBlock(kTableBytes);
    blue = GlobalBlock(kTableBytes);
    if (red && blue) return true;
    OutputDebugString("vga_white_balance: memory allocation failed\n");
    return false;
}

// entry v = ceil(v * level / sum), saturated at 65535; every entry 0 when sum is 0.
// 64-bit so that large frames (level above 65535) cannot wrap the product.
void build_gain_table(std::span<uint16_t> table, uint64_t level, uint64_t sum) {
    if (sum == 0) return;  // the block is zero-filled already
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

// Upper-byte sums of the even and the odd samples of one row, added to the
// running sums; 32 bits hold a row's sum for every accepted width.
// Eight pairs at a time as 32-bit words, in the compiler's vector types so
// this is vector code at any optimisation level.
void add_row_sums(const uint16_t* row, size_t pairs, uint64_t& even, uint64_t& odd) {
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

}  // namespace

void vga_white_balance_reference(std::span<uint16_t> wcd, int16_t width, int16_t height) {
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

    GlobalBlock red_block, blue_block;
    if (!request_gain_tables(red_block, blue_block)) return;
    const auto red_gain = red_block.as<uint16_t>();
    const auto blue_gain = blue_block.as<uint16_t>();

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

void vga_white_balance(std::span<uint16_t> wcd, int16_t width, int16_t height) {
    if (width <= 0 || height <= 0) return;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    if (wcd.size() < w * h) return;
    const size_t pairs_down = h / 2;
    const size_t pairs_across = w / 2;
    uint16_t* const s = wcd.data();

    uint64_t red = 0, green_r = 0, green_b = 0, blue = 0;
    for (size_t p = 0; p < pairs_down; ++p) {
        add_row_sums(s + 2 * p * w, pairs_across, red, green_r);
        add_row_sums(s + (2 * p + 1) * w, pairs_across, green_b, blue);
    }
    red >>= 8;
    green_r >>= 8;
    green_b >>= 8;
    blue >>= 8;

    GlobalBlock red_block, blue_block;
    if (!request_gain_tables(red_block, blue_block)) return;
    const uint64_t green_level = (green_r + green_b) / 2;
    LazyGain red_gain(red_block.as<uint16_t>().data(), green_level, red);
    LazyGain blue_gain(blue_block.as<uint16_t>().data(), green_level, blue);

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

// The expanded sample of each code, as vga_load_and_expand_raw writes it.
constexpr std::array<uint16_t, 256> kExpanded = [] {
    std::array<uint16_t, 256> scaled{};
    for (size_t c = 0; c < scaled.size(); ++c) scaled[c] = static_cast<uint16_t>(vga_expand_table[c] << 6);
    return scaled;
}();

// One row expanded, then its even and odd samples of the pairs add their upper
// bytes to the sums while the row is still in cache. Two loops, as the lookup
// does not vectorise and the sums do.
void expand_row_summed(const uint8_t* in, uint16_t* out, size_t w, uint64_t& even, uint64_t& odd) {
#pragma GCC unroll 8
    for (size_t i = 0; i < w; ++i) out[i] = kExpanded[in[i]];
    add_row_sums(out, w / 2, even, odd);
}

// The gain of each code's expanded sample: ceil(v * level / sum), saturated; 0 when sum is 0.
void build_code_gains(std::span<uint16_t> gains, uint64_t level, uint64_t sum) {
    for (size_t c = 0; c < kExpanded.size(); ++c) {
        const uint64_t q = sum == 0 ? 0 : (uint64_t{kExpanded[c]} * level + sum - 1) / sum;
        gains[c] = static_cast<uint16_t>(std::min<uint64_t>(q, 0xFFFF));
    }
}

}  // namespace

MosaicSiteSums vga_load_expand_and_sum_raw(std::span<const uint8_t> raw, int16_t width, int16_t height,
                                           std::span<uint16_t> wcd) {
    MosaicSiteSums sums;
    if (width <= 0 || height <= 0) return sums;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    if (raw.size() < w * h || wcd.size() < w * h) return sums;
    const uint8_t* const in = raw.data();
    uint16_t* const out = wcd.data();
    const size_t paired_rows = h - h % 2;
    for (size_t y = 0; y < paired_rows; y += 2) {
        expand_row_summed(in + y * w, out + y * w, w, sums.site[0], sums.site[1]);
        expand_row_summed(in + (y + 1) * w, out + (y + 1) * w, w, sums.site[2], sums.site[3]);
    }
    if (paired_rows < h) {
        uint64_t unpaired[2] = {};  // a last odd row is expanded but not summed
        expand_row_summed(in + paired_rows * w, out + paired_rows * w, w, unpaired[0], unpaired[1]);
    }
    return sums;
}

void vga_white_balance_from_codes(std::span<const uint8_t> raw, int16_t width, int16_t height,
                                  const MosaicSiteSums& sums, std::span<uint16_t> wcd) {
    if (width <= 0 || height <= 0) return;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    if (raw.size() < w * h || wcd.size() < w * h) return;

    GlobalBlock red_block, blue_block;
    if (!request_gain_tables(red_block, blue_block)) return;
    const uint64_t green_level = ((sums.site[1] >> 8) + (sums.site[2] >> 8)) / 2;
    const auto red_gain = red_block.as<uint16_t>();
    const auto blue_gain = blue_block.as<uint16_t>();
    build_code_gains(red_gain, green_level, sums.site[0] >> 8);
    build_code_gains(blue_gain, green_level, sums.site[3] >> 8);

    // Local copies, which the compiler knows the frame cannot overwrite.
    std::array<uint16_t, 256> red_local{};
    std::array<uint16_t, 256> blue_local{};
    std::copy_n(red_gain.begin(), red_local.size(), red_local.begin());
    std::copy_n(blue_gain.begin(), blue_local.size(), blue_local.begin());

    const uint8_t* const in = raw.data();
    uint16_t* const out = wcd.data();
    const size_t pairs_down = h / 2;
    const size_t pairs_across = w / 2;
    for (size_t p = 0; p < pairs_down; ++p) {
        const size_t top = 2 * p * w;
#pragma GCC unroll 8
        for (size_t q = 0; q < pairs_across; ++q) out[top + 2 * q] = red_local[in[top + 2 * q]];
        const size_t bottom = top + w;
#pragma GCC unroll 8
        for (size_t q = 0; q < pairs_across; ++q) out[bottom + 2 * q + 1] = blue_local[in[bottom + 2 * q + 1]];
    }
}
