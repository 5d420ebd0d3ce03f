// In-place integer convolution of a packed 24-bit DIB. The picture is first
// copied into the caller's border-replicated work memory, each non-zero weight
// becomes a tap, and a changed byte is kept only if it passes the threshold.

#include "geometry/convolve.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "geometry/convolve_kernel.h"
#include "geometry/dib.h"
#include "geometry/kernels.h"

namespace {

// One padded row of pw bytes: bx copies of the first pixel, the row, bx copies
// of the last, and zeros in what an even kernel width leaves over.
void fill_padded_row(uint8_t* dst, const uint8_t* row, int32_t width, int32_t bx, int32_t pw) {
    uint8_t* const end = dst + pw;
    const uint8_t* last = row + ptrdiff_t{3} * (width - 1);
    for (int32_t i = 0; i < bx; ++i, dst += 3) {
        dst[0] = row[0];
        dst[1] = row[1];
        dst[2] = row[2];
    }
    // The padded copy is the caller's work memory, apart from the picture.
    std::memcpy(dst, row, size_t{3} * static_cast<size_t>(width));
    dst += ptrdiff_t{3} * width;
    for (int32_t i = 0; i < bx; ++i, dst += 3) {
        dst[0] = last[0];
        dst[1] = last[1];
        dst[2] = last[2];
    }
    std::fill(dst, end, uint8_t{0});
}

constexpr std::array<int16_t, 9> kStrongSharpen = {-1, -1, -1, -1, 12, -1, -1, -1, -1};
constexpr std::array<int16_t, 9> kMildSharpen = {-1, -1, -1, -1, 14, -1, -1, -1, -1};

// The filter of one row, readable: each byte's sum through the product tables.
struct RowJob {
    const uint8_t* window_row;  // the row's window origin in the padded copy
    uint8_t* row;               // the picture's stored row, written in place
    int32_t width;
    uint16_t channels;
    std::span<const ConvolveTap> taps;
    int32_t divisor, bias, limit;
    bool keep_small;
};

void filter_row_reference(const RowJob& job) {
    // Mask bit 1 is byte 2 (red), bit 2 byte 1 (green), bit 4 byte 0 (blue).
    constexpr std::array<std::pair<uint16_t, size_t>, 3> kChannels = {{{1, 2}, {2, 1}, {4, 0}}};
    for (int32_t x = 0; x < job.width; ++x) {
        const uint8_t* window = job.window_row + ptrdiff_t{3} * x;
        uint8_t* pixel = job.row + ptrdiff_t{3} * x;
        for (const auto& [bit, ch] : kChannels) {
            if ((job.channels & bit) == 0) continue;
            // 64 bits: wide kernels cannot overflow, and the division cannot trap.
            int64_t sum = 0;
            // Each product is weight x v, which fits 32 bits, as a tap's table entry would hold it.
            for (const ConvolveTap& tap : job.taps) {
                const int32_t product = tap.weight * int32_t{window[static_cast<uint32_t>(tap.offset) + ch]};
                sum += product;
            }
            int64_t value = sum / job.divisor + job.bias;
            if (value < 0) value = 0;
            if (value > 255) value = 255;
            const int64_t change = std::llabs(value - pixel[ch]);
            if (job.keep_small ? change <= job.limit : change >= job.limit) pixel[ch] = static_cast<uint8_t>(value);
        }
    }
}

using Accumulate16 = void (*)(int16_t*, const uint8_t*, int16_t, size_t);
using Accumulate32 = void (*)(int32_t*, const uint8_t*, int16_t, size_t);

// sum[i] += weight x src[i] for the baseline rows; kept out of line so each
// tap's loop stays on its own rather than fused.
[[gnu::noinline]] void accumulate(int32_t* __restrict sum, const uint8_t* __restrict src, int16_t weight, size_t n) {
    convolve_kernel::accumulate<4>(sum, src, weight, n);
}
[[gnu::noinline]] void accumulate(int16_t* __restrict sum, const uint8_t* __restrict src, int16_t weight, size_t n) {
    convolve_kernel::accumulate<8>(sum, src, weight, n);
}

void finish16(const int16_t* sum, const uint8_t* before, uint8_t* out, size_t n, float divisor, int32_t bias,
              int32_t limit, bool keep_small) {
    convolve_kernel::finish_chunk<int16_t, float, 4>(sum, before, out, n, divisor, bias, limit, keep_small);
}
void finish32(const int32_t* sum, const uint8_t* before, uint8_t* out, size_t n, double divisor, int32_t bias,
              int32_t limit, bool keep_small) {
    convolve_kernel::finish_chunk<int32_t, double, 2>(sum, before, out, n, divisor, bias, limit, keep_small);
}

// The picture's sizes as the filter reads them; false when it cannot filter it.
struct Shape {
    int32_t w, h, kw, kh;
    uint16_t stride;
};

bool read_shape(std::span<const uint8_t> dib, std::span<const int16_t> kernel, int16_t kernel_width,
                int16_t kernel_height, uint32_t divisor_and_bias, Shape& shape) {
    if (dib.data() == nullptr || dib.size() < kDibHeaderBytes) return false;
    const BitmapInfoHeader hdr = read_dib_header(dib);
    const auto divisor = static_cast<int16_t>(divisor_and_bias >> 16);
    if (hdr.biBitCount != 24 || divisor == 0) return false;
    shape.w = static_cast<int16_t>(hdr.biWidth);
    shape.h = static_cast<int16_t>(hdr.biHeight);
    shape.kw = kernel_width;
    shape.kh = kernel_height;
    if (shape.w <= 0 || shape.h <= 0 || shape.kw <= 0 || shape.kh <= 0) return false;
    if (kernel.size() < static_cast<size_t>(shape.kw) * static_cast<size_t>(shape.kh)) return false;
    // Every row's pixels must lie in the span, also when a wide picture's
    // 16-bit stride has wrapped below the row length.
    shape.stride = dib_stride(static_cast<int16_t>(shape.w), 24);
    const uint64_t last_row = uint64_t{shape.stride} * static_cast<uint32_t>(shape.h - 1);
    return dib.size() >= kDibHeaderBytes + last_row + shape.stride &&
           dib.size() >= kDibHeaderBytes + last_row + uint64_t{3} * static_cast<uint32_t>(shape.w);
}

uint64_t padded_bytes_of(const Shape& s) {
    return uint64_t{3} * static_cast<uint32_t>(s.w + s.kw - 1) * static_cast<uint32_t>(s.h + s.kh - 1);
}

void convolve(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel, int16_t kernel_width,
              int16_t kernel_height, uint32_t divisor_and_bias, int16_t threshold, ConvolveWork work,
              const GeometryKernels* kernels) {
    Shape shape{};
    if (!read_shape(dib, kernel, kernel_width, kernel_height, divisor_and_bias, shape)) return;
    const int32_t w = shape.w, h = shape.h, kw = shape.kw, kh = shape.kh;
    const auto taps_max = static_cast<size_t>(kw) * static_cast<size_t>(kh);
    if (work.padded.size() < padded_bytes_of(shape) || work.taps.size() < taps_max) return;
    const auto divisor = static_cast<int16_t>(divisor_and_bias >> 16);
    const auto bias = static_cast<int16_t>(divisor_and_bias & 0xFFFFu);
    const uint16_t stride = shape.stride;

    const int32_t bx = (kw + 1) / 2 - 1;
    const int32_t by = (kh + 1) / 2 - 1;
    const int32_t pw = 3 * (w + kw - 1);

    uint8_t* pixels = dib.data() + kDibHeaderBytes;
    auto stored_row = [&](int32_t y) { return pixels + static_cast<size_t>(y) * stride; };

    // Padded copy of the picture as it is before any byte changes. With an even
    // kernel size the last padded column (row) is never filled and reads 0.
    {
        uint8_t* dst = work.padded.data();
        for (int32_t i = 0; i < by; ++i, dst += pw) fill_padded_row(dst, stored_row(0), w, bx, pw);
        for (int32_t y = 0; y < h; ++y, dst += pw) fill_padded_row(dst, stored_row(y), w, bx, pw);
        for (int32_t i = 0; i < by; ++i, dst += pw) fill_padded_row(dst, stored_row(h - 1), w, bx, pw);
        std::fill(dst, work.padded.data() + padded_bytes_of(shape), uint8_t{0});
    }

    // One tap for every non-zero weight, in kernel order: its offset in the
    // padded copy and its weight.
    size_t count = 0;
    for (size_t k = 0; k < taps_max; ++k) {
        const int32_t weight = kernel[k];
        if (weight == 0) continue;
        work.taps[count++] = {static_cast<int32_t>(k / static_cast<size_t>(kw)) * pw +
                                  static_cast<int32_t>(k % static_cast<size_t>(kw)) * 3,
                              weight};
    }
    const std::span<const ConvolveTap> taps = work.taps.first(count);

    // A negative threshold keeps only changes of at most -c, formed in 32 bits.
    const int32_t limit = threshold < 0 ? -int32_t{threshold} : int32_t{threshold};
    RowJob job{work.padded.data(), nullptr, w, channels, taps, divisor, bias, limit, threshold < 0};
    convolve_kernel::Row fast_row{nullptr, nullptr, w, divisor, bias, limit, threshold < 0};

    // The chunked rows take small kernels over all three channels, the centre
    // byte's offset last.
    constexpr size_t kFastTaps = 49;
    std::array<int32_t, kFastTaps + 1> offsets{};
    std::array<int16_t, kFastTaps + 1> weights{};
    int64_t reach = 0;
    for (size_t i = 0; i < count && i < kFastTaps; ++i) {
        offsets[i] = taps[i].offset;
        weights[i] = static_cast<int16_t>(taps[i].weight);
        reach += 255 * std::llabs(weights[i]);
    }
    offsets[std::min(count, kFastTaps)] = by * pw + 3 * bx;
    const bool fast = kernels != nullptr && (channels & 7u) == 7u && count <= kFastTaps && reach < (int64_t{1} << 30);

    for (int32_t y = 0; y < h; ++y, job.window_row += pw) {
        job.row = stored_row(y);
        const auto tap_offsets = std::span<const int32_t>(offsets).first(count + 1);
        const auto tap_weights = std::span<const int16_t>(weights).first(count);
        fast_row.window_row = job.window_row;
        fast_row.row = job.row;
        if (fast && reach < 32768) {
            kernels->convolve_row16(fast_row, tap_offsets, tap_weights);
        } else if (fast) {
            kernels->convolve_row32(fast_row, tap_offsets, tap_weights);
        } else {
            filter_row_reference(job);
        }
    }
}

}  // namespace

