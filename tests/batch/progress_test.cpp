// The closing lines of zuvaimg-batch: the summary with frames passed over, and
// the line of an interrupted run, which says how to resume it.

#include "batch/progress.h"

#include <gtest/gtest.h>

#include <string>

// The rate counts failed frames as work done but leaves out skipped ones: (7 + 1) / 2 s gives 4
// frames/s, and it stays 4 after two frames are marked skipped. The skipped part appears only when
// its count is not zero.
TEST(BatchProgress, SummaryCountsSkippedFrames) {
    batch::Counts c;
    c.total = 10;
    c.converted = 7;
    c.failed = 1;
    c.seconds = 2;
    EXPECT_EQ(batch::summary_line(c), "10 frames: 7 converted, 1 failed, in 2.00 s (4 frames/s)");
    c.skipped = 2;
    EXPECT_EQ(batch::summary_line(c), "10 frames: 7 converted, 2 skipped, 1 failed, in 2.00 s (4 frames/s)");
}

TEST(BatchProgress, InterruptedLineSaysHowToResume) {
    struct Case {
        bool skip_existing;
        bool force;
        bool to_stdout;
        size_t skipped;
        const char* line;
    };
    // Each row pairs options with the exact line expected. With --force the advice is to swap that
    // flag, with --skip-existing already set the same command will do, and output to stdout gets
    // no advice at all.
    const Case cases[] = {
        {false, false, false, 0,
         "interrupted: 4 of 10 frames converted; run the same command with --skip-existing to resume"},
        {false, true, false, 0,
         "interrupted: 4 of 10 frames converted; run the same command with --skip-existing instead of --force to "
         "resume"},
        {true, false, false, 3,
         "interrupted: 4 of 10 frames converted, 3 skipped; run the same command again to resume"},
        {false, false, true, 0, "interrupted: 4 of 10 frames converted"},
    };
    for (const Case& c : cases) {
        batch::Options o;
        o.skip_existing = c.skip_existing;
        o.force = c.force;
        o.to_stdout = c.to_stdout;
        batch::Counts counts;
        counts.total = 10;
        counts.converted = 4;
        counts.skipped = c.skipped;
        EXPECT_EQ(batch::interrupted_line(counts, o), c.line);
    }
}
