// The library's deflate: its zlib streams inflate back (through zlib) for
// every kind of content and length, block edges and stored fallback included;
// the search for repeats finds at every kernel level what its readable twin
// finds; the checksums agree with zlib's at every level.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "formats/deflate.h"
#include "formats/deflate_repeats.h"
#include "formats/kernels.h"
#include "kernel_check.h"
#include "test_support.h"

namespace {

using testing_support::seeded_bytes;

// Contents that take every path: all zero, noise (stored blocks), runs of one
// byte and of one pixel among noise, filtered rows of a smooth picture, and a
// few symbols with Fibonacci counts (a Huffman tree far deeper than 15 bits).
std::vector<uint8_t> content(const std::string& kind, size_t n, uint32_t seed) {
    std::vector<uint8_t> noise = seeded_bytes(n, seed);
    if (kind == "zeros") return std::vector<uint8_t>(n, 0);
    if (kind == "noise") return noise;
    std::vector<uint8_t> out(n);
    if (kind == "runs") {
        // Stretches of noise, of one byte, and of a repeated 3-byte pixel, of seeded lengths.
        for (size_t i = 0; i < n;) {
            const size_t len = 1 + noise[i] % 40;
            const int what = noise[i] % 3;
            for (size_t k = 0; k < len && i < n; ++k, ++i) {
                out[i] = what == 0 ? noise[i] : what == 1 ? noise[i - k] : (k < 3 ? noise[i] : out[i - 3]);
            }
        }
    } else if (kind == "rows") {
        // Small differences around zero, as a row filter leaves of a photograph.
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((noise[i] % 7) - 3 + (noise[i] > 250 ? 90 : 0));
    } else if (kind == "fibonacci") {
        // Symbol s appears fib(s) times per cycle, interleaved so runs stay short.
        std::vector<uint8_t> cycle;
        uint32_t a = 1, b = 1;
        for (uint8_t s = 0; s < 26; ++s, b = a + b, a = b - a) {
            for (uint32_t k = 0; k < a; ++k) cycle.push_back(s);
        }
        for (size_t i = 0; i < n; ++i) out[i] = cycle[(i * 7919) % cycle.size()];
    }
    return out;
}

std::vector<uint8_t> inflate_all(const std::vector<uint8_t>& stream, size_t expected, int& status) {
    std::vector<uint8_t> back(expected + 1);
    uLongf size = back.size();
    status = uncompress(back.data(), &size, stream.data(), stream.size());
    back.resize(size);
    return back;
}

}  // namespace

TEST(Deflate, InflatesBackForEveryContentAndLength) {
    const std::vector<size_t> lengths = {
        0, 1, 2, 3, 7, 15, 16, 17, 19, 20, 100, 1921, 65535, 65536, 131071, 131072, 131073, 262144 + 1000, 1 << 20};
    for (const std::string kind : {"zeros", "noise", "runs", "rows", "fibonacci"}) {
        for (const size_t n : lengths) {
            SCOPED_TRACE(kind + " " + std::to_string(n));
            const std::vector<uint8_t> data = content(kind, n, static_cast<uint32_t>(n) + 5);
            std::vector<uint8_t> stream = {0xAB};  // appended to, not overwritten
            formats::zlib_compress(data, stream);
            ASSERT_EQ(stream[0], 0xAB);
            stream.erase(stream.begin());
            int status = 0;
            const std::vector<uint8_t> back = inflate_all(stream, n, status);
            ASSERT_EQ(status, Z_OK);
            ASSERT_EQ(back, data);
            // Never more than stored blocks take: 5 bytes per 64 KiB piece, the header and the check.
            EXPECT_LE(stream.size(), n + 5 * (n / 65535 + 8) + 6);
            if (kind == "zeros" && n >= 65535) {
                EXPECT_LT(stream.size(), n / 100);
            }
        }
    }
}

