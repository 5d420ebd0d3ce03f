// Encodes pictures as PNG in memory: 8-bit RGB, not interlaced, each row with
// the Paeth filter (the smallest files from this deflate, whose repeats reach
// back one pixel only, at a small part of its time), one IDAT chunk compressed by the library's own deflate
// (formats/deflate), so every platform and the WebAssembly build write the same
// bytes. Each thread keeps its own buffers, so frames are encoded on several
// threads at once. A pHYs chunk records the resolution the BMP records, where it
// records one, and a tIME chunk the frame's time, where the caller gives one.

#include "formats/png.h"

#include "formats/civil_time.h"
#include "formats/deflate.h"
#include "formats/kernels.h"
#include "formats/png_filter.h"
#include "platform/lanes.h"
#include "platform/thread_kept.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <span>

namespace formats {

namespace {

constexpr uint8_t kFilterPaeth = 4;

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    const std::array<uint8_t, 4> bytes = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Appends a chunk: length, type, data, and the CRC of type and data.
void put_chunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data) {
    put_u32(out, static_cast<uint32_t>(data.size()));
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, crc32(0, std::span<const uint8_t>(out).subspan(type_at, 4 + data.size())));
}

uint8_t paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

}  // namespace

void paeth_row_reference(uint8_t* dst, const uint8_t* row, const uint8_t* above, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= 3 ? row[i - 3] : 0, b = above[i], c = i >= 3 ? above[i - 3] : 0;
        dst[i] = static_cast<uint8_t>(row[i] - paeth(a, b, c));
    }
}

// The predictor on sixteen byte lanes. With pa = |b - c| and pb = |a - c|,
// the third distance |a + b - 2c| is pa + pb where b - c and a - c have the
// same sign and |pa - pb| where they do not (a zero difference fits either).
// Where pa + pb passes 255 it is above both pa and pb, as the saturated 255 is
// not below them: the comparisons pa <= pc and pb <= pc come out as in full.
using Bytes = Lanes<uint8_t, 16>;
[[gnu::always_inline]] inline Bytes lanes_min(const Bytes& x, const Bytes& y) { return x < y ? x : y; }
[[gnu::always_inline]] inline Bytes lanes_max(const Bytes& x, const Bytes& y) { return x < y ? y : x; }
[[gnu::always_inline]] inline Bytes paeth_lanes(const Bytes& a, const Bytes& b, const Bytes& c) {
    const Bytes pa = lanes_max(b, c) - lanes_min(b, c), pb = lanes_max(a, c) - lanes_min(a, c);
    const Bytes saturated = pa + lanes_min(pb, ~pa);  // pa + pb, at most 255
    const Bytes pc = ((b < c) ^ (a < c)) != 0 ? lanes_max(pa, pb) - lanes_min(pa, pb) : saturated;
    return ((pa <= pb) & (pa <= pc)) != 0 ? a : (pb <= pc ? b : c);
}

void paeth_row(uint8_t* dst, const uint8_t* row, const uint8_t* above, size_t n) {
    formats_kernels().paeth_row(dst, row, above, n);
}

// Sixteen bytes at a time. The left neighbours are the row's own bytes, not
// the filtered ones, so the lanes do not wait on each other.
void paeth_row_lanes(uint8_t* __restrict dst, const uint8_t* __restrict row, const uint8_t* __restrict above,
                     size_t n) {
    const size_t head = n < 3 ? n : 3;
    paeth_row_reference(dst, row, above, head);
    size_t i = head;
    for (; i + 16 <= n; i += 16) {
        Bytes left, up, up_left, here;
        load_lanes(left, row + i - 3);
        load_lanes(up, above + i);
        load_lanes(up_left, above + i - 3);
        load_lanes(here, row + i);
        store_lanes(dst + i, Bytes{here - paeth_lanes(left, up, up_left)});
    }
    for (; i < n; ++i) {
        dst[i] = static_cast<uint8_t>(row[i] - paeth(row[i - 3], above[i], above[i - 3]));
    }
}

