// Eight threads develop different frames through the shared library at once;
// every picture, and every callback's steps, equal those of the same call made
// alone.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "test_support.h"
#include "zuvaimg/zuvaimg.h"

using testing_support::read_file;
using testing_support::seeded_bytes;

namespace {

// Width and height matter only to a VGA job, white_balance and half only to a library one; run()
// ignores the others.
struct Job {
    bool library = false;
    std::vector<uint8_t> bytes;
    int width = 0;
    int height = 0;
    int white_balance = 0;
    bool half = false;
};

// Different frames on every thread: the two jobs, several sizes, seeds and balances.
std::vector<Job> make_jobs(size_t count) {
    const std::vector<uint8_t> chart = read_file(std::string(ZUVA_SOURCE_DIR) + "/samples/chart_library.raw");
    std::vector<Job> jobs;
    for (size_t i = 0; i < count; ++i) {
        Job job;
        const auto seed = static_cast<uint32_t>(i + 1);
        switch (i % 4) {
            case 0: job.width = 320, job.height = 240; break;
            // The width grows with i so that these jobs differ in size too: 98 for job 1, 106 for
            // job 5, 138 for job 21.
            case 1: job.width = 96 + 2 * static_cast<int>(i), job.height = 64; break;
            case 2:
                // Jobs 2, 10 and 18 are half size, 6, 14 and 22 full; the balance runs through 0,
                // 1 and 2.
                job.library = true, job.half = i % 8 == 2, job.white_balance = static_cast<int>(i) % 3;
                job.bytes = chart;
                // Vary the frame itself too.
                for (size_t k = 0; k < job.bytes.size(); k += 97) job.bytes[k] = static_cast<uint8_t>(k * seed);
                break;
            default:
                job.library = true, job.half = i % 8 == 7, job.white_balance = 1;
                job.bytes = seeded_bytes(125952, seed);
                break;
        }
        // Done after the switch because the length, one byte per pixel, needs the size chosen
        // there.
        if (!job.library) job.bytes = seeded_bytes(size_t(job.width) * job.height, seed);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// A failed call leaves bmp empty; a library job leaves steps empty, as it is given no callback.
struct Outcome {
    std::vector<uint8_t> bmp;
    std::vector<int> steps;
};

Outcome run(const Job& job) {
    Outcome out;
    const zuvaimg::Result r = job.library ? zuvaimg::develop_library_frame(job.bytes, job.white_balance, job.half)
                                          : zuvaimg::develop_vga(job.bytes, job.width, job.height,
                                                                 [&](int step, int) { out.steps.push_back(step); });
    if (r) out.bmp = zuvaimg::encode_bmp(*r);
    return out;
}

}  // namespace

TEST(PublicApiThreads, EightThreadsGiveTheBytesOfOneAtATime) {
    constexpr size_t kThreads = 8;
    constexpr size_t kPerThread = 3;
    const std::vector<Job> jobs = make_jobs(kThreads * kPerThread);
    std::vector<Outcome> alone;
    for (const Job& job : jobs) alone.push_back(run(job));

    // Sized before any thread starts, so each writes its own elements without a lock and nothing
    // is reallocated.
    std::vector<Outcome> together(jobs.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it; what is captured by reference outlives
        // the threads through the joins below.
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < kPerThread; ++k) {
                // Thread 2 takes jobs 2, 10 and 18: no index is shared, and the threads run
                // different kinds side by side.
                const size_t i = k * kThreads + t;
                together[i] = run(jobs[i]);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE("job " + std::to_string(i));
        // Without this, two failed runs would pass as equal empty pictures.
        ASSERT_FALSE(alone[i].bmp.empty());
        EXPECT_EQ(together[i].bmp, alone[i].bmp);
        EXPECT_EQ(together[i].steps, alone[i].steps);
    }
}
