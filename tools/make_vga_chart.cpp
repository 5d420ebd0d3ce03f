// Writes a raw VGA test-chart frame in the sensor's mosaic layout (red at even
// row and column, blue at odd row and column, green elsewhere): colour patches,
// a grey ramp and fine lines. Usage: make_vga_chart OUT [half]

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Rgb {
    uint8_t r, g, b;
};

constexpr std::array<Rgb, 12> kPatches = {{{115, 82, 68},  {194, 150, 130}, {98, 122, 157}, {87, 108, 67},
                                           {133, 128, 177}, {103, 189, 170}, {214, 126, 44}, {80, 91, 166},
                                           {193, 90, 99},   {94, 60, 108},   {157, 188, 64}, {224, 163, 46}}};

Rgb chart_colour(int x, int y, int w, int h) {
    const int band = h / 8;
    if (y < 5 * band) {  // 4 x 3 colour patches with a dark frame between them
        const int cols = 4, rows = 3;
        const int px = x * cols / w, py = y * rows / (5 * band);
        const int lx = x - px * w / cols, ly = y - py * (5 * band) / rows;
        if (lx < 4 || ly < 4) return {20, 20, 20};
        return kPatches[static_cast<size_t>(py * cols + px)];
    }
    if (y < 7 * band) {  // grey ramp, left to right
        const auto v = static_cast<uint8_t>(x * 255 / (w - 1));
        return {v, v, v};
    }
    // fine lines: alternating one- and two-pixel black and white stripes
    const bool white = (x < w / 2) ? (x % 2 == 0) : ((x / 2) % 2 == 0);
    const uint8_t v = white ? 235 : 16;
    return {v, v, v};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: make_vga_chart OUT [half]\n", stderr);
        return 2;
    }
    const bool half = argc > 2 && std::strcmp(argv[2], "half") == 0;
    const int w = half ? 320 : 640, h = half ? 240 : 480;
    std::vector<uint8_t> frame(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = chart_colour(x, y, w, h);
            const bool even_row = y % 2 == 0, even_col = x % 2 == 0;
            frame[static_cast<size_t>(y * w + x)] = (even_row && even_col) ? c.r : (!even_row && !even_col) ? c.b : c.g;
        }
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(frame.data(), 1, frame.size(), out) != frame.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
