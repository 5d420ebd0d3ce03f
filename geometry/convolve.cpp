// In-place integer convolution of a packed 24-bit DIB. The picture is first
// copied into a border-replicated work block, each non-zero weight gets a table
// of its 256 products, and a changed byte is kept only if it passes the threshold.

#include "geometry/convolve.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "geometry/convolve_kernel.h"
#include "geometry/dib.h"
#include "geometry/kernels.h"
#include "host/memory.h"

namespace {

// A tap block: its byte offset in the padded copy, then weight x v for v = 0..255.
constexpr uint32_t kTapBlockBytes = 1028;
constexpr size_t kTapOffset = 0;
constexpr size_t kTapProducts = 1;

// The tap blocks listed so far, released (before the list itself) on every path.
struct TapList {
    GlobalBlock block;
    std::span<int32_t*> taps;
    size_t count = 0;

    TapList() = default;
    TapList(const TapList&) = delete;
    TapList& operator=(const TapList&) = delete;
    ~TapList() {
        for (size_t i = 0; i < count; ++i) global_release(taps[i]);
    }
};

// One padded row: bx copies of the first pixel, the row, bx copies of the last.
void fill_padded_row(uint8_t* dst, const uint8_t* row, int32_t width, int32_t bx) {
    const uint8_t* last = row + ptrdiff_t{3} * (width - 1);
    for (int32_t i = 0; i < bx; ++i, dst += 3) {
        dst[0] = row[0];
        dst[1] = row[1];
        dst[2] = row[2];
    }
    // The padded copy is a block of its own, so the row never overlaps it.
    std::memcpy(dst, row, size_t{3} * static_cast<size_t>(width));
    dst += ptrdiff_t{3} * width;
    for (int32_t i = 0; i < bx; ++i, dst += 3) {
        dst[0] = last[0];
        dst[1] = last[1];
        dst[2] = last[2];
    }
}

constexpr std::array<int16_t, 9> kStrongSharpen = {-1, -1, -1, -1, 12, -1, -1, -1, -1};
constexpr std::array<int16_t, 9> kMildSharpen = {-1, -1, -1, -1, 14, -1, -1, -1, -1};

// The filter of one row, readable: each byte's sum through the product tables.
struct RowJob {
    const uint8_t* window_row;  // the row's window origin in the padded copy
    uint8_t* row;               // the picture's stored row, written in place
    int32_t width;
    uint16_t channels;
    const TapList* list;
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
            for (size_t i = 0; i < job.list->count; ++i) {
                const int32_t* tap = job.list->taps[i];
                sum += tap[kTapProducts + window[static_cast<uint32_t>(tap[kTapOffset]) + ch]];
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

int16_t convolve(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel, int16_t kernel_width,
                 int16_t kernel_height, uint32_t divisor_and_bias, int16_t threshold, const GeometryKernels* kernels) {
    if (dib.data() == nullptr || dib.size() < kDibHeaderBytes) return 0;
    const BitmapInfoHeader hdr = read_dib_header(dib);
    const auto divisor = static_cast<int16_t>(divisor_and_bias >> 16);
    const auto bias = static_cast<int16_t>(divisor_and_bias & 0xFFFFu);
    if (hdr.biBitCount != 24 || divisor == 0) return 0;

    const int32_t w = static_cast<int16_t>(hdr.biWidth);
    const int32_t h = static_cast<int16_t>(hdr.biHeight);
    const int32_t kw = kernel_width;
    const int32_t kh = kernel_height;
    if (w <= 0 || h <= 0 || kw <= 0 || kh <= 0) return 0;
    const auto taps_max = static_cast<size_t>(kw) * static_cast<size_t>(kh);
    if (kernel.size() < taps_max) return 0;
    // Every row's pixels must lie in the span, also when a wide picture's
    // 16-bit stride has wrapped below the row length.
    const uint16_t stride = dib_stride(static_cast<int16_t>(w), 24);
    const uint64_t last_row = uint64_t{stride} * static_cast<uint32_t>(h - 1);
    if (dib.size() < kDibHeaderBytes + last_row + stride ||
        dib.size() < kDibHeaderBytes + last_row + uint64_t{3} * static_cast<uint32_t>(w))
        return 0;

    const int32_t bx = (kw + 1) / 2 - 1;
    const int32_t by = (kh + 1) / 2 - 1;
    const int32_t pw = 3 * (w + kw - 1);
    const uint64_t padded_bytes = uint64_t{static_cast<uint32_t>(pw)} * static_cast<uint32_t>(h + kh - 1);
    const uint64_t list_bytes = taps_max * sizeof(int32_t*);
    if (padded_bytes > kMaxGlobalBlock || list_bytes > kMaxGlobalBlock) return 0;

    uint8_t* pixels = dib.data() + kDibHeaderBytes;
    auto stored_row = [&](int32_t y) { return pixels + static_cast<size_t>(y) * stride; };

    // Padded copy of the picture as it is before any byte changes. With an even
    // kernel size the last padded column (row) is never filled and reads 0.
    GlobalBlock padded(static_cast<uint32_t>(padded_bytes));
    if (!padded) return 0;
    {
        uint8_t* dst = padded.data();
        for (int32_t i = 0; i < by; ++i, dst += pw) fill_padded_row(dst, stored_row(0), w, bx);
        for (int32_t y = 0; y < h; ++y, dst += pw) fill_padded_row(dst, stored_row(y), w, bx);
        for (int32_t i = 0; i < by; ++i, dst += pw) fill_padded_row(dst, stored_row(h - 1), w, bx);
    }

    TapList list;
    list.block = GlobalBlock(static_cast<uint32_t>(list_bytes));
    if (!list.block) return 0;
    list.taps = list.block.as<int32_t*>();
    for (size_t k = 0; k < taps_max; ++k) {
        const int32_t weight = kernel[k];
        if (weight == 0) continue;
        GlobalBlock tap(kTapBlockBytes);
        if (!tap) return 0;
        const std::span<int32_t> words = tap.as<int32_t>();
        words[kTapOffset] = static_cast<int32_t>(k / static_cast<size_t>(kw)) * pw +
                            static_cast<int32_t>(k % static_cast<size_t>(kw)) * 3;
        for (int32_t v = 0; v < 256; ++v) words[kTapProducts + static_cast<size_t>(v)] = weight * v;
        list.taps[list.count++] = reinterpret_cast<int32_t*>(tap.release().data());
    }

    // A negative threshold keeps only changes of at most -c, formed in 32 bits.
    const int32_t limit = threshold < 0 ? -int32_t{threshold} : int32_t{threshold};
    RowJob job{padded.data(), nullptr, w, channels, &list, divisor, bias, limit, threshold < 0};
    convolve_kernel::Row fast_row{nullptr, nullptr, w, divisor, bias, limit, threshold < 0};

    // The chunked rows take small kernels over all three channels; the tap
    // offsets and weights are read back from the tables, the centre byte's
    // offset last.
    constexpr size_t kFastTaps = 49;
    std::array<int32_t, kFastTaps + 1> offsets{};
    std::array<int16_t, kFastTaps + 1> weights{};
    int64_t reach = 0;
    for (size_t i = 0; i < list.count && i < kFastTaps; ++i) {
        offsets[i] = list.taps[i][kTapOffset];
        weights[i] = static_cast<int16_t>(list.taps[i][kTapProducts + 1]);
        reach += 255 * std::llabs(weights[i]);
    }
    offsets[std::min(list.count, kFastTaps)] = by * pw + 3 * bx;
    const bool fast =
        kernels != nullptr && (channels & 7u) == 7u && list.count <= kFastTaps && reach < (int64_t{1} << 30);

    for (int32_t y = 0; y < h; ++y, job.window_row += pw) {
        job.row = stored_row(y);
        const auto tap_offsets = std::span<const int32_t>(offsets).first(list.count + 1);
        const auto tap_weights = std::span<const int16_t>(weights).first(list.count);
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
    return 1;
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

int16_t convolve_dib(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel, int16_t kernel_width,
                     int16_t kernel_height, uint32_t divisor_and_bias, int16_t threshold) {
    return convolve(dib, channels, kernel, kernel_width, kernel_height, divisor_and_bias, threshold,
                    &geometry_kernels());
}

int16_t convolve_dib_with(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel,
                          int16_t kernel_width, int16_t kernel_height, uint32_t divisor_and_bias, int16_t threshold,
                          const GeometryKernels& kernels) {
    return convolve(dib, channels, kernel, kernel_width, kernel_height, divisor_and_bias, threshold, &kernels);
}

int16_t convolve_dib_reference(std::span<uint8_t> dib, uint16_t channels, std::span<const int16_t> kernel,
                               int16_t kernel_width, int16_t kernel_height, uint32_t divisor_and_bias,
                               int16_t threshold) {
    return convolve(dib, channels, kernel, kernel_width, kernel_height, divisor_and_bias, threshold, nullptr);
}

int16_t sharpen_dib(std::span<uint8_t> dib, int16_t mode) { return sharpen_dib_with(dib, mode, geometry_kernels()); }

int16_t sharpen_dib_with(std::span<uint8_t> dib, int16_t mode, const GeometryKernels& kernels) {
    constexpr uint16_t kAllChannels = kChannelRed | kChannelGreen | kChannelBlue;
    if (mode != 0) return convolve_dib_with(dib, kAllChannels, kStrongSharpen, 3, 3, divisor_bias(4, 0), 3, kernels);
    return convolve_dib_with(dib, kAllChannels, kMildSharpen, 3, 3, divisor_bias(6, 0), 5, kernels);
}

int16_t sharpen_dib_reference(std::span<uint8_t> dib, int16_t mode) {
    constexpr uint16_t kAllChannels = kChannelRed | kChannelGreen | kChannelBlue;
    if (mode != 0) return convolve_dib_reference(dib, kAllChannels, kStrongSharpen, 3, 3, divisor_bias(4, 0), 3);
    return convolve_dib_reference(dib, kAllChannels, kMildSharpen, 3, 3, divisor_bias(6, 0), 5);
}