void convolve_row16_vector(const convolve_kernel::Row& job, std::span<const int32_t> offsets,
                           std::span<const int16_t> weights) {
    convolve_kernel::filter_row<int16_t, float, static_cast<Accumulate16>(accumulate), finish16>(job, offsets, weights);
}

void convolve_row32_vector(const convolve_kernel::Row& job, std::span<const int32_t> offsets,
                           std::span<const int16_t> weights) {
    convolve_kernel::filter_row<int32_t, double, static_cast<Accumulate32>(accumulate), finish32>(job, offsets,
                                                                                                  weights);
}

uint64_t convolve_padded_bytes(int16_t width, int16_t height, int16_t kernel_width, int16_t kernel_height) {
    if (width <= 0 || height <= 0 || kernel_width <= 0 || kernel_height <= 0) return 0;
    return padded_bytes_of({width, height, kernel_width, kernel_height, 0});
}

bool convolve_accepts(std::span<const uint8_t> dib, std::span<const int16_t> kernel, int16_t kernel_width,
                      int16_t kernel_height, uint32_t divisor_and_bias) {
    Shape shape{};
    return read_shape(dib, kernel, kernel_width, kernel_height, divisor_and_bias, shape);
}

void convolve_in_place(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel, int16_t kernel_width,
                       int16_t kernel_height, uint32_t divisor_and_bias, int16_t threshold, ConvolveWork work) {
    convolve(dib, channels, kernel, kernel_width, kernel_height, divisor_and_bias, threshold, work,
             &geometry_kernels());
}

