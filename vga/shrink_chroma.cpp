// Chroma reduction to half size: each output sample is the rounded-up mean of a
// 4x4 window (corners excluded) centred on its 2x2 source group. Taps that would
// fall outside the plane are pulled back onto its first or last rows and columns.

#include "vga/shrink_chroma.h"

#include <cstddef>

#include "vga/chroma_resample_kernel.h"
#include "vga/kernels.h"

namespace {

// Taps around output index `i` of `n` outputs: before, first, second, after.
struct Taps {
    size_t before, first, second, after;
};

Taps taps_for(int32_t i, int32_t n) {
    const int32_t p0 = 2 * i;
    Taps t{};
    t.before = static_cast<size_t>(i == 0 ? p0 : p0 - 1);
    t.first = static_cast<size_t>(p0);
    if (i == n - 1) {
        // Last output: its second tap repeats the first, the next-but-one is the last.
        t.second = static_cast<size_t>(p0);
        t.after = static_cast<size_t>(p0) + 1;
    } else if (i == n - 2) {
        t.second = static_cast<size_t>(p0) + 1;
        t.after = static_cast<size_t>(p0) + 1;
    } else {
        t.second = static_cast<size_t>(p0) + 1;
        t.after = static_cast<size_t>(p0) + 2;
    }
    return t;
}

}  // namespace

void vga_shrink_chroma_reference(std::span<const uint16_t> plane, int16_t width, int16_t height,
                                 std::span<uint16_t> half) {
    if (width < 2 || height < 2) return;
    const int32_t hw = width / 2;
    const int32_t hh = height / 2;
    const size_t stride = static_cast<size_t>(width);
    if (plane.size() < stride * static_cast<size_t>(height)) return;
    if (half.size() < static_cast<size_t>(hw) * static_cast<size_t>(hh)) return;

    size_t out = 0;
    for (int32_t i = 0; i < hh; ++i) {
        const Taps r = taps_for(i, hh);
        const std::span<const uint16_t> up = plane.subspan(r.before * stride, stride);
        const std::span<const uint16_t> row0 = plane.subspan(r.first * stride, stride);
        const std::span<const uint16_t> row1 = plane.subspan(r.second * stride, stride);
        const std::span<const uint16_t> row2 = plane.subspan(r.after * stride, stride);
        for (int32_t j = 0; j < hw; ++j) {
            const Taps c = taps_for(j, hw);
            const uint32_t inner = uint32_t{row0[c.first]} + row0[c.second] + row1[c.first] + row1[c.second];
            const uint32_t ring = uint32_t{up[c.first]} + up[c.second] + row0[c.before] + row0[c.after] +
                                  row1[c.before] + row1[c.after] + row2[c.first] + row2[c.second];
            const uint32_t s = 4 * inner + 2 * ring;
            half[out++] = static_cast<uint16_t>((s + 31) >> 5);
        }
    }
}

void vga_shrink_chroma_row_reference(const uint16_t* up, const uint16_t* row0, const uint16_t* row1,
                                     const uint16_t* row2, uint16_t* out, size_t first, size_t last) {
    for (size_t j = first; j < last; ++j) {
        const size_t c0 = 2 * j;
        const uint32_t inner = uint32_t{row0[c0]} + row0[c0 + 1] + row1[c0] + row1[c0 + 1];
        const uint32_t ring = uint32_t{up[c0]} + up[c0 + 1] + row0[c0 - 1] + row0[c0 + 2] + row1[c0 - 1] +
                              row1[c0 + 2] + row2[c0] + row2[c0 + 1];
        out[j] = static_cast<uint16_t>((4 * inner + 2 * ring + 31) >> 5);
    }
}

void vga_shrink_chroma_row_vector(const uint16_t* up, const uint16_t* row0, const uint16_t* row1, const uint16_t* row2,
                                  uint16_t* out, size_t first, size_t last) {
    chroma_resample_kernel::shrink_inner<8>(up, row0, row1, row2, out, first, last);
}

// The readable stage's rows, with the outputs away from the edges handed to a row kernel.
void vga_shrink_chroma(std::span<const uint16_t> plane, int16_t width, int16_t height, std::span<uint16_t> half) {
    if (width < 2 || height < 2) return;
    const int32_t hw = width / 2;
    const int32_t hh = height / 2;
    const size_t stride = static_cast<size_t>(width);
    if (plane.size() < stride * static_cast<size_t>(height)) return;
    if (half.size() < static_cast<size_t>(hw) * static_cast<size_t>(hh)) return;

    const auto inner = vga_kernels().shrink_chroma_row;
    // Outputs 1 .. hw - 3 take the plain taps; 0, hw - 2 and hw - 1 reach an edge.
    const int32_t plain_end = hw - 2 > 1 ? hw - 2 : 1;
    for (int32_t i = 0; i < hh; ++i) {
        const Taps r = taps_for(i, hh);
        const uint16_t* up = plane.data() + r.before * stride;
        const uint16_t* row0 = plane.data() + r.first * stride;
        const uint16_t* row1 = plane.data() + r.second * stride;
        const uint16_t* row2 = plane.data() + r.after * stride;
        uint16_t* out = half.data() + static_cast<size_t>(i) * static_cast<size_t>(hw);
        for (int32_t j = 0; j < hw; ++j) {
            if (j == 1 && plain_end > 1) {
                inner(up, row0, row1, row2, out, 1, static_cast<size_t>(plain_end));
                j = plain_end - 1;
                continue;
            }
            const Taps c = taps_for(j, hw);
            const uint32_t in = uint32_t{row0[c.first]} + row0[c.second] + row1[c.first] + row1[c.second];
            const uint32_t ring = uint32_t{up[c.first]} + up[c.second] + row0[c.before] + row0[c.after] +
                                  row1[c.before] + row1[c.after] + row2[c.first] + row2[c.second];
            out[j] = static_cast<uint16_t>((4 * in + 2 * ring + 31) >> 5);
        }
    }
}
