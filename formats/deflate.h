// A zlib stream of PNG rows, and the checksums PNG and zlib use: deflate with a
// Huffman code made for each block from its own counts and with repeats at
// distance 1 and 3 (a byte's run, a pixel's), stored blocks where that is smaller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace formats {

// Appends the zlib stream (header, deflate blocks, Adler-32) of `data` to `out`.
// The bytes depend on `data` alone: every platform writes the same stream.
void zlib_compress(std::span<const uint8_t> data, std::vector<uint8_t>& out);

// The Adler-32 of `data` continued from `adler` (1 for a fresh one), by the
// fastest kernel this process has; the readable form, a byte at a time, and the
// portable one, 256 bytes a step in sixteen columns.
uint32_t adler32(uint32_t adler, std::span<const uint8_t> data);
uint32_t adler32_reference(uint32_t adler, std::span<const uint8_t> data);
uint32_t adler32_lanes(uint32_t adler, std::span<const uint8_t> data);

// The CRC-32 (ISO 3309, as in PNG chunks) of `data` continued from `crc` (0 for
// a fresh one), by the fastest kernel this process has.
uint32_t crc32(uint32_t crc, std::span<const uint8_t> data);
// The readable form, a byte at a time, the twin the kernels are held to; and
// the portable one, sixteen bytes a step through sliced tables.
uint32_t crc32_reference(uint32_t crc, std::span<const uint8_t> data);
uint32_t crc32_slices(uint32_t crc, std::span<const uint8_t> data);

}  // namespace formats
