// Pins the bytes of the files zuvaimg-batch writes for the bundled samples, as
// BMP through libzuvaimg and as PNG: the same bytes on every processor, big- or
// little-endian (the digests were taken on x86-64).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch_support.h"
#include "test_support.h"

using batch_support::kBatch;
using testing_support::read_file;
using testing_support::TempDir;

namespace {

// FNV-1a, 64 bits, as the whole conversions' digests are taken.
std::string fnv1a_hex(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

struct BatchRun {
    std::vector<std::string> options;  // before -o
    struct File {
        const char* sample;  // the bundled sample, and its picture's name
        const char* picture;
        size_t bytes;
        const char* digest;
    };
    std::vector<File> files;
};

}  // namespace

TEST(GoldenFiles, BmpAndPngOfTheSamplesKeepTheirBytes) {
    const BatchRun runs[] = {
        {{},
         {{"chart_vga", "chart_vga.bmp", 921654, "2cc2cc35e2d636e1"},
          {"chart_vga_half", "chart_vga_half.bmp", 230454, "396490c375927612"},
          {"chart_library", "chart_library.bmp", 921654, "ad316a919e0345e7"},
          {"photo_vga", "photo_vga.bmp", 921654, "a6c1715672344dbb"}}},
        {{"--png"},
         {{"chart_vga", "chart_vga.png", 35378, "7ea538f50dd0d509"},
          {"chart_vga_half", "chart_vga_half.png", 27795, "5c82a3ad7e7d5ebe"},
          {"chart_library", "chart_library.png", 101063, "1700f88bc3efdb0b"},
          {"photo_vga", "photo_vga.png", 469829, "7389e8b71d3c14c5"}}},
        {{"--png", "--half", "--white-balance", "0"},
         {{"chart_library", "chart_library.png", 14638, "afe925563cdb2137"}}},
    };
    for (const BatchRun& run : runs) {
        TempDir out, scratch;
        std::vector<std::string> args = run.options;
        args.insert(args.end(), {"-q", "-o", out.path()});
        for (const BatchRun::File& f : run.files)
            args.push_back(std::string(ZUVA_SOURCE_DIR) + "/samples/" + f.sample + ".raw");
        const batch_support::Outcome o = batch_support::run(kBatch, args, scratch.path());
        ASSERT_EQ(o.status, 0) << o.err;
        for (const BatchRun::File& f : run.files) {
            SCOPED_TRACE(testing::Message() << f.picture << " with " << testing::PrintToString(run.options));
            const std::vector<uint8_t> bytes = read_file(out.file(f.picture));
            EXPECT_EQ(bytes.size(), f.bytes);
            EXPECT_EQ(fnv1a_hex(bytes), f.digest);
        }
    }
}
