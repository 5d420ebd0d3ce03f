// Chroma block-DCT smoothing: each 8x8 block goes through a separable orthonormal
// DCT, coefficients below their frequency's step vanish, and the block is rebuilt.
// Sums run in IEEE double, rows then columns, k ascending: the last bit decides some blocks.

#include "vga/smooth_chroma.h"

#include <cmath>
#include <cstddef>

#include "platform/fork_guard.h"
#include "vga/dct_cosines.h"
#include "vga/kernels.h"
#include "vga/smooth_chroma_kernel.h"

namespace {

DctTables build_dct_tables() {
    DctTables t{};
    for (int n = 0; n < 8; ++n) {
        const double c0 = 1.0 / std::sqrt(8.0);
        t.basis[0][n] = c0;
        t.basis_t[n][0] = c0;
    }
    for (int k = 1; k < 8; ++k) {
        for (int n = 0; n < 8; ++n) {
            const double c = std::sqrt(0.25) * kDctCosines[k - 1][n];
            t.basis[k][n] = c;
            t.basis_t[n][k] = c;
        }
    }
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) t.quant[u][v] = (u + 1 + v + 1) * 256;
    }
    return t;
}

// Nearest integer, halves away from zero, by adding a half and truncating as
// the stage's rule says (not lround). |d| stays below 8 x 32768 here.
int32_t round_coefficient(double d) {
    return d >= 0.0 ? static_cast<int32_t>(d + 0.5)   // NOLINT(bugprone-incorrect-roundings): the rule's rounding
                    : static_cast<int32_t>(d - 0.5);  // NOLINT(bugprone-incorrect-roundings): the rule's rounding
}

uint16_t store_sample(double y) {
    if (y < 0.0) return 0;
    if (y > 65535.0) return 65535;
    return static_cast<uint16_t>(
        static_cast<int32_t>(y + 0.5));  // NOLINT(bugprone-incorrect-roundings): the rule's rounding
}

// Transforms, quantises and inverts one block of centred samples in place.
void smooth_centred(const DctTables& tables, std::array<std::array<double, 8>, 8>& x) {
    const DctMatrix& c = tables.basis;
    const DctMatrix& ct = tables.basis_t;
    std::array<std::array<double, 8>, 8> t;

    // Forward, along rows: T[r][v] = sum_k X[r][k] C[v][k].
    for (int r = 0; r < 8; ++r) {
        for (int v = 0; v < 8; ++v) {
            double s = 0.0;
            for (int k = 0; k < 8; ++k) s = s + x[r][k] * c[v][k];
            t[r][v] = s;
        }
    }
    // Forward, along columns, then round and quantise:
    // D[u][v] = sum_k C[u][k] T[k][v].
    std::array<std::array<int32_t, 8>, 8> q;
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            double s = 0.0;
            for (int k = 0; k < 8; ++k) s = s + c[u][k] * t[k][v];
            const int32_t step = tables.quant[u][v];
            q[u][v] = round_coefficient(s) / step * step;
        }
    }
    // Inverse, along rows: T[u][c] = sum_k q[u][k] C[k][c].
    for (int u = 0; u < 8; ++u) {
        for (int col = 0; col < 8; ++col) {
            double s = 0.0;
            for (int k = 0; k < 8; ++k) s = s + static_cast<double>(q[u][k]) * ct[col][k];
            t[u][col] = s;
        }
    }
    // Inverse, along columns: Y[r][c] = sum_k C[k][r] T[k][c], re-biased.
    for (int r = 0; r < 8; ++r) {
        for (int col = 0; col < 8; ++col) {
            double s = 0.0;
            for (int k = 0; k < 8; ++k) s = s + ct[r][k] * t[k][col];
            x[r][col] = s + 32768.0;
        }
    }
}

void smooth_block(const DctTables& tables, std::span<uint16_t> plane, int16_t width, int16_t height, int32_t x,
                  int32_t y) {
    if (width < 1 || height < 1) return;
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const size_t stride = static_cast<size_t>(width);
    if (plane.size() < stride * static_cast<size_t>(height)) return;

    // Rows and columns of the block inside the plane; the rest repeat the last ones.
    const int32_t rows = height - y < 8 ? height - y : 8;
    const int32_t cols = width - x < 8 ? width - x : 8;
    const size_t origin = static_cast<size_t>(y) * stride + static_cast<size_t>(x);

    std::array<std::array<double, 8>, 8> block;
    for (int32_t r = 0; r < 8; ++r) {
        const size_t row = origin + static_cast<size_t>(r < rows ? r : rows - 1) * stride;
        for (int32_t c = 0; c < 8; ++c) {
            const int32_t centred = int32_t{plane[row + static_cast<size_t>(c < cols ? c : cols - 1)]} - 32768;
            block[r][c] = static_cast<double>(centred);
        }
    }

    smooth_centred(tables, block);

    for (int32_t r = 0; r < rows; ++r) {
        const size_t row = origin + static_cast<size_t>(r) * stride;
        for (int32_t c = 0; c < cols; ++c) plane[row + static_cast<size_t>(c)] = store_sample(block[r][c]);
    }
}

}  // namespace

const DctTables& vga_dct_tables() {
    return platform::built_once<DctTables>([] { return build_dct_tables(); });
}

void vga_init_dct() { static_cast<void>(vga_dct_tables()); }

void vga_smooth_block(std::span<uint16_t> plane, int16_t width, int16_t height, int32_t x, int32_t y) {
    smooth_block(vga_dct_tables(), plane, width, height, x, y);
}

void vga_smooth_chroma_reference(std::span<uint16_t> half, int16_t width, int16_t height) {
    const DctTables& tables = vga_dct_tables();
    for (int32_t y = 0; y < height; y += 8) {
        for (int32_t x = 0; x < width; x += 8) smooth_block(tables, half, width, height, x, y);
    }
}

namespace {

// The checks of vga_smooth_block, made once for the whole plane.
bool plane_fits(std::span<uint16_t> half, int16_t width, int16_t height) {
    return width >= 1 && height >= 1 && half.size() >= static_cast<size_t>(width) * static_cast<size_t>(height);
}

}  // namespace

void vga_smooth_chroma_vector(std::span<uint16_t> half, int16_t width, int16_t height) {
    if (!plane_fits(half, width, height)) return;
    smooth_chroma_kernel::smooth_plane<smooth_chroma_kernel::D2, smooth_chroma_kernel::I2, smooth_chroma_kernel::U2>(
        vga_dct_tables(), half, width, height);
}

void vga_smooth_chroma(std::span<uint16_t> half, int16_t width, int16_t height) {
    vga_kernels().smooth_chroma(half, width, height);
}
