// The trigonometry of the chroma smoother's DCT basis as constants: pi and the
// cosine of each argument the basis uses, every one the double nearest the
// exact value (a test holds them to a high-precision evaluation), so the basis
// has the same bits with any C library.
#pragma once

#include <array>

// pi as 4 atan(1) gives it: the double nearest pi.
inline constexpr double kDctPi = 0x1.921fb54442d18p+1;

// The argument of basis row k and column n, formed in double in this order.
constexpr double dct_cosine_argument(int k, int n) { return (2 * n + 1) * kDctPi * k / 16.0; }

// kDctCosines[k - 1][n] = cos(dct_cosine_argument(k, n)) rounded to nearest, k = 1..7.
inline constexpr std::array<std::array<double, 8>, 7> kDctCosines = {{
    {0x1.f6297cff75cbp-1, 0x1.a9b66290ea1a3p-1, 0x1.1c73b39ae68c9p-1, 0x1.8f8b83c69a60dp-3, -0x1.8f8b83c69a608p-3,
     -0x1.1c73b39ae68c6p-1, -0x1.a9b66290ea1a4p-1, -0x1.f6297cff75cbp-1},
    {0x1.d906bcf328d46p-1, 0x1.87de2a6aea964p-2, -0x1.87de2a6aea962p-2, -0x1.d906bcf328d46p-1, -0x1.d906bcf328d47p-1,
     -0x1.87de2a6aea96dp-2, 0x1.87de2a6aea967p-2, 0x1.d906bcf328d44p-1},
    {0x1.a9b66290ea1a3p-1, -0x1.8f8b83c69a608p-3, -0x1.f6297cff75cbp-1, -0x1.1c73b39ae68c8p-1, 0x1.1c73b39ae68c5p-1,
     0x1.f6297cff75cb2p-1, 0x1.8f8b83c69a5fep-3, -0x1.a9b66290ea19ap-1},
    {0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bccp-1, -0x1.6a09e667f3bcep-1, 0x1.6a09e667f3bcbp-1, 0x1.6a09e667f3bcep-1,
     -0x1.6a09e667f3bc5p-1, -0x1.6a09e667f3bc9p-1, 0x1.6a09e667f3bc4p-1},
    {0x1.1c73b39ae68c9p-1, -0x1.f6297cff75cbp-1, 0x1.8f8b83c69a60cp-3, 0x1.a9b66290ea1a5p-1, -0x1.a9b66290ea1a2p-1,
     -0x1.8f8b83c69a641p-3, 0x1.f6297cff75cafp-1, -0x1.1c73b39ae68c2p-1},
    {0x1.87de2a6aea964p-2, -0x1.d906bcf328d47p-1, 0x1.d906bcf328d44p-1, -0x1.87de2a6aea965p-2, -0x1.87de2a6aea971p-2,
     0x1.d906bcf328d4cp-1, -0x1.d906bcf328d49p-1, 0x1.87de2a6aea924p-2},
    {0x1.8f8b83c69a60dp-3, -0x1.1c73b39ae68c8p-1, 0x1.a9b66290ea1a5p-1, -0x1.f6297cff75cb2p-1, 0x1.f6297cff75cbp-1,
     -0x1.a9b66290ea198p-1, 0x1.1c73b39ae68dcp-1, -0x1.8f8b83c69a598p-3},
}};
