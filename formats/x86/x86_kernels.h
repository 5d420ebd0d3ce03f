// The x86-64 kernels of the formats; only this folder's table file puts them
// in the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/deflate_bits.h"
#include "formats/deflate_repeats.h"

// The CRC-32 by carry-less multiplication (PCLMULQDQ), folding 64 bytes a step;
// and in 512-bit lanes (VPCLMULQDQ), 256 bytes a step.
uint32_t crc32_carryless(uint32_t crc, std::span<const uint8_t> data);
uint32_t crc32_carryless_avx512(uint32_t crc, std::span<const uint8_t> data);

// PNG's Paeth filter over a row, 32 bytes a step (AVX2) and 64 (AVX-512 BW).
void paeth_row_avx2(uint8_t* dst, const uint8_t* row, const uint8_t* above, size_t n);
void paeth_row_avx512(uint8_t* dst, const uint8_t* row, const uint8_t* above, size_t n);

// Deflate's repeat search, 32 starting places a step (AVX2).
void find_repeats_avx2(const uint8_t* data, size_t begin, size_t end, std::vector<formats::Repeat>& repeats,
                       std::array<uint32_t, 256>& literals);

// Deflate's literals, 64 a step, by AVX-512's byte permutes (VBMI).
void put_literals_avx512vbmi(formats::BitWriter& writer, const formats::LiteralCodes& codes, const uint8_t* p,
                             size_t n);

// Adler-32, 32 bytes a step (AVX2).
uint32_t adler32_avx2(uint32_t adler, std::span<const uint8_t> data);
