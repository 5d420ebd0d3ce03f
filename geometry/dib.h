// Packed DIB helpers: the 40-byte BITMAPINFOHEADER read and written field by
// field in little-endian order, and the 16-bit row-stride rule shared by every
// operation on packed pictures.
#pragma once

#include <cstdint>
#include <span>

inline constexpr uint32_t kDibHeaderBytes = 40;

struct BitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 24;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

inline uint32_t load_le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint16_t load_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void store_le32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void store_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Reads the header at the start of `dib`, which must hold at least 40 bytes.
inline BitmapInfoHeader read_dib_header(std::span<const uint8_t> dib) {
    const uint8_t* p = dib.first(kDibHeaderBytes).data();
    BitmapInfoHeader h;
    h.biSize = load_le32(p + 0);
    h.biWidth = static_cast<int32_t>(load_le32(p + 4));
    h.biHeight = static_cast<int32_t>(load_le32(p + 8));
    h.biPlanes = load_le16(p + 12);
    h.biBitCount = load_le16(p + 14);
    h.biCompression = load_le32(p + 16);
    h.biSizeImage = load_le32(p + 20);
    h.biXPelsPerMeter = static_cast<int32_t>(load_le32(p + 24));
    h.biYPelsPerMeter = static_cast<int32_t>(load_le32(p + 28));
    h.biClrUsed = load_le32(p + 32);
    h.biClrImportant = load_le32(p + 36);
    return h;
}

inline void write_dib_header(std::span<uint8_t> dib, const BitmapInfoHeader& h) {
    uint8_t* p = dib.first(kDibHeaderBytes).data();
    store_le32(p + 0, h.biSize);
    store_le32(p + 4, static_cast<uint32_t>(h.biWidth));
    store_le32(p + 8, static_cast<uint32_t>(h.biHeight));
    store_le16(p + 12, h.biPlanes);
    store_le16(p + 14, h.biBitCount);
    store_le32(p + 16, h.biCompression);
    store_le32(p + 20, h.biSizeImage);
    store_le32(p + 24, static_cast<uint32_t>(h.biXPelsPerMeter));
    store_le32(p + 28, static_cast<uint32_t>(h.biYPelsPerMeter));
    store_le32(p + 32, h.biClrUsed);
    store_le32(p + 36, h.biClrImportant);
}

// Row length in bytes: (width x bits + 31) with the low five bits cleared, / 8.
// The product and sum are 16-bit, as the packed format defines them.
inline uint16_t dib_stride(int16_t width, uint16_t bit_count) {
    const auto bits = static_cast<uint16_t>(static_cast<uint16_t>(width) * bit_count + 31u);
    return static_cast<uint16_t>((bits & ~31u) / 8u);
}
