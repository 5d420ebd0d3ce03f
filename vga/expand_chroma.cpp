// Chroma expansion back to full size: each half-size sample becomes a 2x2 group
// blended 9:3:3:1 with its right, lower and diagonal neighbours, which repeat
// the sample itself at the last column and row.

#include "vga/expand_chroma.h"

#include <cstddef>

#include "vga/chroma_resample_kernel.h"
#include "vga/kernels.h"

// Doubles a chroma plane in both directions with integer arithmetic. Two drivers walk the rows
// alike: one picks the neighbour index at every column, the other hands all but the last column to
// a row kernel from vga_kernels() and finishes that column itself. No state passes from row to
// row, and sizes below 1 or short spans return before anything is written.
void vga_expand_chroma_reference(std::span<const uint16_t> half, int16_t half_width, int16_t half_height,
                                 std::span<uint16_t> plane) {
    if (half_width < 1 || half_height < 1) return;
    const size_t hw = static_cast<size_t>(half_width);
    const size_t hh = static_cast<size_t>(half_height);
    const size_t stride = 2 * hw;
    if (half.size() < hw * hh) return;
    if (plane.size() < stride * 2 * hh) return;

    for (size_t i = 0; i < hh; ++i) {
        // On the last row next is row itself, so the vertical blend leaves the values as they are
        // and nothing past the plane is read.
        const size_t below = i + 1 < hh ? i + 1 : i;
        const std::span<const uint16_t> row = half.subspan(i * hw, hw);
        const std::span<const uint16_t> next = half.subspan(below * hw, hw);
        const std::span<uint16_t> top = plane.subspan(2 * i * stride, stride);
        const std::span<uint16_t> bottom = plane.subspan((2 * i + 1) * stride, stride);
        for (size_t j = 0; j < hw; ++j) {
            const size_t right = j + 1 < hw ? j + 1 : j;
            const uint32_t a = row[j];
            const uint32_t b = row[right];
            const uint32_t c = next[j];
            const uint32_t d = next[right];
            // The weights sum to 16 and the 15 rounds any fraction up. A flat area keeps its
            // value, and four samples of 65535 give 1048575 >> 4 = 65535, so no clamp is needed.
            top[2 * j] = static_cast<uint16_t>((9 * a + 3 * b + 3 * c + d + 15) >> 4);
            top[2 * j + 1] = static_cast<uint16_t>((3 * a + 9 * b + c + 3 * d + 15) >> 4);
            bottom[2 * j] = static_cast<uint16_t>((3 * a + b + 9 * c + 3 * d + 15) >> 4);
            bottom[2 * j + 1] = static_cast<uint16_t>((a + 3 * b + 3 * c + 9 * d + 15) >> 4);
        }
    }
}

// Reads row[count] and next[count], so both rows need count + 1 samples; writes 2 * count samples
// to each output row.
void vga_expand_chroma_row_reference(const uint16_t* row, const uint16_t* next, uint16_t* top, uint16_t* bottom,
                                     size_t count) {
    for (size_t j = 0; j < count; ++j) {
        const uint32_t a = row[j];
        const uint32_t b = row[j + 1];
        const uint32_t c = next[j];
        const uint32_t d = next[j + 1];
        top[2 * j] = static_cast<uint16_t>((9 * a + 3 * b + 3 * c + d + 15) >> 4);
        top[2 * j + 1] = static_cast<uint16_t>((3 * a + 9 * b + c + 3 * d + 15) >> 4);
        bottom[2 * j] = static_cast<uint16_t>((3 * a + b + 9 * c + 3 * d + 15) >> 4);
        bottom[2 * j + 1] = static_cast<uint16_t>((a + 3 * b + 3 * c + 9 * d + 15) >> 4);
    }
}

void vga_expand_chroma_row_vector(const uint16_t* row, const uint16_t* next, uint16_t* top, uint16_t* bottom,
                                  size_t count) {
    chroma_resample_kernel::expand_inner<8>(row, next, top, bottom, count);
}

// The readable stage's rows, with every column but the last handed to a row kernel.
void vga_expand_chroma(std::span<const uint16_t> half, int16_t half_width, int16_t half_height,
                       std::span<uint16_t> plane) {
    if (half_width < 1 || half_height < 1) return;
    const size_t hw = static_cast<size_t>(half_width);
    const size_t hh = static_cast<size_t>(half_height);
    const size_t stride = 2 * hw;
    if (half.size() < hw * hh) return;
    if (plane.size() < stride * 2 * hh) return;

    const auto inner = vga_kernels().expand_chroma_row;
    for (size_t i = 0; i < hh; ++i) {
        const size_t below = i + 1 < hh ? i + 1 : i;
        const uint16_t* row = half.data() + i * hw;
        const uint16_t* next = half.data() + below * hw;
        uint16_t* top = plane.data() + 2 * i * stride;
        uint16_t* bottom = plane.data() + (2 * i + 1) * stride;
        // A plane one column wide passes a count of 0 here, and the code below then fills the
        // whole row.
        inner(row, next, top, bottom, hw - 1);
        // The last column repeats itself as its right neighbour.
        const size_t j = hw - 1;
        const uint32_t a = row[j];
        const uint32_t c = next[j];
        // With b = a and d = c the weights merge, 9 + 3 = 12 and 3 + 1 = 4, the same for both
        // pixels of a row. For a = 100 and c = 200 the top pair is 2015 >> 4 = 125 and the bottom
        // pair 2815 >> 4 = 175.
        top[2 * j] = static_cast<uint16_t>((12 * a + 4 * c + 15) >> 4);
        top[2 * j + 1] = static_cast<uint16_t>((12 * a + 4 * c + 15) >> 4);
        bottom[2 * j] = static_cast<uint16_t>((4 * a + 12 * c + 15) >> 4);
        bottom[2 * j + 1] = static_cast<uint16_t>((4 * a + 12 * c + 15) >> 4);
    }
}
