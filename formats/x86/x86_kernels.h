// The x86-64 kernels of the formats; only this folder's table file puts them
// in the table.
#pragma once

#include <cstdint>
#include <span>

// The CRC-32 by carry-less multiplication (PCLMULQDQ), folding 64 bytes a step.
uint32_t crc32_carryless(uint32_t crc, std::span<const uint8_t> data);
