// Deterministic photograph-like test frames for the benchmarks: a sky gradient with
// a soft sun, a hill line, a building with windows, a shaded ball, grass texture,
// a fence of fine stripes, sensor noise and a few hot and dead sites.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

struct SceneRgb {
    double r, g, b;
};

// Integer hash of a site, uniform over 32 bits; the same on every host.
inline uint32_t site_hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint64_t z = (uint64_t{x} << 32 | y) + 0x9E3779B97F4A7C15ull * (seed + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
}

// Noise in [-1, 1).
inline double site_noise(uint32_t x, uint32_t y, uint32_t seed) {
    return static_cast<double>(site_hash(x, y, seed) & 0xFFFFu) / 32768.0 - 1.0;
}

// The scene at (u, v) in [0, 1)^2 from the top-left; `px` is one pixel in u,
// so the texture keeps its size in pixels at any frame size.
inline SceneRgb scene_colour(double u, double v, double px) {
    const double horizon = 0.45 + 0.04 * std::sin(7.0 * u) + 0.02 * std::sin(23.0 * u + 1.0);
    SceneRgb c;
    if (v < horizon) {
        c = {95.0 + 70.0 * v, 135.0 + 60.0 * v, 215.0 - 35.0 * v};
        const double du = u - 0.8, dv = (v - 0.15) * 0.75;
        const double glow = std::exp(-(du * du + dv * dv) * 60.0);
        c = {c.r + 150.0 * glow, c.g + 120.0 * glow, c.b + 30.0 * glow};
    } else {
        const double depth = (v - horizon) / (1.0 - horizon);
        const double grass = std::sin(u / px * 1.7 + 3.0 * std::sin(v / px * 0.21)) * std::sin(v / px * 0.9);
        c = {70.0 + 50.0 * depth + 14.0 * grass, 110.0 + 40.0 * depth + 18.0 * grass, 45.0 + 20.0 * depth + 6.0 * grass};
    }
    // Building with a grid of windows: long straight edges.
    if (u > 0.08 && u < 0.34 && v > 0.22 && v < 0.82) {
        const double wu = std::fmod((u - 0.08) * 14.0, 1.0), wv = std::fmod((v - 0.22) * 16.0, 1.0);
        const bool window = wu > 0.3 && wu < 0.75 && wv > 0.25 && wv < 0.7;
        const double light = 0.85 + 0.15 * (u - 0.08) / 0.26;
        c = window ? SceneRgb{40.0, 52.0, 70.0} : SceneRgb{190.0 * light, 172.0 * light, 150.0 * light};
    }
    // Shaded ball: a smooth gradient inside a round edge.
    const double bu = u - 0.6, bv = (v - 0.68) * 0.75;
    const double r2 = (bu * bu + bv * bv) / (0.11 * 0.11);
    if (r2 < 1.0) {
        const double shade = 0.35 + 0.65 * std::sqrt(1.0 - r2) * (1.0 - 0.6 * (bu + bv) / 0.11 * 0.5);
        c = {225.0 * shade, 40.0 * shade, 35.0 * shade};
    }
    // Fence: fine vertical stripes a few pixels wide.
    if (u > 0.4 && u < 0.97 && v > 0.86 && v < 0.95) {
        const bool post = std::fmod(u / px, 7.0) < 3.0;
        c = post ? SceneRgb{235.0, 232.0, 225.0} : SceneRgb{30.0, 34.0, 28.0};
    }
    return c;
}

inline uint8_t to_byte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// An 8-bit Bayer mosaic (red at even row and column, blue at odd row and column,
// green elsewhere) with sensor noise and about one hot or dead site in 2000.
inline std::vector<uint8_t> scene_mosaic(int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
    const double px = 1.0 / width;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const SceneRgb c = scene_colour((x + 0.5) / width, (y + 0.5) / height, px);
            const bool even_row = y % 2 == 0, even_col = x % 2 == 0;
            const double s = (even_row && even_col) ? c.r : (!even_row && !even_col) ? c.b : c.g;
            const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
            uint8_t value = to_byte(s + 4.0 * site_noise(ux, uy, 1));
            const uint32_t defect = site_hash(ux, uy, 2) % 2000;
            if (defect == 0) value = 255;
            if (defect == 1) value = 3;
            out[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = value;
        }
    }
    return out;
}

// A packed 24-bit DIB (40-byte header, bottom-up rows of blue, green, red) of the
// scene, as the colour library leaves the library job's picture.
inline std::vector<uint8_t> scene_dib(int width, int height) {
    const size_t stride = (static_cast<size_t>(width) * 24 + 31) / 32 * 4;
    std::vector<uint8_t> out(40 + stride * static_cast<size_t>(height));
    const auto put32 = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(width));
    put32(8, static_cast<uint32_t>(height));
    out[12] = 1;   // planes
    out[14] = 24;  // bits per pixel
    put32(20, static_cast<uint32_t>(stride * static_cast<size_t>(height)));
    const double px = 1.0 / width;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = out.data() + 40 + stride * static_cast<size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const SceneRgb c = scene_colour((x + 0.5) / width, (y + 0.5) / height, px);
            const double n = 2.0 * site_noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 3);
            row[3 * x] = to_byte(c.b + n);
            row[3 * x + 1] = to_byte(c.g + n);
            row[3 * x + 2] = to_byte(c.r + n);
        }
    }
    return out;
}

}  // namespace bench
