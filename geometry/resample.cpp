// Crop and resample of a packed 24-bit DIB into the caller's memory: integer
// accumulators walk the source rows and columns once, and each output pixel is
// either a copy of its source pixel or a bilinear blend of it and its neighbours.

#include "geometry/resample.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "geometry/dib.h"
#include "geometry/kernels.h"
#include "platform/lanes.h"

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
// and of the right neighbour, and its accumulator a (fraction a / tw). The walk
// that the readable form makes along every row is the same for all rows, so it
// is made once.
struct ColumnPlan {
    std::array<uint16_t, kMaxWidth> left;
    std::array<uint16_t, kMaxWidth> right;
    std::array<uint16_t, kMaxWidth> a;
};

void plan_columns(ColumnPlan& plan, int32_t left, int32_t right, int32_t w, int32_t tw) {
    const int32_t cw = right - left + 1;
    int32_t a = 0;
    size_t o = 0;
    for (int32_t x = left; x <= right; ++x) {
        const int32_t x1 = x < w - 1 ? x + 1 : x;
        // The walk yields exactly tw columns.
        for (; a < tw && o < plan.a.size(); a += cw) {
            plan.left[o] = static_cast<uint16_t>(3 * x);
            plan.right[o] = static_cast<uint16_t>(3 * x1);
            plan.a[o] = static_cast<uint16_t>(a);
            ++o;
        }
        a -= tw;
    }
}

// The fast rows work on strips of output columns. In a strip, the horizontal
// half of the blend, p0 + trunc((p1 - p0) fx), depends only on the source row, so
// it is made once per source row and kept for the output rows that use it; the
// vertical half then runs over contiguous arrays. Same operations per byte as
// the readable form, in the same order.
constexpr size_t kStripPixels = 256;
constexpr size_t kStripBytes = 3 * kStripPixels;

struct Strip {
    size_t bytes = 0;
    bool whole = false;       // every fraction is 0: the blend across is the left pixel itself
    bool contiguous = false;  // and the left pixels are the source bytes in a run
    std::array<uint16_t, kStripBytes> first, second;
    std::array<double, kStripBytes> fx;
};

// The blends' products in vector lanes, so they are vector code at any
// optimisation level; each lane forms and truncates its product as one byte would.
constexpr size_t kLanes = 4;
using I16 = Lanes<int16_t, kLanes>;
using I32 = Lanes<int32_t, kLanes>;
using F64 = Lanes<double, kLanes>;

struct BlendedRow {
    int32_t row = -1;  // source row held, -1 for none
    std::array<int16_t, kStripBytes> value;
};

void blend_across(const GeometryKernels& kernels, const uint8_t* source_row, const Strip& strip, BlendedRow& out,
                  int32_t row) {
    out.row = row;
    if (strip.contiguous) {
        const uint8_t* run = source_row + strip.first[0];
        size_t i = 0;
        for (; i + 16 <= strip.bytes; i += 16) {
            Lanes<uint8_t, 16> bytes;
            load_lanes(bytes, run + i);
            store_lanes(out.value.data() + i, Lanes<int16_t, 16>{__builtin_convertvector(bytes, Lanes<int16_t, 16>)});
        }
        for (; i < strip.bytes; ++i) out.value[i] = run[i];
        return;
    }
    if (strip.whole) {
        for (size_t i = 0; i < strip.bytes; ++i) out.value[i] = source_row[strip.first[i]];
        return;
    }
    std::array<int16_t, kStripBytes> p0, d;
    for (size_t i = 0; i < strip.bytes; ++i) {
        p0[i] = source_row[strip.first[i]];
        d[i] = static_cast<int16_t>(source_row[strip.second[i]] - source_row[strip.first[i]]);
    }
    kernels.resample_across(p0.data(), d.data(), strip.fx.data(), out.value.data(), strip.bytes);
}

}  // namespace

void resample_across_vector(const int16_t* p0, const int16_t* d, const double* fx, int16_t* out, size_t bytes) {
    size_t i = 0;
    for (; i + kLanes <= bytes; i += kLanes) {
        I16 p, diff;
        F64 f;
        load_lanes(p, p0 + i);
        load_lanes(diff, d + i);
        load_lanes(f, fx + i);
        const I32 moved =
            __builtin_convertvector(__builtin_convertvector(__builtin_convertvector(diff, I32), F64) * f, I32);
        store_lanes(out + i, __builtin_convertvector(__builtin_convertvector(p, I32) + moved, I16));
    }
    for (; i < bytes; ++i) out[i] = static_cast<int16_t>(p0[i] + static_cast<int32_t>(d[i] * fx[i]));
}

