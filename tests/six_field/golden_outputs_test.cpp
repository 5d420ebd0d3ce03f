// Pins the bytes of whole conversions: the bundled samples and seeded frames
// through both jobs at both sizes. Any change to what a stage computes, in any
// kernel or at any optimisation level, moves one of these digests.

#include <gtest/gtest.h>

#include <cstdio>

#include "six_field/library_frame_job.h"
#include "six_field/vga_frame_job.h"
#include "test_support.h"

using testing_support::read_file;
using testing_support::seeded_bytes;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// FNV-1a, 64 bits: enough to tell any changed byte in a file apart.
uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string hex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

const std::string kSamples = std::string(ZUVA_SOURCE_DIR) + "/samples/";

enum class Job { vga, library };

struct Case {
    const char* name;
    Job job;
    const char* sample;  // bundled sample, or null for seeded bytes
    size_t seeded_size;
    uint32_t seed;
    int16_t white_balance;
    int16_t half;
    size_t file_bytes;
    const char* digest;
};

}  // namespace

TEST(GoldenOutputs, WholeConversionsKeepTheirBytes) {
    const Case cases[] = {
        {"chart_vga", Job::vga, "chart_vga.raw", 0, 0, 0, 0, 921654, "2cc2cc35e2d636e1"},
        {"chart_vga_half", Job::vga, "chart_vga_half.raw", 0, 0, 0, 1, 230454, "396490c375927612"},
        {"photo_vga", Job::vga, "photo_vga.raw", 0, 0, 0, 0, 921654, "a6c1715672344dbb"},
        {"chart_library", Job::library, "chart_library.raw", 0, 0, 1, 0, 921654, "ad316a919e0345e7"},
        {"chart_library_half", Job::library, "chart_library.raw", 0, 0, 1, 1, 230454, "2d6b1c9240a1db56"},
        {"noise_vga", Job::vga, nullptr, 640 * 480, 11, 0, 0, 921654, "90e10fd19c28371f"},
        {"noise_vga_half", Job::vga, nullptr, 320 * 240, 12, 0, 1, 230454, "dcddc3edaa372dc0"},
        {"noise_library", Job::library, nullptr, 125952, 13, -7, 0, 921654, "67e9f65fa670591b"},
        {"noise_library_half", Job::library, nullptr, 125952, 14, 0, 1, 230454, "aace1ddb7c4f4af9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string input = dir.file("in.raw");
        if (c.sample != nullptr) {
            input = kSamples + c.sample;
        } else {
            ASSERT_TRUE(write_file(input, seeded_bytes(c.seeded_size, c.seed)));
        }
        const std::string output = dir.file("out.bmp");
        const int16_t status =
            c.job == Job::vga ? convert_vga_frame(output.c_str(), input.c_str(), c.half)
                              : convert_library_frame(output.c_str(), input.c_str(), 125952, c.white_balance, c.half);
        ASSERT_EQ(status, 1);
        const auto bytes = read_file(output);
        EXPECT_EQ(bytes.size(), c.file_bytes);
        EXPECT_EQ(hex(fnv1a(bytes)), c.digest);
    }
}
