// Stretches the library job's 508x365 (254x182) picture into its 640x480
// (320x240) frame by area coverage: a horizontal pass staged in the upper rows of
// the frame block, then a vertical pass written from the bottom row up.

#include "geometry/fit_frame.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "geometry/dib.h"
#include "geometry/fit_frame_kernel.h"
#include "geometry/kernels.h"

namespace {

constexpr int32_t kResolution = 5905;  // pixels per metre written into the frame header

// Horizontal stretch: 160 output columns span 127 source columns.
constexpr int16_t kOutUnits = 127;
constexpr int16_t kSourceUnits = 160;

struct FrameShape {
    int32_t frame_width, frame_height;
    int32_t source_width, source_height;
    int32_t den, num;  // vertical units of an output row and of a source row
};
constexpr FrameShape kLarge{640, 480, 508, 365, 73, 96};
constexpr FrameShape kSmall{320, 240, 254, 182, 91, 120};

void copy_pixel(uint8_t* dst, const uint8_t* src) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

}  // namespace

void make_stretch_pattern(std::span<uint8_t> out, int16_t a, int16_t n) {
    const size_t pairs = n > 0 ? static_cast<size_t>(n) : 0;
    if (out.size() < 2 * pairs) return;
    int32_t b = 0;
    for (size_t i = 0; i < pairs; ++i) {
        b += a;
        int32_t w0 = a, w1 = 0;
        if (b > n) {
            b -= n;
            w0 = a - b;
            w1 = b;
        } else if (b == n) {
            // An exact boundary still moves on to the next pixel, so it needs a non-zero second weight.
            b = 0;
            w0 = a - 1;
            w1 = 1;
        }
        out[2 * i] = static_cast<uint8_t>(w0);
        out[2 * i + 1] = static_cast<uint8_t>(w1);
    }
}

void blend_rows_reference(std::span<uint8_t> dst, std::span<const uint8_t> src, uint8_t w0, uint8_t w1, uint16_t n) {
    const auto weight = static_cast<uint16_t>(w0 + w1);
    if (weight == 0 || dst.size() < n || src.size() < 2 * size_t{n}) return;
    for (size_t i = 0; i < n; ++i) {
        const auto mix = static_cast<uint16_t>(src[i] * w0 + src[n + i] * w1);
        dst[i] = static_cast<uint8_t>(mix / weight);
    }
}

// The quotient is taken in float, which lanes can divide: a non-integer quotient
// of a 16-bit mix by a weight w lies at least 1/w from an integer, and the float
// quotient is within q 2^-24 < mix 2^-24 / w < 1/w of the true one, so truncation
// gives the integer quotient.
void blend_rows_with(std::span<uint8_t> dst, std::span<const uint8_t> src, uint8_t w0, uint8_t w1, uint16_t n,
                     const GeometryKernels& kernels) {
    const auto weight = static_cast<uint16_t>(w0 + w1);
    if (weight == 0 || dst.size() < n || src.size() < 2 * size_t{n}) return;
    // The lanes take the rows as separate; rows that share bytes go the readable way.
    const auto d0 = reinterpret_cast<uintptr_t>(dst.data());
    const auto s0 = reinterpret_cast<uintptr_t>(src.data());
    if (d0 < s0 + 2 * size_t{n} && s0 < d0 + n) {
        blend_rows_reference(dst, src, w0, w1, n);
        return;
    }
    kernels.fit_blend(dst.data(), src.data(), src.data() + n, w0, w1, n);
}

void blend_rows(std::span<uint8_t> dst, std::span<const uint8_t> src, uint8_t w0, uint8_t w1, uint16_t n) {
    blend_rows_with(dst, src, w0, w1, n, geometry_kernels());
}

void fit_blend_vector(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint8_t w0, uint8_t w1, size_t n) {
    fit_frame_kernel::blend<4>(dst, a, b, w0, w1, n);
}

