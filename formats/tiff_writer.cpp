// Lays the parts out in two passes: offsets first, then bytes. An entry's value
// of up to four bytes sits in the entry; a longer one follows its IFD's table.

#include "formats/tiff_writer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace formats {
namespace {

// Shifts put the low byte first whatever the host's byte order: 0x0102 becomes 02 01.
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

size_t even(size_t n) { return n + (n & 1); }

// Bytes the IFD takes: the count, the entries, the link and the longer values.
size_t ifd_bytes(const TiffPart& part) {
    // This sum must match what write_tiff emits, or the later offsets would be off. Two fields
    // with values of 4 and 7 bytes take 2 + 24 + 4 + 8 = 38, as the 7 is padded to 8 and the 4
    // sits in its entry.
    size_t bytes = 2 + 12 * part.fields.size() + 4;
    for (const TiffField& f : part.fields) {
        if (f.value.size() > 4) bytes += even(f.value.size());
    }
    return bytes;
}

std::vector<TiffField> sorted(const std::vector<TiffField>& fields) {
    std::vector<TiffField> out = fields;
    // Stable, so fields sharing a tag keep the order they were given in and the output stays
    // deterministic.
    std::stable_sort(out.begin(), out.end(), [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });
    return out;
}

}  // namespace

TiffField tiff_bytes(uint16_t tag, TiffType type, std::span<const uint8_t> bytes) {
    // The count is in bytes, which suits the types whose elements are one byte long.
    return {tag, type, static_cast<uint32_t>(bytes.size()), {bytes.begin(), bytes.end()}, {}};
}

TiffField tiff_ascii(uint16_t tag, std::string_view text) {
    // The count includes the NUL: "abc" counts 4 and still fits inside its entry.
    TiffField f{tag, TiffType::ascii, static_cast<uint32_t>(text.size() + 1), {text.begin(), text.end()}, {}};
    f.value.push_back(0);
    return f;
}

TiffField tiff_shorts(uint16_t tag, std::span<const uint16_t> values) {
    TiffField f{tag, TiffType::short_, static_cast<uint32_t>(values.size()), {}, {}};
    for (const uint16_t v : values) put16(f.value, v);
    return f;
}

TiffField tiff_longs(uint16_t tag, std::span<const uint32_t> values) {
    TiffField f{tag, TiffType::long_, static_cast<uint32_t>(values.size()), {}, {}};
    for (const uint32_t v : values) put32(f.value, v);
    return f;
}

TiffField tiff_short(uint16_t tag, uint16_t value) { return tiff_shorts(tag, std::span<const uint16_t>(&value, 1)); }

TiffField tiff_long(uint16_t tag, uint32_t value) { return tiff_longs(tag, std::span<const uint32_t>(&value, 1)); }

TiffField tiff_rationals(uint16_t tag, std::span<const uint32_t> pairs) {
    // A value is two numbers, so six numbers give a count of 3 and 24 bytes; the span must have an
    // even length.
    TiffField f{tag, TiffType::rational, static_cast<uint32_t>(pairs.size() / 2), {}, {}};
    for (const uint32_t v : pairs) put32(f.value, v);
    return f;
}

TiffField tiff_srationals(uint16_t tag, std::span<const int32_t> pairs) {
    TiffField f{tag, TiffType::srational, static_cast<uint32_t>(pairs.size() / 2), {}, {}};
    for (const int32_t v : pairs) put32(f.value, static_cast<uint32_t>(v));
    return f;
}

TiffField tiff_offsets_of(uint16_t tag, std::vector<int> parts) {
    // The zeros give the value its final size, four bytes a part, so the layout pass can measure
    // the IFD before any offset is known.
    const std::vector<uint32_t> zeros(parts.size());
    TiffField f = tiff_longs(tag, zeros);
    f.points_to = std::move(parts);
    return f;
}

std::vector<uint8_t> write_tiff(std::span<const TiffPart> parts) {
    if (parts.empty() || !parts[0].is_ifd) throw std::invalid_argument("a TIFF file starts with an IFD");
    std::vector<size_t> offsets(parts.size());
    // The header takes 8 bytes: the byte order, the number 42 and the first IFD's offset.
    size_t at = 8;
    for (size_t k = 0; k < parts.size(); ++k) {
        offsets[k] = at;
        // An IFD at 8 with one short field takes 18 bytes, so the next part starts at 26; 5 bytes
        // of data there end at 31 and the part after starts at 32.
        at = even(at + (parts[k].is_ifd ? ifd_bytes(parts[k]) : parts[k].data.size()));
    }
    // Checked before the casts below narrow offsets to 32 bits.
    if (at > UINT32_MAX) throw std::length_error("a TIFF file holds at most 4 GiB");

    std::vector<uint8_t> out;
    out.reserve(at);
    for (const uint8_t b : {uint8_t{'I'}, uint8_t{'I'}, uint8_t{42}, uint8_t{0}}) out.push_back(b);
    put32(out, static_cast<uint32_t>(offsets[0]));
    for (size_t k = 0; k < parts.size(); ++k) {
        const TiffPart& part = parts[k];
        if (!part.is_ifd) {
            out.insert(out.end(), part.data.begin(), part.data.end());
            // The same padding as in the first pass, keeping the output's size equal to the next
            // part's offset.
            if (out.size() & 1) out.push_back(0);
            continue;
        }
        std::vector<TiffField> fields = sorted(part.fields);
        for (TiffField& f : fields) {
            if (f.points_to.empty()) continue;
            f.value.clear();
            // Replaces the placeholders with as many bytes, so the layout holds. A part may point
            // forwards or backwards, since all offsets are already known; an index outside the
            // list, negative ones included, makes at() throw.
            for (const int to : f.points_to) put32(f.value, static_cast<uint32_t>(offsets.at(static_cast<size_t>(to))));
        }
        put16(out, static_cast<uint16_t>(fields.size()));
        // The longer values begin after the table and its link: for two fields in an IFD at 8, at
        // 8 + 2 + 24 + 4 = 38.
        size_t value_at = offsets[k] + 2 + 12 * fields.size() + 4;
        for (const TiffField& f : fields) {
            put16(out, f.tag);
            put16(out, static_cast<uint16_t>(f.type));
            put32(out, f.count);
            if (f.value.size() <= 4) {
                // Short values fill the entry from its first byte, with zeros after: the short 1
                // is written as 01 00 00 00.
                for (size_t i = 0; i < 4; ++i) out.push_back(i < f.value.size() ? f.value[i] : 0);
            } else {
                put32(out, static_cast<uint32_t>(value_at));
                value_at += even(f.value.size());
            }
        }
        put32(out, 0);
        // Goes through the same sorted fields with the same size test and padding as the table
        // loop, so each value lands at the offset its entry holds.
        for (const TiffField& f : fields) {
            if (f.value.size() <= 4) continue;
            out.insert(out.end(), f.value.begin(), f.value.end());
            if (f.value.size() & 1) out.push_back(0);
        }
    }
    return out;
}

}  // namespace formats
