// The bit writer of formats/deflate and the kernel that writes a run of
// literals through it: each literal's Huffman code, first bit lowest. The
// vector forms and the readable twin write the same bits; a checker holds them
// together.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace formats {

// Bits into bytes, first bit lowest; the bits above `count` are zero. `put`
// takes at most 56 bits between flushes (with up to 7 left from the last, a
// flush never shifts by 64).
struct BitWriter {
    uint8_t* out;
    uint64_t bits = 0;
    unsigned count = 0;

    void put(uint64_t value, unsigned n) {
        bits |= value << count;
        count += n;
    }
    // Needs 8 bytes of room past the bytes written.
    void flush() {
        uint64_t le = bits;
        if constexpr (std::endian::native == std::endian::big) le = __builtin_bswap64(le);
        std::memcpy(out, &le, sizeof le);
        out += count >> 3;
        bits >>= count & ~7u;
        count &= 7;
    }
    // Writes out the last bits, padded with zeros to a byte.
    void align() {
        flush();
        if (count != 0) {
            *out++ = static_cast<uint8_t>(bits);
            bits = 0;
            count = 0;
        }
    }
};

// A block's literal codes (bit-reversed for the stream, at most 14 bits, so
// four go to the writer at once), in the forms the kernels read: code and
// length in one word (length from bit 16), and as byte tables.
struct LiteralCodes {
    std::array<uint32_t, 256> packed;
    alignas(64) std::array<uint8_t, 256> code_low;
    alignas(64) std::array<uint8_t, 256> code_high;
    alignas(64) std::array<uint8_t, 256> length;
};

// Fills the forms from each literal's code and length.
void set_literal_codes(LiteralCodes& codes, const uint16_t* code, const uint8_t* length);

// Writes the codes of literals p[0..n) through `w`, flushed after the last;
// the output needs 8 bytes of room past the bytes written. The readable form,
// a literal at a time, and the portable one, four codes joined a put.
void put_literals_reference(BitWriter& w, const LiteralCodes& codes, const uint8_t* p, size_t n);
void put_literals_lanes(BitWriter& w, const LiteralCodes& codes, const uint8_t* p, size_t n);

}  // namespace formats
