// Deflate's literal writer at every level against the readable one, a code at
// a time: the same bytes and the same writer state after runs of every length
// around the kernels' steps, from every bit offset, with codes of every length
// up to 14 bits (the longest, where four or eight no longer fit one put).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/deflate_bits.h"
#include "formats/kernels.h"
#include "kernel_check.h"

namespace {

// Codes of seeded lengths from `shortest` to `longest` bits, each below 2^length.
formats::LiteralCodes seeded_codes(uint32_t seed, int shortest, int longest) {
    const auto lengths = kernel_check::seeded<int>(256, seed, shortest, longest);
    const auto values = kernel_check::seeded<uint32_t>(256, seed + 1, 0, 0xFFFF);
    std::array<uint16_t, 256> code{};
    std::array<uint8_t, 256> length{};
    for (size_t s = 0; s < 256; ++s) {
        length[s] = static_cast<uint8_t>(lengths[s]);
        code[s] = static_cast<uint16_t>(values[s] & ((1u << lengths[s]) - 1));
    }
    formats::LiteralCodes codes{};
    formats::set_literal_codes(codes, code.data(), length.data());
    return codes;
}

struct Written {
    std::vector<uint8_t> bytes;
    uint64_t bits;
    unsigned count;
};

Written write(void (*put)(formats::BitWriter&, const formats::LiteralCodes&, const uint8_t*, size_t),
              const formats::LiteralCodes& codes, const std::vector<uint8_t>& literals, unsigned offset) {
    std::vector<uint8_t> out(2 * literals.size() + 16, 0xAA);
    formats::BitWriter w{out.data()};
    w.put(0x5A & ((1u << offset) - 1), offset);
    put(w, codes, literals.data(), literals.size());
    // The bytes written and the ones the last 8-byte store left, which the next put builds on.
    out.resize(static_cast<size_t>(w.out - out.data()));
    return {out, w.bits, w.count};
}

}  // namespace

TEST(LiteralsKernel, EveryLevelWritesTheReadableFormsBits) {
    const auto levels =
        kernel_check::levels(formats_kernels_up_to, [](const FormatsKernels& k) { return k.put_literals; });
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (const size_t n : {255u, 256u, 257u, 1000u, 4099u}) lengths.push_back(n);
    const std::array<std::pair<int, int>, 4> code_lengths = {{{1, 14}, {14, 14}, {1, 4}, {7, 8}}};
    for (const auto& [shortest, longest] : code_lengths) {
        const formats::LiteralCodes codes =
            seeded_codes(static_cast<uint32_t>(shortest * 100 + longest), shortest, longest);
        for (const size_t n : lengths) {
            const auto literals = kernel_check::seeded<uint8_t>(n, static_cast<uint32_t>(n) + 7, 0, 255);
            for (unsigned offset = 0; offset < 8; ++offset) {
                SCOPED_TRACE(std::to_string(n) + " literals of " + std::to_string(shortest) + " to " +
                             std::to_string(longest) + " bits from bit " + std::to_string(offset));
                const Written want = write(formats::put_literals_reference, codes, literals, offset);
                for (const auto& [name, kernels] : levels) {
                    const Written got = write(kernels.put_literals, codes, literals, offset);
                    ASSERT_EQ(got.bytes, want.bytes) << name;
                    ASSERT_EQ(got.bits, want.bits) << name;
                    ASSERT_EQ(got.count, want.count) << name;
                }
            }
        }
    }
}
