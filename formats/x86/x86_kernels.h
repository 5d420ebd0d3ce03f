// The x86-64 kernels of the formats; only this folder's table file puts them
// in the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The CRC-32 by carry-less multiplication (PCLMULQDQ), folding 64 bytes a step.
uint32_t crc32_carryless(uint32_t crc, std::span<const uint8_t> data);

// PNG's Paeth filter over a row, 32 bytes a step (AVX2) and 64 (AVX-512 BW).
void paeth_row_avx2(uint8_t* dst, const uint8_t* row, const uint8_t* above, size_t n);
void paeth_row_avx512(uint8_t* dst, const uint8_t* row, const uint8_t* above, size_t n);
