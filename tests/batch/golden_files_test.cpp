// Pins the bytes of the files zuvaimg-batch writes for the bundled samples, as
// BMP through libzuvaimg and as PNG: the same bytes on every processor, big- or
// little-endian (the digests were taken on x86-64). The frames are given a fixed
// time first: a PNG's tIME and a DNG's dates come from it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "batch_support.h"
#include "test_support.h"

using batch_support::kBatch;
using testing_support::fnv1a_hex;
using testing_support::read_file;
using testing_support::TempDir;

namespace {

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

// 2001-02-03 04:05:06 UTC.
constexpr time_t kFrameTime = 981173106;

// A copy of a bundled sample in `folder`, with the fixed time.
std::string sample_at_fixed_time(const TempDir& folder, const char* sample) {
    const std::string path = folder.file(std::string(sample) + ".raw");
    std::filesystem::copy_file(std::string(ZUVA_SOURCE_DIR) + "/samples/" + sample + ".raw", path,
                               std::filesystem::copy_options::overwrite_existing);
    const timespec times[2] = {{kFrameTime, 0}, {kFrameTime, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
}

}  // namespace

TEST(GoldenFiles, BmpPngAndDngOfTheSamplesKeepTheirBytes) {
    const BatchRun runs[] = {
        {{},
         {{"chart_vga", "chart_vga.bmp", 921654, "2cc2cc35e2d636e1"},
          {"chart_vga_half", "chart_vga_half.bmp", 230454, "396490c375927612"},
          {"chart_library", "chart_library.bmp", 921654, "ad316a919e0345e7"},
          {"photo_vga", "photo_vga.bmp", 921654, "a6c1715672344dbb"}}},
        {{"--png"},
         {{"chart_vga", "chart_vga.png", 24985, "b3e198be7e1e8d80"},
          {"chart_vga_half", "chart_vga_half.png", 19001, "f84f06b060c301fe"},
          {"chart_library", "chart_library.png", 113534, "09aa7fb5e3b28b89"},
          {"photo_vga", "photo_vga.png", 453809, "d09f667cc8775b9c"}}},
        {{"--png", "--half", "--white-balance", "0"},
         {{"chart_library", "chart_library.png", 10441, "913f7bea5ee91781"}}},
        // A DNG names the version that wrote it (Software): a new version has new digests here.
        {{"--format", "dng"},
         {{"chart_vga", "chart_vga.dng", 1332594, "99d728031dad4350"},
          {"chart_vga_half", "chart_vga_half.dng", 366360, "4ac08857738dabbd"},
          {"photo_vga", "photo_vga.dng", 1332594, "f5c3e18fd5f32943"}}},
    };
    for (const BatchRun& run : runs) {
        TempDir out, scratch, frames;
        std::vector<std::string> args = run.options;
        args.insert(args.end(), {"-q", "-o", out.path()});
        for (const BatchRun::File& f : run.files) args.push_back(sample_at_fixed_time(frames, f.sample));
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
