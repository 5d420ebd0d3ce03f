// The test chart's scene, shared by the chart writers: twelve colour patches in
// complementary pairs, so that the chart averages to grey under a grey-world
// white balance, and the mosaic layout (red at even row and column, blue at odd).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace chart {

struct Rgb {
    uint8_t r, g, b;
};

// Display colours of the patches the chart names; each gets a partner below.
// Top row: red, orange, yellow, green. Third row, left pair: skin and brown.
constexpr std::array<Rgb, 4> kTopRow = {{{190, 40, 45}, {235, 140, 30}, {230, 200, 40}, {60, 150, 60}}};
constexpr std::array<Rgb, 2> kThirdRow = {{{205, 150, 125}, {120, 80, 50}}};

// Neutral levels of the chart, as display values.
constexpr uint8_t kFrameDark = 20;  // the frame between patches
constexpr uint8_t kLineDark = 16;
constexpr uint8_t kLineLight = 235;

struct Levels {
    int32_t r, g, b;
};

// The complement of a colour in a linear level domain keeps its largest and
// smallest level and mirrors each channel between them (red becomes cyan), so
// a patch and its complement of the same area add up to grey.
constexpr Levels complement(Levels c) {
    const int32_t sum = std::max({c.r, c.g, c.b}) + std::min({c.r, c.g, c.b});
    return {sum - c.r, sum - c.g, sum - c.b};
}

// The raw code whose level lies nearest to `level` (the lower code on a tie);
// `code_level` gives the level each code stands for and never decreases.
template <typename CodeLevel>
uint8_t nearest_code(int32_t level, CodeLevel code_level) {
    int best = 0;
    for (int c = 1; c < 256; ++c) {
        const int32_t d = code_level(static_cast<uint8_t>(c)) - level;
        const int32_t best_d = code_level(static_cast<uint8_t>(best)) - level;
        if ((d < 0 ? -d : d) < (best_d < 0 ? -best_d : best_d)) best = c;
    }
    return static_cast<uint8_t>(best);
}

// The twelve patches as raw codes, row by row (4 x 3): the top row, the
// complement of each below it, then skin, its complement, brown, its complement.
// `display_level` maps a display value to the linear level in which the white
// balance averages, `code_level` a raw code to its level. A complement is formed
// from the levels the named patch's codes really carry, so only its own rounding
// keeps the pair from grey.
template <typename DisplayLevel, typename CodeLevel>
std::array<Rgb, 12> patches(DisplayLevel display_level, CodeLevel code_level) {
    const auto code_of = [&](int32_t level) { return nearest_code(level, code_level); };
    const auto named = [&](Rgb c) {
        return Rgb{code_of(display_level(c.r)), code_of(display_level(c.g)), code_of(display_level(c.b))};
    };
    const auto partner = [&](Rgb codes) {
        const Levels l = complement({code_level(codes.r), code_level(codes.g), code_level(codes.b)});
        return Rgb{code_of(l.r), code_of(l.g), code_of(l.b)};
    };
    std::array<Rgb, 12> out{};
    for (size_t i = 0; i < 4; ++i) {
        out[i] = named(kTopRow[i]);
        out[4 + i] = partner(out[i]);
    }
    for (size_t i = 0; i < 2; ++i) {
        out[8 + 2 * i] = named(kThirdRow[i]);
        out[9 + 2 * i] = partner(out[8 + 2 * i]);
    }
    return out;
}

// Which colour the site at (x, y) carries.
constexpr uint8_t site_value(Rgb c, int x, int y) {
    const bool even_row = y % 2 == 0, even_col = x % 2 == 0;
    return (even_row && even_col) ? c.r : (!even_row && !even_col) ? c.b : c.g;
}

}  // namespace chart
