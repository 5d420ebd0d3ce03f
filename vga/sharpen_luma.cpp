// Luma sharpening: a 3x3 unsharp mask that pushes each luma sample away from
// its window mean by four times the difference. The filter reads a ring of
// three unmodified row copies, so rows can be written back in place.

#include "vga/sharpen_luma.h"

#include <algorithm>
#include <cstdlib>

#include "vga/kernels.h"
#include "vga/sharpen_luma_kernel.h"

namespace {

using sharpen_luma_kernel::kDetailThreshold;

// Copies row `row` of the plane into `buffer` with its first and last sample
// repeated at both ends, so buffer position j + 1 holds column j.
void fill_row(std::span<const uint16_t> luma, uint32_t width, uint32_t row, std::span<uint16_t> buffer) {
    const auto src = luma.subspan(size_t{row} * width, width);
    std::copy(src.begin(), src.end(), buffer.begin() + 1);
    buffer[0] = src.front();
    buffer[width + 1] = src.back();
}

}  // namespace

// One output row from the ring, written plainly: the readable form.
void vga_sharpen_row_reference(const uint16_t* above, const uint16_t* middle, const uint16_t* below, uint16_t* out,
                               uint32_t width) {
    for (uint32_t j = 0; j < width; ++j) {
        const uint32_t sum = uint32_t{above[j]} + above[j + 1] + above[j + 2] + middle[j] + middle[j + 1] +
                             middle[j + 2] + below[j] + below[j + 1] + below[j + 2];
        const auto mean = static_cast<int32_t>(sum / 9);
        const int32_t centre = middle[j + 1];
        const int32_t detail = centre - mean;
        if (std::abs(detail) < kDetailThreshold) continue;
        const int32_t v = centre + 4 * detail;
        out[j] = static_cast<uint16_t>(std::clamp(v, 0, 65535));
    }
}

namespace {

using RowKernel = void (*)(const uint16_t*, const uint16_t*, const uint16_t*, uint16_t*, uint32_t);

void sharpen_with(std::span<uint16_t> ycc, int16_t width, int16_t height, std::span<uint16_t> work,
                  RowKernel sharpen_row) {
    if (width <= 0 || height <= 0) return;
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    const uint32_t n = w * h;
    if (ycc.size() < n) return;
    const auto luma = ycc.first(n);

    const uint32_t span = w + 2;
    if (work.size() < vga_sharpen_ring_size(width)) return;
    std::span<uint16_t> above = work.subspan(0, span);
    std::span<uint16_t> middle = work.subspan(span, span);
    std::span<uint16_t> below = work.subspan(2 * size_t{span}, span);

    // Rows outside the picture repeat the nearest row inside it.
    const uint32_t last = h - 1;
    fill_row(luma, w, 0, above);
    fill_row(luma, w, 0, middle);
    fill_row(luma, w, std::min<uint32_t>(1, last), below);

    for (uint32_t i = 0; i < h; ++i) {
        sharpen_row(above.data(), middle.data(), below.data(), luma.subspan(size_t{i} * w, w).data(), w);
        if (i == last) break;
        // The buffer that held row i - 1 takes row i + 2, which is not written yet.
        std::swap(above, middle);
        std::swap(middle, below);
        fill_row(luma, w, std::min(i + 2, last), below);
    }
}

}  // namespace

void vga_sharpen_luma_reference(std::span<uint16_t> ycc, int16_t width, int16_t height, std::span<uint16_t> ring) {
    sharpen_with(ycc, width, height, ring, vga_sharpen_row_reference);
}

void vga_sharpen_luma(std::span<uint16_t> ycc, int16_t width, int16_t height, std::span<uint16_t> ring) {
    sharpen_with(ycc, width, height, ring, vga_kernels().sharpen_row);
}

void vga_sharpen_row_vector(const uint16_t* above, const uint16_t* middle, const uint16_t* below, uint16_t* out,
                            uint32_t width) {
    sharpen_luma_kernel::sharpen_row<4>(above, middle, below, out, width);
}
