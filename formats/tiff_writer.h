// A small TIFF writer: little-endian files laid out from a list of parts (IFDs
// and data blocks) in the order given, so the same parts give the same bytes on
// every machine and in WebAssembly.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace formats {

enum class TiffType : uint16_t {
    byte = 1,
    ascii = 2,
    short_ = 3,
    long_ = 4,
    rational = 5,
    undefined = 7,
    srational = 10
};

// One IFD entry: its value's bytes, already little-endian, or (points_to not
// empty) LONGs that the writer fills with the offsets of those parts.
struct TiffField {
    uint16_t tag = 0;
    TiffType type = TiffType::long_;
    uint32_t count = 0;
    std::vector<uint8_t> value;
    std::vector<int> points_to;
};

// An IFD (fields, sorted by tag when written) or a block of data.
struct TiffPart {
    std::vector<TiffField> fields;
    std::span<const uint8_t> data;
    bool is_ifd = true;
};

TiffField tiff_bytes(uint16_t tag, TiffType type, std::span<const uint8_t> bytes);
TiffField tiff_ascii(uint16_t tag, std::string_view text);  // the NUL is added
TiffField tiff_shorts(uint16_t tag, std::span<const uint16_t> values);
TiffField tiff_longs(uint16_t tag, std::span<const uint32_t> values);
TiffField tiff_short(uint16_t tag, uint16_t value);
TiffField tiff_long(uint16_t tag, uint32_t value);
// Pairs of numerator and denominator.
TiffField tiff_rationals(uint16_t tag, std::span<const uint32_t> pairs);
TiffField tiff_srationals(uint16_t tag, std::span<const int32_t> pairs);
// LONGs holding the offsets of parts: a strip, the SubIFDs, the Exif IFD.
TiffField tiff_offsets_of(uint16_t tag, std::vector<int> parts);

// The file: header, then the parts, each starting on an even offset; the header
// points to parts[0], which must be an IFD. Every IFD's next-IFD link is 0.
std::vector<uint8_t> write_tiff(std::span<const TiffPart> parts);

}  // namespace formats
