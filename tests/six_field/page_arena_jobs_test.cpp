// The six-field jobs on the page arena, frame after frame in one process: every
// picture has the bytes it has on the C library's heap, so no stage finds a
// reused block other than zero-filled.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/page_arena.h"
#include "six_field/library_frame_job.h"
#include "six_field/vga_frame_job.h"
#include "test_support.h"

using testing_support::read_file;
using testing_support::TempDir;

namespace {

struct Job {
    const char* sample;
    bool library;
    int16_t half;
};

// The picture of one job, empty when it failed.
std::vector<uint8_t> picture_of(const Job& job, const TempDir& dir) {
    const std::string in = std::string(ZUVA_SOURCE_DIR) + "/samples/" + job.sample;
    const std::string out = dir.file("out.bmp");
    const int16_t status = job.library ? convert_library_frame(out.c_str(), in.c_str(), 125952, 1, job.half)
                                       : convert_vga_frame(out.c_str(), in.c_str(), job.half);
    return status == 1 ? read_file(out) : std::vector<uint8_t>{};
}

}  // namespace

TEST(PageArenaJobs, PicturesKeepTheirBytesFrameAfterFrame) {
    const std::vector<Job> jobs = {{"photo_vga.raw", false, 0},
                                   {"chart_vga_half.raw", false, 1},
                                   {"chart_library.raw", true, 0},
                                   {"chart_vga.raw", false, 0},
                                   {"chart_library.raw", true, 1}};
    TempDir dir;
    std::vector<std::vector<uint8_t>> expected;
    for (const Job& job : jobs) {
        expected.push_back(picture_of(job, dir));
        ASSERT_FALSE(expected.back().empty()) << job.sample;
    }
    platform::use_page_arena();
    if (!platform::page_arena_in_use()) GTEST_SKIP() << "this build keeps every block on the C library's heap";
    // Twice over, so blocks of every size are reused by others.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_EQ(picture_of(jobs[i], dir), expected[i]) << jobs[i].sample << ", round " << round;
        }
    }
}
