// The fast chroma smoother, written once over a vector of double lanes and
// instantiated for two lanes (any host), four (AVX2) and eight (AVX-512). Each lane runs the
// reference's operations in the reference's order, so the bits are the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "vga/smooth_chroma.h"

namespace smooth_chroma_kernel {

using D2 = double __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));
using I2 = int32_t __attribute__((vector_size(8)));
using I4 = int32_t __attribute__((vector_size(16)));
using U2 = uint16_t __attribute__((vector_size(4)));
using U4 = uint16_t __attribute__((vector_size(8)));
using D8 = double __attribute__((vector_size(64)));
using I8 = int32_t __attribute__((vector_size(32)));
using U8 = uint16_t __attribute__((vector_size(16)));

// The block's loops are unrolled by pragma, so its sums stay in registers
// whatever the optimisation level.
// Zero terms may be left out of the inverse sums. Adding an exact zero leaves a
// non-zero sum as it is and can only change the sign of a zero sum; no result
// here tells the zeros apart (rounding, the bias and the clamp treat -0 as +0).
// A coefficient is zero after quantising exactly when |D| < step - 0.5: the
// rounded magnitude trunc(|D| + 0.5) then stays below the step, and from
// step - 0.5 on it reaches it.
template <class V, class VI, class VU16>
[[gnu::always_inline]] inline void smooth_plane(const DctTables& tables, std::span<uint16_t> plane, int32_t width,
                                                int32_t height) {
    using VL = decltype(V{} < V{});  // the lane masks of comparisons
    constexpr int kLanes = sizeof(V) / sizeof(double);
    constexpr int kChunks = 8 / kLanes;
    const auto stride = static_cast<size_t>(width);

    // basis_t[k] as lanes over v (forward rows), basis[k] as lanes over c (inverse rows).
    V ct_rows[8][kChunks];
    V c_rows[8][kChunks];
    V zero_below[8][kChunks];  // step - 0.5, the smallest magnitude that survives quantising
    V steps[8][kChunks];
    for (int k = 0; k < 8; ++k) {
        for (int ch = 0; ch < kChunks; ++ch) {
            std::memcpy(&ct_rows[k][ch], &tables.basis_t[k][static_cast<size_t>(ch) * kLanes], sizeof(V));
            std::memcpy(&c_rows[k][ch], &tables.basis[k][static_cast<size_t>(ch) * kLanes], sizeof(V));
            for (int l = 0; l < kLanes; ++l) {
                steps[k][ch][l] = static_cast<double>(tables.quant[k][ch * kLanes + l]);
                zero_below[k][ch][l] = steps[k][ch][l] - 0.5;
            }
        }
    }
    const VL magnitude_bits = VL{} + INT64_MAX;
    const double c0 = tables.basis[0][0];

    for (int32_t by = 0; by < height; by += 8) {
        const int32_t rows = height - by < 8 ? height - by : 8;
        for (int32_t bx = 0; bx < width; bx += 8) {
            const int32_t cols = width - bx < 8 ? width - bx : 8;
            uint16_t* origin = plane.data() + static_cast<size_t>(by) * stride + static_cast<size_t>(bx);

            // Centred samples; a partial block repeats its last row and column.
            alignas(32) double x[8][8];
#pragma GCC unroll 8
            for (int32_t r = 0; r < 8; ++r) {
                const uint16_t* src = origin + static_cast<size_t>(r < rows ? r : rows - 1) * stride;
                if (cols == 8) {
#pragma GCC unroll 8
                    for (int ch = 0; ch < kChunks; ++ch) {
                        VU16 raw;
                        std::memcpy(&raw, src + static_cast<size_t>(ch) * kLanes, sizeof raw);
                        const VI centred = __builtin_convertvector(raw, VI) - 32768;
                        const V lanes = __builtin_convertvector(centred, V);
                        std::memcpy(&x[r][static_cast<size_t>(ch) * kLanes], &lanes, sizeof lanes);
                    }
                } else {
#pragma GCC unroll 8
                    for (int32_t c = 0; c < 8; ++c) {
                        x[r][c] = static_cast<double>(int32_t{src[c < cols ? c : cols - 1]} - 32768);
                    }
                }
            }

            // Forward along rows, lanes over v: T[r][v] = sum_k X[r][k] C[v][k]. The
            // sums of all rows advance together, k outermost, so no sum waits on
            // the one before it; each still adds its terms in k order.
            V t[8][kChunks];
#pragma GCC unroll 8
            for (int r = 0; r < 8; ++r) {
#pragma GCC unroll 8
                for (int ch = 0; ch < kChunks; ++ch) t[r][ch] = V{};
            }
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
#pragma GCC unroll 8
                for (int r = 0; r < 8; ++r) {
#pragma GCC unroll 8
                    for (int ch = 0; ch < kChunks; ++ch) t[r][ch] = t[r][ch] + x[r][k] * ct_rows[k][ch];
                }
            }
            // Forward along columns, lanes over v: D[u][v] = sum_k C[u][k] T[k][v]; note which survive.
            V d[8][kChunks];
#pragma GCC unroll 8
            for (int u = 0; u < 8; ++u) {
#pragma GCC unroll 8
                for (int ch = 0; ch < kChunks; ++ch) d[u][ch] = V{};
            }
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
#pragma GCC unroll 8
                for (int u = 0; u < 8; ++u) {
#pragma GCC unroll 8
                    for (int ch = 0; ch < kChunks; ++ch) d[u][ch] = d[u][ch] + tables.basis[u][k] * t[k][ch];
                }
            }
            VL any_row[8];
            VL any_ac = VL{};
#pragma GCC unroll 8
            for (int u = 0; u < 8; ++u) {
                any_row[u] = VL{};
#pragma GCC unroll 8
                for (int ch = 0; ch < kChunks; ++ch) {
                    const V s = d[u][ch];
                    const V magnitude = __builtin_bit_cast(V, __builtin_bit_cast(VL, s) & magnitude_bits);
                    VL kept = magnitude >= zero_below[u][ch];
                    any_row[u] |= kept;
                    if (u == 0 && ch == 0) kept[0] = 0;  // the DC coefficient
                    any_ac |= kept;
                }
            }
            bool ac = false;
#pragma GCC unroll 8
            for (int l = 0; l < kLanes; ++l) ac = ac || any_ac[l] != 0;

            if (!ac) {
                // Only the DC coefficient can survive: the block comes back flat.
                const double dc = d[0][0][0];
                const int32_t step = tables.quant[0][0];
                const int32_t q =
                    // NOLINTNEXTLINE(bugprone-incorrect-roundings): the readable form rounds this way
                    (dc >= 0.0 ? static_cast<int32_t>(dc + 0.5) : static_cast<int32_t>(dc - 0.5)) / step * step;
                double y = 32768.0;
                if (q != 0) y = c0 * (static_cast<double>(q) * c0) + 32768.0;
                uint16_t value = 0;
                if (y < 0.0) {
                    value = 0;
                } else if (y > 65535.0) {
                    value = 65535;
                } else {
                    // NOLINTNEXTLINE(bugprone-incorrect-roundings): the readable form rounds this way
                    value = static_cast<uint16_t>(static_cast<int32_t>(y + 0.5));
                }
                if (kLanes == 8 && cols == 8) {
                    // Whole rows as one store each (slower than the loop at fewer lanes).
                    using Row = uint16_t __attribute__((vector_size(16)));
                    const Row row = Row{} + value;
                    for (int32_t r = 0; r < rows; ++r) std::memcpy(origin + static_cast<size_t>(r) * stride, &row, 16);
                } else {
                    for (int32_t r = 0; r < rows; ++r) {
                        uint16_t* dst = origin + static_cast<size_t>(r) * stride;
                        for (int32_t c = 0; c < cols; ++c) dst[c] = value;
                    }
                }
                continue;
            }

            // Round halves away from zero and quantise, row by row where anything survives.
            alignas(32) double q[8][8];
            bool row_kept[8];
#pragma GCC unroll 8
            for (int u = 0; u < 8; ++u) {
                bool kept = false;
#pragma GCC unroll 8
                for (int l = 0; l < kLanes; ++l) kept = kept || any_row[u][l] != 0;
                row_kept[u] = kept;
                if (!kept) continue;
// d - 0.5 is d + (-0.5); the integer quotient by the step is the
// truncated double quotient, since a non-integer one lies at least
// 1/4096 from an integer and both values are below 2^20.
#pragma GCC unroll 8
                for (int ch = 0; ch < kChunks; ++ch) {
                    const V s = d[u][ch];
                    const V half = s >= V{} ? V{} + 0.5 : V{} - 0.5;
                    const V rounded = __builtin_convertvector(__builtin_convertvector(s + half, VI), V);
                    const V quotient = __builtin_convertvector(__builtin_convertvector(rounded / steps[u][ch], VI), V);
                    const V kept_value = quotient * steps[u][ch];
                    std::memcpy(&q[u][static_cast<size_t>(ch) * kLanes], &kept_value, sizeof kept_value);
                }
            }

// Inverse along rows, lanes over c: T[u][c] = sum_k q[u][k] C[k][c]; the
// kept rows' sums advance together, k outermost, zero terms left out where
// that pays.
#pragma GCC unroll 8
            for (int u = 0; u < 8; ++u) {
#pragma GCC unroll 8
                for (int ch = 0; ch < kChunks; ++ch) t[u][ch] = V{};
            }
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
#pragma GCC unroll 8
                for (int u = 0; u < 8; ++u) {
                    // At eight lanes the row is one register, and the test costs
                    // more than the product it saves.
                    if (!row_kept[u] || (kChunks > 1 && q[u][k] == 0.0)) continue;
#pragma GCC unroll 8
                    for (int ch = 0; ch < kChunks; ++ch) t[u][ch] = t[u][ch] + q[u][k] * c_rows[k][ch];
                }
            }
            // Inverse along columns, lanes over c: Y[r][c] = sum_k C[k][r] T[k][c], over the kept rows k.
            V y[8][kChunks];
