// Fault-injection sweep over whole conversions. A clean run of each job counts
// its allocations, reads and writes; then every one of them is made to fail or
// fall short in turn, and each run is checked for its status, its debugger
// line, released blocks and files, an untouched output and where progress stopped.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "host_vga/process_color_vga.h"
#include "platform/files.h"
#include "six_field/library_frame_job.h"
#include "six_field/vga_frame_job.h"
#include "test_support.h"

using testing_support::read_file;
using testing_support::SeamGuard;
using testing_support::seeded_bytes;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

enum class Job { vga_full, vga_half, library_full, library_half };
enum class Fault { allocation, read, write };

const char* job_name(Job j) {
    switch (j) {
        case Job::vga_full: return "vga_full";
        case Job::vga_half: return "vga_half";
        case Job::library_full: return "library_full";
        case Job::library_half: return "library_half";
    }
    return "?";
}
bool is_vga(Job j) { return j == Job::vga_full || j == Job::vga_half; }

struct SweepCase {
    Job job;
    Fault fault;
    uint32_t index;           // which allocation, read or write
    uint32_t bytes;           // size of that allocation (allocations only)
    uint32_t reports_before;  // progress reports made before it happened
};

std::string case_name(const testing::TestParamInfo<SweepCase>& info) {
    const SweepCase& c = info.param;
    const char* f = c.fault == Fault::allocation ? "alloc" : c.fault == Fault::read ? "read" : "write";
    return std::string(job_name(c.job)) + "_" + f + "_" + std::to_string(c.index);
}

// Progress reports of the VGA pipeline, with the allocation count at each.
std::vector<int32_t> g_steps;
std::vector<uint32_t> g_allocations_at_report;

int16_t record(uint32_t, int32_t step, int32_t) {
    g_steps.push_back(step);
    g_allocations_at_report.push_back(host::tally().allocations);
    return 1;
}

int16_t run_job(Job job, const std::string& dir) {
    const std::string in = dir + "/in.raw", out = dir + "/out.bmp";
    switch (job) {
        case Job::vga_full: return convert_vga_frame(out.c_str(), in.c_str(), 0);
        case Job::vga_half: return convert_vga_frame(out.c_str(), in.c_str(), 1);
        case Job::library_full: return convert_library_frame(out.c_str(), in.c_str(), 125952, 1, 0);
        case Job::library_half: return convert_library_frame(out.c_str(), in.c_str(), 125952, 1, 1);
    }
    return 0;
}

size_t input_bytes(Job job) {
    switch (job) {
        case Job::vga_full: return 640 * 480;
        case Job::vga_half: return 320 * 240;
        default: return 125952;
    }
}

std::vector<SweepCase> generate_cases() {
    std::vector<SweepCase> cases;
    for (Job job : {Job::vga_full, Job::vga_half, Job::library_full, Job::library_half}) {
        TempDir dir;
        write_file(dir.file("in.raw"), seeded_bytes(input_bytes(job), 21));
        std::vector<uint32_t> sizes;
        std::vector<std::string> lines;
        host::reset_tally();
        host::record_allocation_sizes(&sizes);
        host::capture_debug_output(&lines);
        g_steps.clear();
        g_allocations_at_report.clear();
        HUEM_SetProgressProc(record, 0);
        const int16_t status = run_job(job, dir.path());
        HUEM_SetProgressProc(nullptr, 0);
        host::record_allocation_sizes(nullptr);
        host::capture_debug_output(nullptr);
        const host::Tally t = host::tally();
        host::reset_tally();
        if (status != 1) continue;  // reported by CleanRunsSucceed
        for (uint32_t i = 0; i < t.allocations; ++i) {
            const auto before = static_cast<uint32_t>(std::count_if(
                g_allocations_at_report.begin(), g_allocations_at_report.end(), [i](uint32_t a) { return a <= i; }));
            cases.push_back({job, Fault::allocation, i, sizes[i], before});
        }
        for (uint32_t i = 0; i < t.reads; ++i) cases.push_back({job, Fault::read, i, 0, 0});
        for (uint32_t i = 0; i < t.writes; ++i) cases.push_back({job, Fault::write, i, 0, 15});
    }
    return cases;
}

struct Expectation {
    int16_t status;
    std::string line;  // empty: none
    uint32_t reports;  // VGA: progress reports the run makes in all
};