// The streams' bytes are pinned for every content and for lengths around the
// blocks, so that no kernel, platform or build writes others.
TEST(Deflate, StreamsKeepTheirBytes) {
    struct Case {
        const char* kind;
        size_t length;
        const char* digest;
    };
    const std::vector<Case> cases = {
        {"zeros", 1, "40042be179c56ffd"},          {"zeros", 100, "b84aca4cd8f66031"},
        {"zeros", 1921, "0f822017897e6e2a"},       {"zeros", 65536, "8f8f56ff3437874b"},
        {"zeros", 131073, "deedcde73bfd17b8"},     {"zeros", 300000, "c7304f62280134eb"},
        {"noise", 1, "40042be179c56ffd"},          {"noise", 100, "66d86479734e1828"},
        {"noise", 1921, "21cd39c8ac669674"},       {"noise", 65536, "ef431c45c6302def"},
        {"noise", 131073, "462d5675b6f526ff"},     {"noise", 300000, "a0a22624932688f6"},
        {"runs", 1, "40042be179c56ffd"},           {"runs", 100, "04d76dce52309485"},
        {"runs", 1921, "64478e68f070dfd1"},        {"runs", 65536, "5b3042cb2320c96d"},
        {"runs", 131073, "dfbe80f36e04881a"},      {"runs", 300000, "3199ad1edbbd8085"},
        {"rows", 1, "e286cb7c81fe265e"},           {"rows", 100, "af84aee3c69c3abe"},
        {"rows", 1921, "3cdf5a98ad35948c"},        {"rows", 65536, "7dcc4ee3ea4e80e5"},
        {"rows", 131073, "079974dad46d38b3"},      {"rows", 300000, "1a15db9297001d18"},
        {"fibonacci", 1, "40042be179c56ffd"},      {"fibonacci", 100, "bf191edf56ea9685"},
        {"fibonacci", 1921, "e9f002b9a7ce72a7"},   {"fibonacci", 65536, "9063e8e1d77fb82d"},
        {"fibonacci", 131073, "d773e9530aaf87d6"}, {"fibonacci", 300000, "2a542eced346c402"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> stream;
        formats::zlib_compress(content(c.kind, c.length, static_cast<uint32_t>(c.length) + 5), stream);
        EXPECT_EQ(testing_support::fnv1a_hex(stream), c.digest) << c.kind << " " << c.length;
    }
}

// The search at every level and its readable twin, over block edges and offsets.
TEST(Deflate, RepeatSearchFindsWhatItsTwinFindsAtEveryLevel) {
    const auto levels =
        kernel_check::levels(formats_kernels_up_to, [](const FormatsKernels& k) { return k.find_repeats; });
    for (const std::string kind : {"zeros", "noise", "runs", "rows"}) {
        for (const size_t n : {0, 1, 3, 4, 9, 18, 19, 20, 21, 35, 64, 257, 1000, 70001}) {
            const std::vector<uint8_t> data = content(kind, n, static_cast<uint32_t>(n) * 3 + 1);
            for (const size_t begin : {size_t{0}, size_t{1}, size_t{3}, n / 3}) {
                if (begin > n) continue;
                SCOPED_TRACE(kind + " " + std::to_string(n) + " from " + std::to_string(begin));
                std::vector<formats::Repeat> plain;
                std::array<uint32_t, 256> plain_literals{};
                formats::find_repeats_reference(data.data(), begin, n, plain, plain_literals);
                for (const auto& [name, kernels] : levels) {
                    std::vector<formats::Repeat> fast = {{1, 2, 3}};  // cleared, not appended to
                    std::array<uint32_t, 256> fast_literals{};
                    fast_literals.fill(9);
                    kernels.find_repeats(data.data(), begin, n, fast, fast_literals);
                    EXPECT_EQ(fast, plain) << name;
                    EXPECT_EQ(fast_literals, plain_literals) << name;
                }
            }
        }
    }
}

TEST(Deflate, ChecksumsAgreeWithZlibAtEveryLevel) {
    const std::vector<uint8_t> data = seeded_bytes(100000, 77);
    const std::vector<uint8_t> ones(70000, 0xFF);  // the largest sums Adler-32 meets
    const auto levels = kernel_check::levels(formats_kernels_up_to, [](const FormatsKernels& k) { return k.adler32; });
    std::vector<size_t> lengths = {255, 256, 257, 4095, 4096, 4097, 5552, 5553, 5554, 70000};
    for (size_t n = 0; n <= 130; ++n) lengths.push_back(n);
    for (const std::vector<uint8_t>* bytes : {&data, &ones}) {
        for (const size_t n : lengths) {
            for (const size_t offset : {size_t{0}, size_t{5}}) {
                if (offset + n > bytes->size()) continue;
                SCOPED_TRACE(std::to_string(n) + " at " + std::to_string(offset));
                const std::span<const uint8_t> part(bytes->data() + offset, n);
                const uint32_t want = ::adler32(1, part.data(), static_cast<uInt>(n));
                EXPECT_EQ(formats::crc32(0, part), ::crc32(0, part.data(), static_cast<uInt>(n)));
                // Continued from a first part, from a register of large sums as well.
                const size_t cut = n / 3;
                const uint32_t high = 0xFFF0FFF0u;
                const uint32_t want_high = ::adler32(high, part.data(), static_cast<uInt>(n));
                for (const auto& [name, kernels] : levels) {
                    EXPECT_EQ(kernels.adler32(1, part), want) << name;
                    EXPECT_EQ(kernels.adler32(kernels.adler32(1, part.first(cut)), part.subspan(cut)), want) << name;
                    EXPECT_EQ(kernels.adler32(high, part), want_high) << name;
                }
            }
        }
    }
}
