// WebAssembly SIMD128 chroma smoother: whole 8x8 blocks two double lanes at a
// time, each lane doing the readable form's operations in its order; a block
// whose spread proves every AC coefficient quantises to zero skips the
// transform but for its DC term. Partial blocks take the readable form.

#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "vga/smooth_chroma.h"
#include "vga/wasm/simd128_kernels.h"

namespace {

// The forward and inverse bases as lane pairs and as splats, and each
// coefficient's step and smallest magnitude that survives quantising (step - 0.5).
struct Constants {
    v128_t ct_rows[8][4];        // basis_t[k][2ch .. 2ch + 1]: forward rows, lanes over v
    v128_t c_rows[8][4];         // basis[k][2ch .. 2ch + 1]: inverse rows, lanes over c
    v128_t basis_splat[8][8];    // basis[u][k]: forward columns
    v128_t basis_t_splat[8][8];  // basis_t[r][k]: inverse columns
    v128_t steps[8][4];
    v128_t zero_below[8][4];
    v128_t column_bound[4];  // (step[0][v] - 1.5)^2; none for v = 0, the DC's column
    double c0;
    int32_t dc_step;
};

Constants make_constants(const DctTables& t) {
    Constants c{};
    for (size_t k = 0; k < 8; ++k) {
        for (size_t ch = 0; ch < 4; ++ch) {
            c.ct_rows[k][ch] = wasm_f64x2_make(t.basis_t[k][2 * ch], t.basis_t[k][2 * ch + 1]);
            c.c_rows[k][ch] = wasm_f64x2_make(t.basis[k][2 * ch], t.basis[k][2 * ch + 1]);
            const double s0 = t.quant[k][2 * ch], s1 = t.quant[k][2 * ch + 1];
            c.steps[k][ch] = wasm_f64x2_make(s0, s1);
            c.zero_below[k][ch] = wasm_f64x2_make(s0 - 0.5, s1 - 0.5);
        }
        for (size_t j = 0; j < 8; ++j) {
            c.basis_splat[k][j] = wasm_f64x2_splat(t.basis[k][j]);
            c.basis_t_splat[k][j] = wasm_f64x2_splat(t.basis_t[k][j]);
        }
    }
    for (size_t ch = 0; ch < 4; ++ch) {
        const double s0 = t.quant[0][2 * ch] - 1.5, s1 = t.quant[0][2 * ch + 1] - 1.5;
        c.column_bound[ch] = wasm_f64x2_make(ch == 0 ? -1.0 : s0 * s0, s1 * s1);
    }
    c.c0 = t.basis[0][0];
    c.dc_step = t.quant[0][0];
    return c;
}

// The smallest AC step is 768, and an AC coefficient is zero after quantising
// when its magnitude is below step - 0.5. The basis is orthonormal to within
// 2^-52, so by Parseval every AC coefficient of a block is at most the root of
// E = sum (x - mean)^2 over its 64 samples, plus rounding far below 10^-6:
// E <= 767^2 proves the block flat. 64 E = 64 sum x^2 - (sum x)^2 is taken in
// integers from the samples less the block's least one; a spread of 1535 or
// more puts a sample at least 767.5 from the mean, so no such block passes.
constexpr int32_t kFlatSpread = 1535;
constexpr int64_t kFlatBound64 = int64_t{64} * 767 * 767;

uint16_t min_lane(v128_t v) {
    v = wasm_u16x8_min(v, wasm_i16x8_shuffle(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
    v = wasm_u16x8_min(v, wasm_i16x8_shuffle(v, v, 2, 3, 0, 1, 2, 3, 0, 1));
    v = wasm_u16x8_min(v, wasm_i16x8_shuffle(v, v, 1, 0, 1, 0, 1, 0, 1, 0));
    return wasm_u16x8_extract_lane(v, 0);
}

uint16_t max_lane(v128_t v) {
    v = wasm_u16x8_max(v, wasm_i16x8_shuffle(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
    v = wasm_u16x8_max(v, wasm_i16x8_shuffle(v, v, 2, 3, 0, 1, 2, 3, 0, 1));
    v = wasm_u16x8_max(v, wasm_i16x8_shuffle(v, v, 1, 0, 1, 0, 1, 0, 1, 0));
    return wasm_u16x8_extract_lane(v, 0);
}

int32_t sum_lanes(v128_t v) {
    v = wasm_i32x4_add(v, wasm_i32x4_shuffle(v, v, 2, 3, 0, 1));
    v = wasm_i32x4_add(v, wasm_i32x4_shuffle(v, v, 1, 0, 3, 2));
    return wasm_i32x4_extract_lane(v, 0);
}

bool proven_flat(const v128_t (&rows)[8]) {
    v128_t lo = rows[0], hi = rows[0];
    for (size_t r = 1; r < 8; ++r) {
        lo = wasm_u16x8_min(lo, rows[r]);
        hi = wasm_u16x8_max(hi, rows[r]);
    }
    const uint16_t least = min_lane(lo);
    if (int32_t{max_lane(hi)} - least >= kFlatSpread) return false;
    const v128_t base = wasm_i16x8_splat(static_cast<int16_t>(least));
    v128_t sum = wasm_i32x4_splat(0), squares = wasm_i32x4_splat(0);
    for (const v128_t row : rows) {
        const v128_t d = wasm_i16x8_sub(row, base);  // 0 .. 1534
        sum = wasm_i32x4_add(sum, wasm_u32x4_extadd_pairwise_u16x8(d));
        squares = wasm_i32x4_add(squares, wasm_i32x4_dot_i16x8(d, d));
    }
    const int64_t s1 = sum_lanes(sum);
    const int64_t s2 = sum_lanes(squares);
    return 64 * s2 - s1 * s1 <= kFlatBound64;
}

// A row's eight samples, centred, as four double pairs.
void centred_row(v128_t row, v128_t (&out)[4]) {
    const v128_t bias = wasm_i32x4_splat(32768);
    const v128_t lo = wasm_i32x4_sub(wasm_u32x4_extend_low_u16x8(row), bias);
    const v128_t hi = wasm_i32x4_sub(wasm_u32x4_extend_high_u16x8(row), bias);
    out[0] = wasm_f64x2_convert_low_i32x4(lo);
    out[1] = wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(lo, lo, 2, 3, 0, 1));
    out[2] = wasm_f64x2_convert_low_i32x4(hi);
    out[3] = wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(hi, hi, 2, 3, 0, 1));
}

// The value every sample of a block takes when only the DC coefficient `dc`
// can survive: the inverse of that coefficient alone, as the readable form's
// sums come out with every other term zero.
uint16_t flat_value(const Constants& k, double dc) {
    const int32_t step = k.dc_step;
    const int32_t q =
        // NOLINTNEXTLINE(bugprone-incorrect-roundings): the readable form rounds this way
        (dc >= 0.0 ? static_cast<int32_t>(dc + 0.5) : static_cast<int32_t>(dc - 0.5)) / step * step;
    double y = 32768.0;
    if (q != 0) y = k.c0 * (static_cast<double>(q) * k.c0) + 32768.0;
    if (y < 0.0) return 0;
    if (y > 65535.0) return 65535;
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): the readable form rounds this way
    return static_cast<uint16_t>(static_cast<int32_t>(y + 0.5));
}

void fill_block(uint16_t* origin, size_t stride, uint16_t value) {
    const v128_t v = wasm_i16x8_splat(static_cast<int16_t>(value));
    for (size_t r = 0; r < 8; ++r) wasm_v128_store(origin + r * stride, v);
}

// The DC coefficient of a proven flat block: each row's sum of x c0 in k order,
// two rows to a vector, then the column's sum of c0 t in k order.
double dc_coefficient(const Constants& k, const v128_t (&rows)[8]) {
    const v128_t c0 = wasm_f64x2_splat(k.c0);
    double t[8];
    for (size_t r = 0; r < 8; r += 2) {
        v128_t a[4], b[4];
        centred_row(rows[r], a);
        centred_row(rows[r + 1], b);
        v128_t s = wasm_f64x2_splat(0.0);
        for (size_t p = 0; p < 4; ++p) {
            const v128_t pa = wasm_f64x2_mul(a[p], c0);
            const v128_t pb = wasm_f64x2_mul(b[p], c0);
            s = wasm_f64x2_add(s, wasm_i64x2_shuffle(pa, pb, 0, 2));
            s = wasm_f64x2_add(s, wasm_i64x2_shuffle(pa, pb, 1, 3));
        }
        t[r] = wasm_f64x2_extract_lane(s, 0);
        t[r + 1] = wasm_f64x2_extract_lane(s, 1);
    }
    double d = 0.0;
    for (const double v : t) d = d + k.c0 * v;
    return d;
}

// Sixteen-bit samples of two rows' worth of re-biased, clamped, rounded values.
v128_t stored_row(const v128_t (&y)[4]) {
    const v128_t bias = wasm_f64x2_splat(32768.0);
    const v128_t hi = wasm_f64x2_splat(65535.0);
    const v128_t half = wasm_f64x2_splat(0.5);
    const v128_t magic = wasm_f64x2_splat(4503599627370496.0);  // 2^52: the integer lands in the low bits
    v128_t words[4];
    for (size_t ch = 0; ch < 4; ++ch) {
        v128_t v = wasm_f64x2_add(y[ch], bias);
        v = wasm_f64x2_pmax(v, wasm_f64x2_splat(0.0));
        v = wasm_f64x2_pmin(v, hi);
        words[ch] = wasm_f64x2_add(wasm_f64x2_floor(wasm_f64x2_add(v, half)), magic);
    }
    const v128_t lo = wasm_i32x4_shuffle(words[0], words[1], 0, 2, 4, 6);
    const v128_t up = wasm_i32x4_shuffle(words[2], words[3], 0, 2, 4, 6);
    return wasm_u16x8_narrow_i32x4(lo, up);
}

void smooth_full_block(const Constants& k, uint16_t* origin, size_t stride, const v128_t (&rows)[8]) {
    alignas(16) double x[8][8];
    for (size_t r = 0; r < 8; ++r) {
        v128_t c[4];
        centred_row(rows[r], c);
        for (size_t ch = 0; ch < 4; ++ch) wasm_v128_store(&x[r][2 * ch], c[ch]);
    }

    // Forward along rows, lanes over v: T[r][v] = sum_k X[r][k] C[v][k]. A sum
    // may start from its first term: 0 + a is a but for the sign of a zero,
    // and no result here tells the zeros apart.
    v128_t t[8][4];
    for (size_t r = 0; r < 8; r += 2) {
        v128_t a[4], b[4];
        const v128_t xa = wasm_v128_load64_splat(&x[r][0]);
        const v128_t xb = wasm_v128_load64_splat(&x[r + 1][0]);
        for (size_t ch = 0; ch < 4; ++ch) {
            a[ch] = wasm_f64x2_mul(xa, k.ct_rows[0][ch]);
            b[ch] = wasm_f64x2_mul(xb, k.ct_rows[0][ch]);
        }
        for (size_t j = 1; j < 8; ++j) {
            const v128_t sa = wasm_v128_load64_splat(&x[r][j]);
            const v128_t sb = wasm_v128_load64_splat(&x[r + 1][j]);
            for (size_t ch = 0; ch < 4; ++ch) {
                a[ch] = wasm_f64x2_add(a[ch], wasm_f64x2_mul(sa, k.ct_rows[j][ch]));
                b[ch] = wasm_f64x2_add(b[ch], wasm_f64x2_mul(sb, k.ct_rows[j][ch]));
            }
        }
        for (size_t ch = 0; ch < 4; ++ch) {
            t[r][ch] = a[ch];
            t[r + 1][ch] = b[ch];
        }
    }

    // Forward along columns, lanes over v: D[u][v] = sum_k C[u][k] T[k][v], for
    // the columns that may keep a coefficient. Each basis row has unit length,
    // so |D[u][v]| is at most the length of column v of T (to within far less
    // than 10^-6), and every step of column v is at least step[0][v]: a
    // column whose squared length is at most (step[0][v] - 1.5)^2 quantises
    // to zero whole, and is left zero.
    v128_t d[8][4];
    for (size_t ch = 0; ch < 4; ++ch) {
        v128_t length = wasm_f64x2_mul(t[0][ch], t[0][ch]);
        for (size_t j = 1; j < 8; ++j) length = wasm_f64x2_add(length, wasm_f64x2_mul(t[j][ch], t[j][ch]));
        if (!wasm_v128_any_true(wasm_f64x2_gt(length, k.column_bound[ch]))) {
            for (auto& row : d) row[ch] = wasm_f64x2_splat(0.0);
            continue;
        }
        v128_t a[8];
        for (size_t u = 0; u < 8; ++u) a[u] = wasm_f64x2_mul(k.basis_splat[u][0], t[0][ch]);
        for (size_t j = 1; j < 8; ++j) {
            for (size_t u = 0; u < 8; ++u) a[u] = wasm_f64x2_add(a[u], wasm_f64x2_mul(k.basis_splat[u][j], t[j][ch]));
        }
        for (size_t u = 0; u < 8; ++u) d[u][ch] = a[u];
    }

    // Which coefficients survive quantising, row by row, and whether any AC one does.
    const v128_t magnitude_bits = wasm_i64x2_splat(INT64_MAX);
    uint32_t kept_rows = 0;
    bool ac = false;
    v128_t kept[8][4];
    for (size_t u = 0; u < 8; ++u) {
        v128_t any = wasm_i64x2_splat(0);
        for (size_t ch = 0; ch < 4; ++ch) {
            kept[u][ch] = wasm_f64x2_ge(wasm_v128_and(d[u][ch], magnitude_bits), k.zero_below[u][ch]);
            any = wasm_v128_or(any, kept[u][ch]);
        }
        if (wasm_v128_any_true(any)) kept_rows |= 1U << u;
    }
    {
        v128_t any = wasm_v128_and(kept[0][0], wasm_i64x2_make(0, -1));  // without the DC coefficient
        for (size_t ch = 1; ch < 4; ++ch) any = wasm_v128_or(any, kept[0][ch]);
        ac = wasm_v128_any_true(any) || (kept_rows & ~1U) != 0;
    }
    if (!ac) {
        fill_block(origin, stride, flat_value(k, wasm_f64x2_extract_lane(d[0][0], 0)));
        return;
    }

    // Round halves away from zero and quantise the rows where anything survives;
    // the integer quotient by the step is the truncated double quotient, since a
    // non-integer one lies at least 1/4096 from an integer and both are below 2^20.
    alignas(16) double q[8][8];
    const v128_t sign_bit = wasm_i64x2_splat(INT64_MIN);
    const v128_t half = wasm_f64x2_splat(0.5);
    for (size_t u = 0; u < 8; ++u) {
        if ((kept_rows >> u & 1U) == 0) continue;
        for (size_t ch = 0; ch < 4; ++ch) {
            const v128_t s = d[u][ch];
            const v128_t signed_half = wasm_v128_or(wasm_v128_and(s, sign_bit), half);
            const v128_t rounded = wasm_f64x2_trunc(wasm_f64x2_add(s, signed_half));
            const v128_t quotient = wasm_f64x2_trunc(wasm_f64x2_div(rounded, k.steps[u][ch]));
            wasm_v128_store(&q[u][2 * ch], wasm_f64x2_mul(quotient, k.steps[u][ch]));
        }
    }

    // Inverse along rows, lanes over c: T[u][c] = sum_k q[u][k] C[k][c], for the kept rows.
    for (size_t u = 0; u < 8; ++u) {
        if ((kept_rows >> u & 1U) == 0) continue;
        v128_t a[4];
        const v128_t q0 = wasm_v128_load64_splat(&q[u][0]);
        for (size_t ch = 0; ch < 4; ++ch) a[ch] = wasm_f64x2_mul(q0, k.c_rows[0][ch]);
        for (size_t j = 1; j < 8; ++j) {
            const v128_t qj = wasm_v128_load64_splat(&q[u][j]);
            for (size_t ch = 0; ch < 4; ++ch) a[ch] = wasm_f64x2_add(a[ch], wasm_f64x2_mul(qj, k.c_rows[j][ch]));
        }
        for (size_t ch = 0; ch < 4; ++ch) t[u][ch] = a[ch];
    }

    // Inverse along columns, lanes over c: Y[r][c] = sum_k C[k][r] T[k][c] over
    // the kept rows k (the others add zeros), then stored.
    for (size_t r = 0; r < 8; r += 2) {
        v128_t a[4], b[4];
        for (size_t ch = 0; ch < 4; ++ch) a[ch] = b[ch] = wasm_f64x2_splat(0.0);
        for (size_t j = 0; j < 8; ++j) {
            if ((kept_rows >> j & 1U) == 0) continue;
            for (size_t ch = 0; ch < 4; ++ch) {
                a[ch] = wasm_f64x2_add(a[ch], wasm_f64x2_mul(k.basis_t_splat[r][j], t[j][ch]));
                b[ch] = wasm_f64x2_add(b[ch], wasm_f64x2_mul(k.basis_t_splat[r + 1][j], t[j][ch]));
            }
        }
        wasm_v128_store(origin + r * stride, stored_row(a));
        wasm_v128_store(origin + (r + 1) * stride, stored_row(b));
    }
}

}  // namespace

void vga_smooth_chroma_simd128(std::span<uint16_t> half, int16_t width, int16_t height) {
    if (width < 1 || height < 1 || half.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return;
    const Constants k = make_constants(vga_dct_tables());
    const auto stride = static_cast<size_t>(width);
    for (int32_t by = 0; by < height; by += 8) {
        for (int32_t bx = 0; bx < width; bx += 8) {
            if (by + 8 > height || bx + 8 > width) {
                vga_smooth_block(half, width, height, bx, by);
                continue;
            }
            uint16_t* const origin = half.data() + static_cast<size_t>(by) * stride + static_cast<size_t>(bx);
            v128_t rows[8];
            for (size_t r = 0; r < 8; ++r) rows[r] = wasm_v128_load(origin + r * stride);
            if (proven_flat(rows)) {
                fill_block(origin, stride, flat_value(k, dc_coefficient(k, rows)));
            } else {
                smooth_full_block(k, origin, stride, rows);
            }
        }
    }
}
