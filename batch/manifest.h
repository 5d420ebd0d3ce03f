// The manifest of a run (--manifest): each picture it made with its SHA-256,
// in the format sha256sum reads, named relative to the output folder.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace batch {

using Digest = std::array<uint8_t, 32>;

// The SHA-256 of the bytes.
Digest sha256_of(std::span<const uint8_t> bytes);

// One line of the manifest: "<hex>  <name>\n", with a name holding a
// backslash, a newline or a carriage return escaped as sha256sum does (the
// line then starts with a backslash).
std::string manifest_line(const Digest& digest, std::string_view name);

}  // namespace batch
