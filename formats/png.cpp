// Encodes pictures as PNG in memory: 8-bit RGB, not interlaced, each row with
// the Up filter, one IDAT chunk compressed by the library's own deflate
// (formats/deflate), so every platform and the WebAssembly build write the same
// bytes. Each thread keeps its own buffers, so frames are encoded on several
// threads at once. A pHYs chunk records the resolution the BMP records, where it
// records one, and a tIME chunk the frame's time, where the caller gives one.

#include "formats/png.h"

#include "formats/civil_time.h"
#include "formats/deflate.h"
#include "platform/lanes.h"

#include <array>
#include <cstring>
#include <span>

namespace formats {

namespace {

constexpr uint8_t kFilterUp = 2;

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

// dst[i] = row[i] - above[i] (mod 256), sixteen bytes at a time.
void subtract_above(uint8_t* __restrict dst, const uint8_t* __restrict row, const uint8_t* __restrict above, size_t n) {
    using Bytes = Lanes<uint8_t, 16>;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Bytes a, b;
        load_lanes(a, row + i);
        load_lanes(b, above + i);
        store_lanes(dst + i, Bytes{a - b});
    }
    for (; i < n; ++i) dst[i] = static_cast<uint8_t>(row[i] - above[i]);
}

}  // namespace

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
    thread_local std::vector<uint8_t> filtered;
    // The filtered rows: a filter byte, then each byte less the one above it (0 above the first row).
    filtered.resize((row_bytes + 1) * height);
    const uint8_t* rgb = pixels.data();
    for (size_t y = 0; y < height; ++y) {
        uint8_t* dst = filtered.data() + y * (row_bytes + 1);
        const uint8_t* row = rgb + y * row_bytes;
        dst[0] = kFilterUp;
        if (y == 0) {
            std::memcpy(dst + 1, row, row_bytes);
        } else {
            subtract_above(dst + 1, row, row - row_bytes, row_bytes);
        }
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
