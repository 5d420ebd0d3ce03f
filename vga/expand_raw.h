// Expansion of the widened 8-bit codes to 16-bit samples through the fixed
// table (entries 0..870, non-decreasing) scaled by 64.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Indexed by the 8-bit code 0..255.
// clang-format off: sixteen entries a row
inline constexpr std::array<uint16_t, 256> vga_expand_table = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,
    22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  42,  42,  43,
    44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,
    66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,
    89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 102, 103, 104, 105, 106, 108, 109, 110, 111, 112,
    114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 126, 127, 129, 130, 132, 133, 135, 136, 138, 139, 140,
    142, 143, 144, 146, 147, 148, 150, 152, 154, 156, 158, 160, 162, 163, 165, 166, 168, 169, 171, 172, 174, 176,
    178, 180, 182, 184, 186, 188, 190, 192, 194, 196, 198, 200, 202, 205, 207, 210, 213, 216, 219, 222, 224, 226,
    229, 231, 234, 236, 238, 241, 243, 246, 252, 258, 262, 266, 270, 273, 276, 279, 282, 285, 288, 291, 294, 300,
    306, 312, 318, 322, 326, 330, 336, 342, 346, 350, 354, 358, 362, 366, 378, 384, 390, 396, 402, 414, 426, 432,
    438, 442, 446, 450, 456, 462, 474, 486, 498, 510, 516, 522, 534, 546, 558, 570, 576, 582, 588, 594, 606, 618,
    630, 642, 654, 678, 690, 702, 726, 750, 762, 786, 822, 846, 862, 870,
};
// clang-format on

// The 16-bit sample each code becomes: its table entry scaled by 64.
inline constexpr std::array<uint16_t, 256> vga_expanded_samples = [] {
    std::array<uint16_t, 256> scaled{};
    for (size_t c = 0; c < scaled.size(); ++c) scaled[c] = static_cast<uint16_t>(vga_expand_table[c] << 6);
    return scaled;
}();

// Sizes of 0 or below, or spans shorter than width x height, leave `wcd` untouched.
void vga_expand_raw(std::span<uint16_t> wcd, int16_t width, int16_t height);

// The widening and the expansion in one pass over the frame: the same wcd as
// vga_load_raw followed by vga_expand_raw, without writing and reading the
// widened codes in between.
void vga_load_and_expand_raw(std::span<const uint8_t> raw, int16_t width, int16_t height, std::span<uint16_t> wcd);

// One row of codes expanded, then the upper bytes of its w / 2 pairs' even and
// odd samples added to the sums (the readable form of
// VgaKernels::expand_row_summed).
void vga_expand_row_summed_reference(const uint8_t* in, uint16_t* out, size_t w, uint64_t& even, uint64_t& odd);