std::vector<uint8_t> png_file(std::span<const uint8_t> pixels, int picture_width, int picture_height,
                              int pixels_per_metre, std::optional<int64_t> modified) {
    std::vector<uint8_t> out;
    if (picture_width <= 0 || picture_height <= 0 ||
        pixels.size() != 3u * static_cast<size_t>(picture_width) * static_cast<size_t>(picture_height)) {
        return out;
    }
    const auto width = static_cast<uint32_t>(picture_width);
    const auto height = static_cast<uint32_t>(picture_height);
    const size_t row_bytes = 3 * size_t{width};

    // Each thread keeps its frame-sized buffer from frame to frame: made afresh,
    // its pages would be faulted in again for every picture.
    struct Rows {
        std::vector<uint8_t> filtered, zeros;
    };
    Rows& rows = platform::thread_kept<Rows>();
    std::vector<uint8_t>& filtered = rows.filtered;
    std::vector<uint8_t>& zeros = rows.zeros;
    // The filtered rows: a filter byte, then the row under the filter (zeros above the first row).
    filtered.resize((row_bytes + 1) * height);
    zeros.assign(row_bytes, 0);
    const uint8_t* rgb = pixels.data();
    const FormatsKernels& kernels = formats_kernels();
    for (size_t y = 0; y < height; ++y) {
        uint8_t* dst = filtered.data() + y * (row_bytes + 1);
        const uint8_t* row = rgb + y * row_bytes;
        dst[0] = kFilterPaeth;
        kernels.paeth_row(dst + 1, row, y == 0 ? zeros.data() : row - row_bytes, row_bytes);
    }

    constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.reserve(kSignature.size() + 25 + 21 + 19 + filtered.size() + filtered.size() / 1024 + 64);
    out.insert(out.end(), kSignature.begin(), kSignature.end());
    std::vector<uint8_t> header;
    put_u32(header, width);
    put_u32(header, height);
    // Bit depth 8, colour type 2 (RGB), deflate, adaptive filtering, no interlace.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    put_chunk(out, "IHDR", header);
    if (pixels_per_metre > 0) {
        // Pixels per metre both ways, then the unit (1: the metre).
        std::vector<uint8_t> resolution;
        put_u32(resolution, static_cast<uint32_t>(pixels_per_metre));
        put_u32(resolution, static_cast<uint32_t>(pixels_per_metre));
        resolution.push_back(1);
        put_chunk(out, "pHYs", resolution);
    }
    if (modified) {
        // Year (two bytes), month, day, hour, minute, second, in UTC; a year
        // the chunk cannot hold leaves it out.
        const CivilTime t = civil_time(*modified);
        if (t.year >= 0 && t.year <= 65535) {
            std::vector<uint8_t> time;
            time.push_back(static_cast<uint8_t>(t.year >> 8));
            time.push_back(static_cast<uint8_t>(t.year));
            for (const int part : {t.month, t.day, t.hour, t.minute, t.second})
                time.push_back(static_cast<uint8_t>(part));
            put_chunk(out, "tIME", time);
        }
    }
    // The image data compressed in place after its chunk's length and type; the
    // length is filled in once known.
    const size_t idat_at = out.size();
    put_u32(out, 0);
    out.insert(out.end(), {'I', 'D', 'A', 'T'});
    zlib_compress(filtered, out);
    const size_t idat_size = out.size() - idat_at - 8;
    if (idat_size > 0x7FFFFFFFu) return {};
    for (int k = 0; k < 4; ++k) out[idat_at + k] = static_cast<uint8_t>(idat_size >> (24 - 8 * k));
    put_u32(out, crc32(0, std::span<const uint8_t>(out).subspan(idat_at + 4)));
    put_chunk(out, "IEND", {});
    return out;
}

}  // namespace formats
