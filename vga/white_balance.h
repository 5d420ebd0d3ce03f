// Grey-world white balance of the 16-bit mosaic: red and blue sites are scaled
// through gain tables so their means meet the green mean.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The gain tables of the stage on any 16-bit mosaic, one entry per sample
// value; the stage writes every entry it reads.
struct WhiteBalanceTables {
    std::array<uint16_t, 65536> red;
    std::array<uint16_t, 65536> blue;
};

// Balances wcd in place through `tables`; a span shorter than width x height
// is left alone. The faster form (a gain entry worked out only for the values
// the frame holds) gives the same bytes as the readable twin.
void vga_white_balance(std::span<uint16_t> wcd, int16_t width, int16_t height, WhiteBalanceTables& tables);
void vga_white_balance_reference(std::span<uint16_t> wcd, int16_t width, int16_t height, WhiteBalanceTables& tables);

// Upper-byte sums of the samples at each site of the 2x2 pairs: [0] top left
// (red), [1] top right, [2] bottom left (the greens), [3] bottom right (blue).
struct MosaicSiteSums {
    uint64_t site[4] = {};
};

// The upper bytes of the even and the odd samples of `pairs` pairs of one row,
// added to the running sums.
void vga_add_pair_sums(const uint16_t* row, size_t pairs, uint64_t& even, uint64_t& odd);

// The gains of a mosaic whose samples are the expansion of 8-bit codes: one
// entry per code, the entry the stage's table holds for that code's sample.
struct CodeGains {
    std::array<uint16_t, 256> red;
    std::array<uint16_t, 256> blue;
};
// Fills every entry of `gains` from the site sums of the expanded mosaic.
void vga_code_gains(const MosaicSiteSums& sums, CodeGains& gains);
// out[2q] = table[in[2q]] for q below `pairs` (the readable form of
// VgaKernels::balance_sites).
void vga_balance_sites_reference(const uint8_t* in, uint16_t* out, size_t pairs, const uint16_t* table);