void resample_down_vector(const int16_t* __restrict top, const int16_t* __restrict bottom, double fy,
                          uint8_t* __restrict dst, size_t bytes) {
    size_t i = 0;
    for (; i + kLanes <= bytes; i += kLanes) {
        I16 t16, b16;
        load_lanes(t16, top + i);
        load_lanes(b16, bottom + i);
        const I32 t = __builtin_convertvector(t16, I32);
        const I32 moved =
            __builtin_convertvector(__builtin_convertvector(__builtin_convertvector(b16, I32) - t, F64) * fy, I32);
        store_lanes(dst + i, __builtin_convertvector(t + moved, Lanes<uint8_t, kLanes>));
    }
    for (; i < bytes; ++i) {
        dst[i] = static_cast<uint8_t>(top[i] + static_cast<int32_t>((bottom[i] - top[i]) * fy));
    }
}

namespace {

struct Walk {
    const uint8_t* pixels;
    int32_t stored_height;  // biHeight
    size_t stride, tstride;
    int32_t h, top, bottom, th;
    uint8_t* out_pixels;
};

void resample_fast(const GeometryKernels& kernels, const Walk& walk, const ColumnPlan& plan, int32_t tw, int16_t mode) {
    const int32_t ch = walk.bottom - walk.top + 1;
    auto source_row = [&](int32_t y) {
        return walk.pixels + static_cast<size_t>(walk.stored_height - 1 - y) * walk.stride;
    };
    Strip strip;
    BlendedRow held[2];
    for (size_t first = 0; first < static_cast<size_t>(tw); first += kStripPixels) {
        const size_t count = std::min(kStripPixels, static_cast<size_t>(tw) - first);
        strip.bytes = 3 * count;
        for (size_t o = 0; o < count; ++o) {
            const double fx = plan.a[first + o] / static_cast<double>(tw);
            for (size_t b = 0; b < 3; ++b) {
                strip.first[3 * o + b] = static_cast<uint16_t>(plan.left[first + o] + b);
                strip.second[3 * o + b] = static_cast<uint16_t>(plan.right[first + o] + b);
                strip.fx[3 * o + b] = fx;
            }
        }
        // A zero fraction gives p0 + trunc(d x 0) = p0 for any d.
        strip.whole = true;
        strip.contiguous = true;
        for (size_t i = 0; i < strip.bytes; ++i) {
            strip.whole = strip.whole && strip.fx[i] == 0.0;
            strip.contiguous = strip.contiguous && strip.first[i] == strip.first[0] + i;
        }
        strip.contiguous = strip.contiguous && strip.whole;
        held[0].row = -1;
        held[1].row = -1;

        int32_t out_stored_row = walk.th - 1;
        int32_t t = 0;
        for (int32_t y = walk.top; y <= walk.bottom; ++y) {
            const int32_t y1 = y < walk.h - 1 ? y + 1 : y;
            for (; t < walk.th; t += ch) {
                uint8_t* dst = walk.out_pixels + static_cast<size_t>(out_stored_row) * walk.tstride + 3 * first;
                --out_stored_row;
                if (mode == 0) {
                    const uint8_t* row0 = source_row(y);
                    for (size_t i = 0; i < strip.bytes; ++i) dst[i] = row0[strip.first[i]];
                    continue;
                }
                // Rows y and y1, each blended across once; the slot not holding y takes y1.
                const int k0 = held[0].row == y ? 0 : held[1].row == y ? 1 : held[0].row == y1 ? 1 : 0;
                if (held[k0].row != y) blend_across(kernels, source_row(y), strip, held[k0], y);
                BlendedRow& other = held[1 - k0];
                const int16_t* bottom = held[k0].value.data();
                if (y1 != y) {
                    if (other.row != y1) blend_across(kernels, source_row(y1), strip, other, y1);
                    bottom = other.value.data();
                }
                kernels.resample_down(held[k0].value.data(), bottom, t / static_cast<double>(walk.th), dst,
                                      strip.bytes);
            }
            t -= walk.th;
        }
    }
}

// The source's shape as the stepping reads it, or nothing when the stepping
// cannot address it safely.
struct SourceShape {
    BitmapInfoHeader header;
    int16_t w, h;
    uint16_t stride, tstride;
};

bool read_shape(std::span<const uint8_t> source, DibSize target, SourceShape& shape) {
    if (source.data() == nullptr || source.size() < kDibHeaderBytes) return false;
    shape.header = read_dib_header(source);
    const BitmapInfoHeader& sh = shape.header;
    shape.w = static_cast<int16_t>(sh.biWidth);
    shape.h = static_cast<int16_t>(sh.biHeight);
    const int16_t tw = target.width;
    const int16_t th = target.height;
    if (sh.biBitCount != 24 || shape.w <= 0 || shape.h <= 0 || sh.biHeight < 0 || shape.w > kMaxWidth || tw <= 0 ||
        th <= 0 || tw > kMaxWidth) {
        return false;
    }
    shape.stride = dib_stride(shape.w, sh.biBitCount);
    shape.tstride = dib_stride(tw, sh.biBitCount);
    // Rows are addressed from the full 32-bit height, so all of them must lie in the span.
    return source.size() >= kDibHeaderBytes + uint64_t{shape.stride} * static_cast<uint32_t>(sh.biHeight);
}

void resample(std::span<const uint8_t> source, const CropRect* rect, DibSize target, int16_t mode,
              std::span<uint8_t> out, const GeometryKernels* kernels) {
    SourceShape shape{};
    if (!read_shape(source, target, shape) || out.size() < resampled_dib_bytes(target)) return;
    const BitmapInfoHeader& sh = shape.header;
    const int16_t w = shape.w;
    const int16_t h = shape.h;
    const int16_t tw = target.width;
    const int16_t th = target.height;
    const uint16_t stride = shape.stride;
    const uint16_t tstride = shape.tstride;

    const uint32_t image_bytes = uint32_t{tstride} * static_cast<uint16_t>(th);
    BitmapInfoHeader oh;
    oh.biWidth = tw;
    oh.biHeight = th;
    oh.biBitCount = sh.biBitCount;
    oh.biSizeImage = image_bytes;
    write_dib_header(out, oh);
    // Exactly tw pixels are written in every row; the padding after them is
    // written here, as memory kept from an earlier picture holds its bytes.
    const size_t row_bytes = size_t{3} * static_cast<size_t>(tw);
    for (size_t y = 0; row_bytes < tstride && y < static_cast<uint16_t>(th); ++y) {
        const auto padding = out.subspan(kDibHeaderBytes + y * tstride + row_bytes, tstride - row_bytes);
        std::fill(padding.begin(), padding.end(), uint8_t{0});
    }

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
    if (kernels != nullptr) {
        // The column plan (16 KB) and a strip's work (about 18 KB) live on the stack.
        ColumnPlan plan;
        plan_columns(plan, left, right, w, tw);
        const Walk walk{pixels, sh.biHeight, stride, tstride, h, top, bottom, th, out.data() + kDibHeaderBytes};
        resample_fast(*kernels, walk, plan, tw, mode);
        return;
    }

    int32_t out_stored_row = th - 1;
    int32_t t = 0;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t* row0 = source_row(y);
        const uint8_t* row1 = y < h - 1 ? source_row(y + 1) : row0;
        for (; t < th; t += ch) {
            const double fy = t / static_cast<double>(th);
            uint8_t* dst = out.data() + kDibHeaderBytes + static_cast<size_t>(out_stored_row) * tstride;
            int32_t a = 0;
            for (int32_t x = left; x <= right; ++x) {
                const int32_t x1 = x < w - 1 ? x + 1 : x;
                const uint8_t* p00 = row0 + ptrdiff_t{3} * x;
                const uint8_t* p01 = row0 + ptrdiff_t{3} * x1;
                const uint8_t* p10 = row1 + ptrdiff_t{3} * x;
                const uint8_t* p11 = row1 + ptrdiff_t{3} * x1;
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
}

}  // namespace

uint32_t resampled_dib_bytes(DibSize target) {
    if (target.width <= 0 || target.height <= 0 || target.width > kMaxWidth) return kDibHeaderBytes;
    return kDibHeaderBytes + uint32_t{dib_stride(target.width, 24)} * static_cast<uint16_t>(target.height);
}

bool resample_accepts(std::span<const uint8_t> source, DibSize target) {
    SourceShape shape{};
    return read_shape(source, target, shape);
}

void resample_into(std::span<const uint8_t> source, const CropRect* rect, DibSize target, int16_t mode,
                   std::span<uint8_t> out) {
    resample(source, rect, target, mode, out, &geometry_kernels());
}

void resample_into_with(std::span<const uint8_t> source, const CropRect* rect, DibSize target, int16_t mode,
                        std::span<uint8_t> out, const GeometryKernels& kernels) {
    resample(source, rect, target, mode, out, &kernels);
}

void resample_into_reference(std::span<const uint8_t> source, const CropRect* rect, DibSize target, int16_t mode,
                             std::span<uint8_t> out) {
    resample(source, rect, target, mode, out, nullptr);
}
