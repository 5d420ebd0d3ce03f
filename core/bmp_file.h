// BMP output: the 14-byte file header followed by the packed DIB as it lies in
// memory. The file at the path is replaced only once the whole file is written.
#pragma once

#include <cstdint>
#include <span>

inline constexpr uint32_t kBmpFileHeaderBytes = 14;

// Writes the first `dib_bytes` bytes of `dib`; true when the file was written completely.
bool write_bmp_file(const char* output_path, std::span<const uint8_t> dib, uint32_t dib_bytes);