void convolve_in_place_with(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel,
                            int16_t kernel_width, int16_t kernel_height, uint32_t divisor_and_bias, int16_t threshold,
                            ConvolveWork work, const GeometryKernels& kernels) {
    convolve(dib, channels, kernel, kernel_width, kernel_height, divisor_and_bias, threshold, work, &kernels);
}

void convolve_in_place_reference(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel,
                                 int16_t kernel_width, int16_t kernel_height, uint32_t divisor_and_bias,
                                 int16_t threshold, ConvolveWork work) {
    convolve(dib, channels, kernel, kernel_width, kernel_height, divisor_and_bias, threshold, work, nullptr);
}

SharpenPreset sharpen_preset(int16_t mode) {
    if (mode != 0) return {kStrongSharpen, divisor_bias(4, 0), 3};
    return {kMildSharpen, divisor_bias(6, 0), 5};
}

void sharpen_in_place(std::span<uint8_t> dib, int16_t mode, ConvolveWork work) {
    sharpen_in_place_with(dib, mode, work, geometry_kernels());
}

void sharpen_in_place_with(std::span<uint8_t> dib, int16_t mode, ConvolveWork work, const GeometryKernels& kernels) {
    const SharpenPreset p = sharpen_preset(mode);
    convolve_in_place_with(dib, kAllChannels, p.kernel, kSharpenSide, kSharpenSide, p.divisor_and_bias, p.threshold,
                           work, kernels);
}

void sharpen_in_place_reference(std::span<uint8_t> dib, int16_t mode, ConvolveWork work) {
    const SharpenPreset p = sharpen_preset(mode);
    convolve_in_place_reference(dib, kAllChannels, p.kernel, kSharpenSide, kSharpenSide, p.divisor_and_bias,
                                p.threshold, work);
}
