// Crop and resample of a packed 24-bit DIB into a new block: integer
// accumulators walk the source rows and columns once, and each output pixel is
// either a copy of its source pixel or a bilinear blend of it and its neighbours.

#include "geometry/resample.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "geometry/dib.h"
#include "platform/memory.h"

namespace {

// Widest row the 16-bit stride rule can describe at 24 bits per pixel.
constexpr int32_t kMaxWidth = 2729;

// One byte of a bilinear sample. The fractions are formed before they scale
// the differences, and every product is truncated toward zero on its own.
inline uint8_t bilinear(uint8_t p00, uint8_t p01, uint8_t p10, uint8_t p11, double fx, double fy) {
    const int32_t top = p00 + static_cast<int32_t>((p01 - p00) * fx);
    const int32_t bottom = p10 + static_cast<int32_t>((p11 - p10) * fx);
    return static_cast<uint8_t>(top + static_cast<int32_t>((bottom - top) * fy));
}

// Where each output column of a row reads: the byte offsets of its source pixel
// and of the right neighbour, and its fraction. The accumulator walk that the
// readable form makes along every row is the same for all rows, so it is made once.
struct ColumnPlan {
    std::array<uint16_t, kMaxWidth> left;
    std::array<uint16_t, kMaxWidth> right;
    std::array<double, kMaxWidth> fx;
};

void plan_columns(ColumnPlan& plan, int32_t left, int32_t right, int32_t w, int32_t tw) {
    const int32_t cw = right - left + 1;
    int32_t a = 0;
    size_t o = 0;
    for (int32_t x = left; x <= right; ++x) {
        const int32_t x1 = x < w - 1 ? x + 1 : x;
        // The walk yields exactly tw columns.
        for (; a < tw && o < plan.fx.size(); a += cw) {
            plan.left[o] = static_cast<uint16_t>(3 * x);
            plan.right[o] = static_cast<uint16_t>(3 * x1);
            plan.fx[o] = a / static_cast<double>(tw);
            ++o;
        }
        a -= tw;
    }
}

std::span<uint8_t> resample(std::span<uint8_t> source, const CropRect* rect, DibSize target, int16_t mode,
                            bool readable) {
    if (source.data() == nullptr) return {};
    if (source.size() < kDibHeaderBytes) return source;

    const BitmapInfoHeader sh = read_dib_header(source);
    const auto w = static_cast<int16_t>(sh.biWidth);
    const auto h = static_cast<int16_t>(sh.biHeight);
    const int16_t tw = target.width;
    const int16_t th = target.height;
    // Anything the stepping below cannot address safely comes back untouched;
    // the caller treats that like a block that could not be obtained.
    if (sh.biBitCount != 24 || w <= 0 || h <= 0 || sh.biHeight < 0 || w > kMaxWidth || tw <= 0 || th <= 0 ||
        tw > kMaxWidth) {
        return source;
    }
    const uint16_t stride = dib_stride(w, sh.biBitCount);
    const uint16_t tstride = dib_stride(tw, sh.biBitCount);
    // Rows are addressed from the full 32-bit height, so all of them must lie in the span.
    if (source.size() < kDibHeaderBytes + uint64_t{stride} * static_cast<uint32_t>(sh.biHeight)) return source;

    if (sh.biSizeImage == 0) {
        store_le32(source.data() + 20, uint32_t{stride} * static_cast<uint16_t>(h));
    }

    const uint32_t image_bytes = uint32_t{tstride} * static_cast<uint16_t>(th);
    const std::span<uint8_t> out = global_alloc_locked(kDibHeaderBytes + image_bytes);
    if (out.data() == nullptr) return source;

    BitmapInfoHeader oh;
    oh.biWidth = tw;
    oh.biHeight = th;
    oh.biBitCount = sh.biBitCount;
    oh.biSizeImage = image_bytes;
    write_dib_header(out, oh);

    int32_t left = 0, top = 0, right = w - 1, bottom = h - 1;
    if (rect != nullptr) {
        left = rect->left;
        top = rect->top;
        right = rect->right;
        bottom = rect->bottom;
    }
    left = std::min(std::max(left, 0), w - 1);
    right = std::min(std::max(right, left), w - 1);
    top = std::min(std::max(top, 0), h - 1);
    bottom = std::min(std::max(bottom, top), h - 1);
    const int32_t cw = right - left + 1;
    const int32_t ch = bottom - top + 1;

    const uint8_t* pixels = source.data() + kDibHeaderBytes;
    // Picture row y lies in stored row biHeight - 1 - y.
    auto source_row = [&](int32_t y) { return pixels + static_cast<size_t>(sh.biHeight - 1 - y) * stride; };

    // Output rows come from the top of the picture down: the first one produced
    // is the last stored row. The accumulators yield exactly th rows of tw pixels.
    // The fast rows read their columns from a plan made once (about 30 KB, on the stack).
    ColumnPlan plan;
    if (!readable) plan_columns(plan, left, right, w, tw);

    int32_t out_stored_row = th - 1;
    int32_t t = 0;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* row0 = source_row(y);
        const uint8_t* row1 = y < h - 1 ? source_row(y + 1) : row0;
        for (; t < th; t += ch) {
            const double fy = t / static_cast<double>(th);
            uint8_t* dst = out.data() + kDibHeaderBytes + static_cast<size_t>(out_stored_row) * tstride;
            if (!readable) {
                const auto n = static_cast<size_t>(tw);
                if (mode == 0) {
                    for (size_t o = 0; o < n; ++o, dst += 3) {
                        const uint8_t* p00 = row0 + plan.left[o];
                        dst[0] = p00[0];
                        dst[1] = p00[1];
                        dst[2] = p00[2];
                    }
                } else {
                    for (size_t o = 0; o < n; ++o, dst += 3) {
                        const uint8_t* p00 = row0 + plan.left[o];
                        const uint8_t* p01 = row0 + plan.right[o];
                        const uint8_t* p10 = row1 + plan.left[o];
                        const uint8_t* p11 = row1 + plan.right[o];
                        const double fx = plan.fx[o];
                        for (int b = 0; b < 3; ++b) dst[b] = bilinear(p00[b], p01[b], p10[b], p11[b], fx, fy);
                    }
                }
                --out_stored_row;
                continue;
            }
            int32_t a = 0;
            for (int32_t x = left; x <= right; ++x) {
                const int32_t x1 = x < w - 1 ? x + 1 : x;
                const uint8_t* p00 = row0 + 3 * x;
                const uint8_t* p01 = row0 + 3 * x1;
                const uint8_t* p10 = row1 + 3 * x;
                const uint8_t* p11 = row1 + 3 * x1;
                for (; a < tw; a += cw) {
                    if (mode == 0) {
                        dst[0] = p00[0];
                        dst[1] = p00[1];
                        dst[2] = p00[2];
                    } else {
                        const double fx = a / static_cast<double>(tw);
                        for (int b = 0; b < 3; ++b) dst[b] = bilinear(p00[b], p01[b], p10[b], p11[b], fx, fy);
                    }
                    dst += 3;
                }
                a -= tw;
            }
            --out_stored_row;
        }
        t -= th;
    }
    return out;
}

}  // namespace

std::span<uint8_t> resample_dib(std::span<uint8_t> source, const CropRect* rect, DibSize target, int16_t mode) {
    return resample(source, rect, target, mode, false);
}

std::span<uint8_t> resample_dib_reference(std::span<uint8_t> source, const CropRect* rect, DibSize target,
                                          int16_t mode) {
    return resample(source, rect, target, mode, true);
}