// What a failing allocation does, told by where in the pipeline it falls: the
// driver's own buffers and the job's buffers end the run; a stage's tables make
// that stage leave its buffer alone and the run goes on.
Expectation expect_vga_allocation(const SweepCase& c) {
    switch (c.reports_before) {
        case 0: return {0, "", 0};  // the job's raw buffer
        case 1: return {0, "HUEM_ProcessColorVGA: unable to allocate wcd\n", 1};
        case 3: return {1, "vga_white_balance: memory allocation failed\n", 15};
        case 4: return {0, "HUEM_ProcessColorVGA: unable to allocate ycc\n", 4};
        case 5: return {1, "vga_haze: memory allocation failed\n", 15};
        case 6: return {1, "vga_gamma_correct: memory allocation failed\n", 15};
        case 7: return {1, "vga_sharpen_luma: memory allocation failed\n", 15};
        case 8: return {0, "", 8};  // chroma scratch
        case 14: return {0, "HUEM_ProcessColorVGA: unable to allocate lpbi\n", 14};
        default: return {-1, "unexpected allocation", 0};
    }
}

// The library job's blocks end the run; the sharpening's temporary blocks only
// leave the picture unsharpened.
Expectation expect_library_allocation(const SweepCase& c) {
    const bool full = c.job == Job::library_full;
    const std::vector<uint32_t> fatal = {377896, 922664, full ? 556300u : 139088u, 9600};
    if (c.index == 0 || std::find(fatal.begin(), fatal.end(), c.bytes) != fatal.end()) return {0, "", 0};
    return {1, "", 0};
}

// Keeps the generated cases readable in failure messages.
void PrintTo(const SweepCase& c, std::ostream* os) {
    *os << job_name(c.job) << " fault " << static_cast<int>(c.fault) << " at " << c.index << " (" << c.bytes
        << " bytes, " << c.reports_before << " reports before)";
}

class FaultSweep : public testing::TestWithParam<SweepCase> {};

}  // namespace

TEST(FaultSweepSetup, CleanRunsSucceed) {
    for (Job job : {Job::vga_full, Job::vga_half, Job::library_full, Job::library_half}) {
        TempDir dir;
        ASSERT_TRUE(write_file(dir.file("in.raw"), seeded_bytes(input_bytes(job), 21)));
        EXPECT_EQ(run_job(job, dir.path()), 1) << job_name(job);
    }
}

namespace {

void check_fault(const SweepCase& c) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("in.raw"), seeded_bytes(input_bytes(c.job), 21)));
    const std::vector<uint8_t> old(333, 0x77);
    ASSERT_TRUE(write_file(dir.file("out.bmp"), old));

    Expectation want{0, "", c.reports_before};
    if (c.fault == Fault::allocation) want = is_vga(c.job) ? expect_vga_allocation(c) : expect_library_allocation(c);
    ASSERT_NE(want.status, -1) << "allocation " << c.index << " of " << c.bytes << " bytes";

    SeamGuard seam;
    if (c.fault == Fault::allocation) host::fail_allocation_at(c.index);
    if (c.fault == Fault::read) host::short_read_at(c.index);
    if (c.fault == Fault::write) host::short_write_at(c.index);
    g_steps.clear();
    HUEM_SetProgressProc(record, 0);
    const int16_t status = run_job(c.job, dir.path());
    HUEM_SetProgressProc(nullptr, 0);

    EXPECT_EQ(status, want.status);
    if (want.line.empty()) {
        EXPECT_TRUE(seam.lines.empty());
    } else {
        EXPECT_EQ(seam.lines, std::vector<std::string>{want.line});
    }
    EXPECT_TRUE(seam.nothing_leaked());
    if (want.status == 0) {
        EXPECT_EQ(read_file(dir.file("out.bmp")), old);
    } else {
        EXPECT_NE(read_file(dir.file("out.bmp")), old);
    }
    auto names = dir.entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.raw", "out.bmp"}));  // no temporary file left
    if (is_vga(c.job)) {
        std::vector<int32_t> steps;
        for (uint32_t s = 0; s < want.reports; ++s) steps.push_back(static_cast<int32_t>(s));
        EXPECT_EQ(g_steps, steps);
    }
}

}  // namespace

TEST_P(FaultSweep, FailsCleanlyOrDegrades) {
    const SweepCase& c = GetParam();
    // A failed write is tried on both paths of the writer: an unnamed file,
    // and a named temporary one where the file system has no unnamed files
    // (whose name must go when the output is dropped, not stay behind).
    for (const bool named : {false, true}) {
        if (named && c.fault != Fault::write) continue;
        SCOPED_TRACE(named ? "named temporary" : "unnamed");
        platform::refuse_unnamed_files(named);
        check_fault(c);
        platform::refuse_unnamed_files(false);
    }
}

INSTANTIATE_TEST_SUITE_P(AllJobs, FaultSweep, testing::ValuesIn(generate_cases()), case_name);
