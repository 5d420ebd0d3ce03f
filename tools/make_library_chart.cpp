// Writes a raw library test-chart frame: 512x246 bytes in the mosaic layout
// (red at even row and column, blue at odd row and column, green elsewhere)
// holding colour patches, a grey ramp and fine lines. Usage: make_library_chart OUT

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 246;

struct Rgb {
    uint8_t r, g, b;
};

constexpr std::array<Rgb, 12> kPatches = {{{115, 82, 68},  {194, 150, 130}, {98, 122, 157}, {87, 108, 67},
                                           {133, 128, 177}, {103, 189, 170}, {214, 126, 44}, {80, 91, 166},
                                           {193, 90, 99},   {94, 60, 108},   {157, 188, 64}, {224, 163, 46}}};

Rgb chart_colour(int x, int y) {
    // Rows 0-7 and 240-245 fall outside the part of the picture the converter
    // keeps; they carry a mid grey so the edges are easy to tell apart.
    if (y < 8 || y >= 240 || x < 4) return {128, 128, 128};
    const int top = 8, patches_end = 8 + 140, ramp_end = patches_end + 50;
    const int cx = x - 4, cw = kWidth - 4;
    if (y < patches_end) {  // 4 x 3 colour patches with a dark frame between them
        const int px = cx * 4 / cw, py = (y - top) * 3 / (patches_end - top);
        const int lx = cx - px * cw / 4, ly = (y - top) - py * (patches_end - top) / 3;
        if (lx < 4 || ly < 4) return {20, 20, 20};
        return kPatches[static_cast<size_t>(py * 4 + px)];
    }
    if (y < ramp_end) {  // grey ramp, left to right
        const auto v = static_cast<uint8_t>(cx * 255 / (cw - 1));
        return {v, v, v};
    }
    // fine lines: alternating one- and two-pixel black and white stripes
    const bool white = (cx < cw / 2) ? (cx % 2 == 0) : ((cx / 2) % 2 == 0);
    const uint8_t v = white ? 235 : 16;
    return {v, v, v};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_library_chart OUT\n", stderr);
        return 2;
    }
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = chart_colour(x, y);
            const bool even_row = y % 2 == 0, even_col = x % 2 == 0;
            frame[static_cast<size_t>(y * kWidth + x)] =
                (even_row && even_col) ? c.r : (!even_row && !even_col) ? c.b : c.g;
        }
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(frame.data(), 1, frame.size(), out) != frame.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
