// The CRC-32's kernels against the readable byte loop at every level: lengths
// around the 16-byte slices, the carry-less forms' 64- and 256-byte folds and
// their 128- and 512-byte thresholds, continued registers, starts off any
// alignment, and zlib's value.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "formats/deflate.h"
#include "formats/kernels.h"
#include "kernel_check.h"

TEST(Crc32Kernel, EveryLevelGivesTheReadableLoopsValue) {
    const auto levels = kernel_check::levels(formats_kernels_up_to, [](const FormatsKernels& k) { return k.crc32; });
    const auto bytes = kernel_check::seeded<uint8_t>(70000, 5, 0, 255);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (const size_t n : {511u, 512u, 513u, 767u, 768u, 769u, 1023u, 1024u, 1025u, 4113u, 65535u, 65536u, 69990u})
        lengths.push_back(n);
    for (const size_t n : lengths) {
        for (const size_t offset : {0u, 3u, 9u}) {
            for (const uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
                const std::span<const uint8_t> part(bytes.data() + offset, n);
                const uint32_t want = formats::crc32_reference(start, part);
                for (const auto& [name, kernels] : levels)
                    ASSERT_EQ(kernels.crc32(start, part), want) << n << " bytes at " << offset << ", " << name;
            }
        }
    }
    const std::span<const uint8_t> all(bytes);
    EXPECT_EQ(formats::crc32_reference(0, all), ::crc32(0, all.data(), static_cast<uInt>(all.size())));
}

TEST(Crc32Kernel, AllOnesAndZeros) {
    for (const uint8_t fill : {uint8_t{0}, uint8_t{0xFF}}) {
        const std::vector<uint8_t> bytes(4096 + 77, fill);
        for (const auto& [name, kernels] :
             kernel_check::levels(formats_kernels_up_to, [](const FormatsKernels& k) { return k.crc32; }))
            EXPECT_EQ(kernels.crc32(0, bytes), ::crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))) << name;
    }
}
