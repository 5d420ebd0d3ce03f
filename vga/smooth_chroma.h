// Chroma block-DCT smoothing: 8x8 blocks of a half-size chroma plane are
// transformed, quantised with frequency-dependent steps and transformed back.
#pragma once

#include <array>
#include <cstdint>
#include <span>

using DctMatrix = std::array<std::array<double, 8>, 8>;

// Orthonormal DCT basis C[k][n] (k = frequency, n = sample position), its
// transpose, and the quantiser step Q[u][v] of each coefficient.
struct DctTables {
    DctMatrix basis;
    DctMatrix basis_t;
    std::array<std::array<int32_t, 8>, 8> quant;
};

// The tables, built once for the process on first use (safe from any thread)
// and never written again, so frames can be smoothed on many threads at once.
const DctTables& vga_dct_tables();
// Makes sure the tables exist; the driver calls it before the chroma work.
void vga_init_dct();
// Smooths every block of the plane, in row order, with the fastest kernel this CPU runs.
void vga_smooth_chroma(std::span<uint16_t> half, int16_t width, int16_t height);
// The readable form, block by block through vga_smooth_block; the fast kernels
// below give the same bytes and are held to it by a checker.
void vga_smooth_chroma_reference(std::span<uint16_t> half, int16_t width, int16_t height);
// Two double lanes, on any host.
void vga_smooth_chroma_vector(std::span<uint16_t> half, int16_t width, int16_t height);
// Smooths the 8x8 block whose top-left sample is (x, y) of a width x height plane.
// Samples of a block that reach past the plane repeat the nearest sample inside
// it; only samples inside the plane are written back.
void vga_smooth_block(std::span<uint16_t> plane, int16_t width, int16_t height, int32_t x, int32_t y);
