// Writes a raw library test-chart frame: 512x246 bytes in the mosaic layout,
// holding colour patches in complementary pairs, a grey ramp and fine lines,
// balanced so that each colour averages the same. Usage: make_library_chart OUT

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/chart_scene.h"

namespace {

using chart::Rgb;

constexpr int kWidth = 512;
constexpr int kHeight = 246;

// The converter keeps columns 4-511 and rows 8-239; the chart fills that part.
constexpr int kLeft = 4, kTop = 8, kBottom = 240;
constexpr int kPatchesEnd = 148, kRampEnd = 198;

// Patch columns and rows on even positions, so that every patch holds as many
// sites of each colour as any other; a patch and its complement (the one below
// it, or its neighbour in the third row) have the same area.
constexpr std::array<int, 5> kColumnEdges = {0, 126, 254, 380, 508};  // from kLeft
constexpr std::array<int, 4> kRowEdges = {kTop, 54, 100, kPatchesEnd};

// The colour library develops and balances the raw codes as they are: a code
// is its own level, and a display value its own code.
int32_t level(uint8_t v) { return v; }

Rgb grey(uint8_t v) { return {v, v, v}; }

size_t quarter(int cx) {
    size_t q = 0;
    while (q < 3 && cx >= kColumnEdges[q + 1]) ++q;
    return q;
}

// Fine lines in four parts: one-pixel columns with white on the even columns,
// the same on the odd columns (each alone would put all red sites on white and
// all blue sites on black), two-pixel columns and two-pixel rows.
bool line_is_light(int cx, int ly) {
    switch (quarter(cx)) {
        case 0: return cx % 2 == 0;
        case 1: return cx % 2 == 1;
        case 2: return (cx / 2) % 2 == 0;
        default: return (ly / 2) % 2 == 0;
    }
}

Rgb chart_colour(const std::array<Rgb, 12>& patches, int x, int y) {
    // Rows 0-7 and 240-245 and columns 0-3 fall outside the part of the picture
    // the converter keeps; they carry a mid grey so the edges are easy to tell apart.
    if (y < kTop || y >= kBottom || x < kLeft) return grey(128);
    const int cx = x - kLeft, cw = kWidth - kLeft;
    if (y < kPatchesEnd) {  // 4 x 3 colour patches with a dark frame between them
        size_t py = 0;
        while (y >= kRowEdges[py + 1]) ++py;
        const size_t px = quarter(cx);
        const int lx = cx - kColumnEdges[px], ly = y - kRowEdges[py];
        if (lx < 4 || ly < 4) return grey(chart::kFrameDark);
        return patches[py * 4 + px];
    }
    if (y < kRampEnd) return grey(static_cast<uint8_t>(cx * 255 / (cw - 1)));  // grey ramp, left to right
    return grey(line_is_light(cx, y - kRampEnd) ? chart::kLineLight : chart::kLineDark);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_library_chart OUT\n", stderr);
        return 2;
    }
    const std::array<Rgb, 12> patches = chart::patches(level, level);
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            frame[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] =
                chart::site_value(chart_colour(patches, x, y), x, y);
        }
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(frame.data(), 1, frame.size(), out) != frame.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
