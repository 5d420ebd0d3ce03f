// Y/Cb/Cr to packed DIB: converts the three 16-bit planes into blue, green,
// red bytes with the JFIF factors, each product truncated on its own, and
// stores the rows bottom-up at the offset and stride the header gives.

#include "vga/ycc_to_dib.h"

#include <algorithm>

#include "geometry/dib.h"
#include "vga/kernels.h"

namespace {

constexpr int32_t kChromaBias = 32768;
constexpr int32_t kBlueOffset = 8;

// The product in double, cut toward zero; |c| <= 32768, so it is in range.
int32_t scaled(int32_t c, double factor) { return static_cast<int32_t>(c * factor); }

uint8_t high_byte(int32_t channel) { return static_cast<uint8_t>(std::clamp(channel, 0, 65535) >> 8); }

using RowKernel = void (*)(const uint16_t*, const uint16_t*, const uint16_t*, size_t, uint8_t*);

// Walks the picture rows into the DIB rows with the given row kernel.
void convert(std::span<const uint16_t> ycc, int16_t width, int16_t height, std::span<uint8_t> lpbi, RowKernel row) {
    if (width <= 0 || height <= 0 || lpbi.size() < kDibHeaderBytes) return;
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    const uint32_t n = w * h;
    if (ycc.size() / 3 < n) return;

    // Where the rows lie comes from the header; if they would not fit in the
    // block, or a row could not hold the pixels, nothing is written.
    const BitmapInfoHeader header = read_dib_header(lpbi);
    const uint64_t offset = uint64_t{header.biSize} + 4 * uint64_t{header.biClrUsed};
    const uint32_t stride = dib_stride(static_cast<int16_t>(header.biWidth), header.biBitCount);
    if (stride < 3 * uint64_t{w} || offset + uint64_t{stride} * h > lpbi.size()) return;
    const auto rows = lpbi.subspan(static_cast<size_t>(offset), size_t{stride} * h);

    const uint16_t* const luma = ycc.data();
    const uint16_t* const blue_diff = luma + n;
    const uint16_t* const red_diff = blue_diff + n;
    for (uint32_t r = 0; r < h; ++r) {
        const size_t i = size_t{r} * w;
        row(luma + i, blue_diff + i, red_diff + i, w, rows.subspan(size_t{h - 1 - r} * stride, 3 * size_t{w}).data());
    }
}

}  // namespace

void ycc_row_to_bgr_reference(const uint16_t* luma, const uint16_t* blue_diff, const uint16_t* red_diff, size_t w,
                              uint8_t* out) {
    for (size_t x = 0; x < w; ++x) {
        const int32_t y = luma[x];
        const int32_t cb = int32_t{blue_diff[x]} - kChromaBias;
        const int32_t cr = int32_t{red_diff[x]} - kChromaBias;
        const int32_t red = y + scaled(cr, 1.402);
        const int32_t green = y - scaled(cb, 0.34414) - scaled(cr, 0.71414);
        const int32_t blue = y + scaled(cb, 1.772) - kBlueOffset;
        out[3 * x + 0] = high_byte(blue);
        out[3 * x + 1] = high_byte(green);
        out[3 * x + 2] = high_byte(red);
    }
}

void vga_ycc_to_dib_reference(std::span<const uint16_t> ycc, int16_t width, int16_t height, std::span<uint8_t> lpbi) {
    convert(ycc, width, height, lpbi, ycc_row_to_bgr_reference);
}

void vga_ycc_to_dib_with(std::span<const uint16_t> ycc, int16_t width, int16_t height, std::span<uint8_t> lpbi,
                         const VgaKernels& kernels) {
    convert(ycc, width, height, lpbi, kernels.ycc_row_to_bgr);
}

void vga_ycc_to_dib(std::span<const uint16_t> ycc, int16_t width, int16_t height, std::span<uint8_t> lpbi) {
    vga_ycc_to_dib_with(ycc, width, height, lpbi, vga_kernels());
}
