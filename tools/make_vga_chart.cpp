// Writes a raw VGA test-chart frame in the sensor's mosaic layout: colour patches
// in complementary pairs, a grey ramp and fine lines, balanced so that each colour
// averages the same over the frame. Usage: make_vga_chart OUT [half]

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "maths/rounded_pow.h"
#include "tools/chart_scene.h"
#include "vga/expand_raw.h"

namespace {

using chart::Rgb;

// The pipeline averages the expanded levels and later lifts the luma by a gamma
// of 1.7; a display value v therefore asks for the level (v / 255)^1.7 of full
// scale, so that the developed chart shows roughly the values named here. The
// correctly rounded pow writes the same chart with any C library.
int32_t display_level(uint8_t v) { return static_cast<int32_t>(std::lround(870.0 * rounded_pow(v / 255.0, 1.7))); }

int32_t code_level(uint8_t code) { return vga_expand_table[code]; }

uint8_t grey_code(uint8_t v) { return chart::nearest_code(display_level(v), code_level); }

Rgb grey(uint8_t v) {
    const uint8_t c = grey_code(v);
    return {c, c, c};
}

// Fine lines in four quarters: one-pixel columns with white on the even columns,
// the same on the odd columns (each alone would put all red sites on white and
// all blue sites on black), two-pixel columns and two-pixel rows.
bool line_is_light(int x, int y, int w) {
    switch (x * 4 / w) {
        case 0: return x % 2 == 0;
        case 1: return x % 2 == 1;
        case 2: return (x / 2) % 2 == 0;
        default: return (y / 2) % 2 == 0;
    }
}

Rgb chart_colour(const std::array<Rgb, 12>& patches, int x, int y, int w, int h) {
    const int band = h / 8;
    if (y < 5 * band) {  // 4 x 3 colour patches with a dark frame between them
        const int cols = 4, rows = 3;
        const int px = x * cols / w, py = y * rows / (5 * band);
        const int lx = x - px * w / cols, ly = y - py * (5 * band) / rows;
        if (lx < 4 || ly < 4) return grey(chart::kFrameDark);
        return patches[static_cast<size_t>(py) * cols + static_cast<size_t>(px)];
    }
    if (y < 7 * band) {  // grey ramp, left to right, even steps of display value
        return grey(static_cast<uint8_t>(x * 255 / (w - 1)));
    }
    return grey(line_is_light(x, y - 7 * band, w) ? chart::kLineLight : chart::kLineDark);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: make_vga_chart OUT [half]\n", stderr);
        return 2;
    }
    const bool half = argc > 2 && std::strcmp(argv[2], "half") == 0;
    const int w = half ? 320 : 640, h = half ? 240 : 480;
    const std::array<Rgb, 12> patches = chart::patches(display_level, code_level);
    std::vector<uint8_t> frame(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            frame[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                chart::site_value(chart_colour(patches, x, y, w, h), x, y);
        }
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(frame.data(), 1, frame.size(), out) != frame.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
