// SHA-256 from nettle, and the lines sha256sum -c checks.

#include "batch/manifest.h"

#include <nettle/sha2.h>

namespace batch {

Digest sha256_of(std::span<const uint8_t> bytes) {
    sha256_ctx ctx{};
    // The three nettle calls must keep this order: the context is set up, fed the bytes in one go,
    // then read out into all 32 bytes of the digest.
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), bytes.data());
    Digest digest{};
    sha256_digest(&ctx, digest.size(), digest.data());
    return digest;
}

// The name is escaped first, because whether the line opens with a backslash is known only once
// the whole name has been seen.
std::string manifest_line(const Digest& digest, std::string_view name) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    bool escapes = false;
    for (const char c : name) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else {
            escaped += c;
            // Plain characters skip the flag below, so only an escaped one sets it.
            continue;
        }
        escapes = true;
    }
    std::string line = escapes ? "\\" : "";
    for (const uint8_t b : digest) {
        // High half first: the byte 0xa7 becomes "a7".
        line += kHex[b >> 4];
        line += kHex[b & 15];
    }
    line += "  ";
    line += escaped;
    line += '\n';
    return line;
}

}  // namespace batch