namespace {

// The horizontal pass of one row by a plan made once: output byte i blends
// source bytes first[i] and second[i] (the same byte where the second weight is 0,
// whose first weight is then the whole 127, a plain copy).
struct StretchPlan {
    std::array<uint16_t, 1920> first, second;
    std::array<uint8_t, 1920> w0, w1;
};

void plan_stretch(StretchPlan& plan, std::span<const uint8_t> pattern, int32_t fw) {
    uint16_t p = 0;
    for (int32_t j = 0; j < fw; ++j) {
        const bool last = j == fw - 1;
        const uint8_t w0 = last ? uint8_t{kOutUnits} : pattern[2 * static_cast<size_t>(j)];
        const uint8_t w1 = last ? uint8_t{0} : pattern[2 * static_cast<size_t>(j) + 1];
        for (uint16_t b = 0; b < 3; ++b) {
            const size_t i = 3 * static_cast<size_t>(j) + b;
            plan.first[i] = static_cast<uint16_t>(p + b);
            plan.second[i] = static_cast<uint16_t>(w1 == 0 ? p + b : p + 3 + b);
            plan.w0[i] = w0;
            plan.w1[i] = w1;
        }
        if (w1 != 0) p = static_cast<uint16_t>(p + 3);
    }
}

// The byte plan in blocks of eight for the shuffling kernel. Blocks whose window
// would reach past the source row end the plan; the rest of the row goes byte by byte.
[[maybe_unused]] void plan_blocks(fit_frame_kernel::BlockPlan& blocks, const StretchPlan& plan, size_t bytes,
                                  size_t source_bytes) {
    blocks.blocks = 0;
    for (size_t k = 0; k < bytes / 8 && k < fit_frame_kernel::kBlocks; ++k) {
        size_t base = plan.first[8 * k];
        for (size_t j = 1; j < 8; ++j) base = std::min<size_t>(base, plan.first[8 * k + j]);
        if (base + 16 > source_bytes) return;
        for (size_t j = 0; j < 8; ++j) {
            const size_t i = 8 * k + j;
            if (plan.second[i] >= base + 16) return;
            blocks.first[k][j] = static_cast<uint8_t>(plan.first[i] - base);
            blocks.second[k][j] = static_cast<uint8_t>(plan.second[i] - base);
            blocks.first[k][8 + j] = 0x80;  // the upper half of a shuffle is not used
            blocks.second[k][8 + j] = 0x80;
            blocks.w0[k][j] = plan.w0[i];
            blocks.w1[k][j] = plan.w1[i];
        }
        blocks.base[k] = static_cast<uint16_t>(base);
        blocks.blocks = k + 1;
    }
}

// Gathers the two source bytes of each output byte first, so the blend runs over contiguous lanes.
void stretch_row(const StretchPlan& plan, const uint8_t* p, uint8_t* __restrict out, size_t from, size_t bytes) {
    std::array<uint16_t, 1920> a, b;
    for (size_t i = from; i < bytes; ++i) {
        a[i] = p[plan.first[i]];
        b[i] = p[plan.second[i]];
    }
    for (size_t i = from; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(static_cast<uint16_t>(plan.w0[i] * a[i] + plan.w1[i] * b[i]) / kOutUnits);
    }
}

const FrameShape& shape_for(int16_t small_frame) { return small_frame != 0 ? kSmall : kLarge; }

// Only the one source size each frame needs can be stretched without reading past it.
bool source_fits(std::span<const uint8_t> frame, std::span<const uint8_t> source, const FrameShape& shape) {
    if (frame.size() < kFitFrameBytes || source.size() < kDibHeaderBytes) return false;
    const BitmapInfoHeader sh = read_dib_header(source);
    if (sh.biBitCount != 24 || sh.biWidth != shape.source_width || sh.biHeight != shape.source_height) return false;
    const uint16_t source_stride = dib_stride(static_cast<int16_t>(shape.source_width), 24);
    return source.size() >= kDibHeaderBytes + size_t{source_stride} * static_cast<size_t>(shape.source_height);
}

void fit(std::span<uint8_t> frame, std::span<const uint8_t> source, int16_t small_frame, int16_t mode,
         std::span<uint8_t, kFitWorkBytes> work, const GeometryKernels* kernels) {
    const bool readable = kernels == nullptr;
    if (small_frame == 0 && mode == 1) return;
    const FrameShape& shape = shape_for(small_frame);
    if (!source_fits(frame, source, shape)) return;
    const uint16_t source_stride = dib_stride(static_cast<int16_t>(shape.source_width), 24);

    const int32_t fw = shape.frame_width;
    const int32_t fh = shape.frame_height;
    const auto row_bytes = static_cast<size_t>(fw) * 3;
    BitmapInfoHeader fhdr;
    fhdr.biWidth = fw;
    fhdr.biHeight = fh;
    fhdr.biSizeImage = static_cast<uint32_t>(fw * fh * 3);
    fhdr.biXPelsPerMeter = kResolution;
    fhdr.biYPelsPerMeter = kResolution;
    write_dib_header(frame, fhdr);

    // 160 pairs, doubled twice to cover 640 output columns.
    const std::span<uint8_t> pattern = work.first(1280);
    make_stretch_pattern(pattern.first(320), kOutUnits, kSourceUnits);
    std::memcpy(pattern.data() + 320, pattern.data(), 320);
    std::memcpy(pattern.data() + 640, pattern.data(), 640);

    uint8_t* rows = frame.data() + kDibHeaderBytes;
    auto frame_row = [&](int32_t k) { return rows + static_cast<size_t>(k) * row_bytes; };

    // Horizontal pass: source row r goes to frame row fh - source height + r, so the
    // staged rows fill the top of the frame and the vertical pass can work upwards.
    const int32_t first_staged = fh - shape.source_height;
    StretchPlan plan;
    fit_frame_kernel::BlockPlan blocks;
    const bool shuffle = !readable && kernels->fit_stretch_blocks != nullptr;
    if (!readable) {
        plan_stretch(plan, pattern, fw);
        if (shuffle) plan_blocks(blocks, plan, row_bytes, static_cast<size_t>(shape.source_width) * 3);
    }
    for (int32_t r = 0; r < shape.source_height; ++r) {
        const uint8_t* p = source.data() + kDibHeaderBytes + static_cast<size_t>(r) * source_stride;
        uint8_t* out = frame_row(first_staged + r);
        if (!readable) {
            size_t done = 0;
            if (shuffle) {
                kernels->fit_stretch_blocks(blocks, p, out);
                done = 8 * blocks.blocks;
            }
            stretch_row(plan, p, out, done, row_bytes);
            continue;
        }
        for (int32_t j = 0; j < fw - 1; ++j, out += 3) {
            const uint8_t w0 = pattern[2 * static_cast<size_t>(j)];
            const uint8_t w1 = pattern[2 * static_cast<size_t>(j) + 1];
            if (w1 == 0) {
                copy_pixel(out, p);
                continue;
            }
            for (int b = 0; b < 3; ++b) out[b] = static_cast<uint8_t>((w0 * p[b] + w1 * p[3 + b]) / kOutUnits);
            p += 3;
        }
        copy_pixel(out, p);  // p is now the row's last pixel
    }

    // Vertical pass from the bottom row up; a row is written only once every
    // staged row at or below it has been read.
    const std::span<uint8_t> blended = work.subspan(0, row_bytes);
    const std::span<uint8_t> pair = work.subspan(row_bytes, 2 * row_bytes);
    int32_t staged = first_staged;
    int32_t acc = 0;
    for (int32_t k = 0; k < fh; ++k) {
        acc += shape.den;
        if (acc > shape.num) {
            acc -= shape.num;
            std::memcpy(pair.data(), frame_row(staged), 2 * row_bytes);
            const auto w0 = static_cast<uint8_t>(shape.den - acc);
            const auto w1 = static_cast<uint8_t>(acc);
            if (readable) {
                blend_rows_reference(blended, pair, w0, w1, static_cast<uint16_t>(row_bytes));
            } else {
                blend_rows_with(blended, pair, w0, w1, static_cast<uint16_t>(row_bytes), *kernels);
            }
            std::memcpy(frame_row(k), blended.data(), row_bytes);
            ++staged;
        } else {
            std::memmove(frame_row(k), frame_row(staged), row_bytes);
            if (acc == shape.num) {
                acc = 0;
                ++staged;
            }
        }
    }

    if (small_frame == 0 && mode == 2) {
        // Halve in place: every second pixel of the whole array, then every
        // second 960-byte row of what that packs; each read lies at or ahead of its write.
        fhdr.biWidth = 320;
        fhdr.biHeight = 240;
        fhdr.biSizeImage = 230400;
        write_dib_header(frame, fhdr);
        constexpr size_t kPixels = (921600 + 5) / 6;
        for (size_t i = 0; i < kPixels; ++i) copy_pixel(rows + 3 * i, rows + 6 * i);
        constexpr size_t kHalfRow = 960;
        for (size_t m = 0; m < 240; ++m) std::memmove(rows + m * kHalfRow, rows + 2 * m * kHalfRow, kHalfRow);
    }
}

}  // namespace

bool fit_accepts(std::span<const uint8_t> frame, std::span<const uint8_t> source, int16_t small_frame) {
    return source_fits(frame, source, shape_for(small_frame));
}

void fit_into_frame(std::span<uint8_t> frame, std::span<const uint8_t> source, int16_t small_frame, int16_t mode,
                    std::span<uint8_t, kFitWorkBytes> work) {
    fit(frame, source, small_frame, mode, work, &geometry_kernels());
}

void fit_into_frame_with(std::span<uint8_t> frame, std::span<const uint8_t> source, int16_t small_frame, int16_t mode,
                         std::span<uint8_t, kFitWorkBytes> work, const GeometryKernels& kernels) {
    fit(frame, source, small_frame, mode, work, &kernels);
}

void fit_into_frame_reference(std::span<uint8_t> frame, std::span<const uint8_t> source, int16_t small_frame,
                              int16_t mode, std::span<uint8_t, kFitWorkBytes> work) {
    fit(frame, source, small_frame, mode, work, nullptr);
}