#pragma GCC unroll 8
            for (int r = 0; r < 8; ++r) {
#pragma GCC unroll 8
                for (int ch = 0; ch < kChunks; ++ch) y[r][ch] = V{};
            }
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k) {
                if (!row_kept[k]) continue;
#pragma GCC unroll 8
                for (int r = 0; r < 8; ++r) {
#pragma GCC unroll 8
                    for (int ch = 0; ch < kChunks; ++ch) y[r][ch] = y[r][ch] + tables.basis_t[r][k] * t[k][ch];
                }
            }
            // Re-biased and stored: below 0 gives 0, above 65535 gives 65535, otherwise y + 0.5 truncated.
            const V lo = V{};
            const V hi = V{} + 65535.0;
            for (int r = 0; r < rows; ++r) {
                uint16_t* dst = origin + static_cast<size_t>(r) * stride;
#pragma GCC unroll 8
                for (int ch = 0; ch < kChunks; ++ch) {
                    V v = y[r][ch] + 32768.0;
                    v = v < lo ? lo : v;
                    v = v > hi ? hi : v;
                    const VI stored = __builtin_convertvector(v + 0.5, VI);
                    if (kLanes == 8 && cols == 8) {
                        // 0..65535 after the clamp: narrowed lane by lane, stored as
                        // one (at eight lanes only, where it pays).
                        const VU16 narrow = __builtin_convertvector(stored, VU16);
                        std::memcpy(dst + static_cast<size_t>(ch) * kLanes, &narrow, sizeof narrow);
                    } else {
                        for (int l = 0; l < kLanes && ch * kLanes + l < cols; ++l) {
                            dst[ch * kLanes + l] = static_cast<uint16_t>(stored[l]);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace smooth_chroma_kernel
