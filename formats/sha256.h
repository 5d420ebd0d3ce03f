// SHA-256 of a buffer, written out here so every build (WebAssembly too) gives
// the same digest without a library: the DNG's RawDataUniqueID is made from it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace formats {

std::array<uint8_t, 32> sha256(std::span<const uint8_t> bytes);

}  // namespace formats
