// zuvaimg-batch's frame conversion when memory runs out: the frame fails with
// a reason and the run can go on, rather than an exception ending the worker
// thread (and with it the process). Large allocations of this test program, or
// all of them, are made to fail on demand.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "batch/runner.h"
#include "test_support.h"

// ThreadSanitizer's runtime brings allocation functions of its own that a
// program cannot replace; there the test is skipped.
#ifdef __has_feature
#if __has_feature(thread_sanitizer)
#define ZUVA_OWN_ALLOCATOR_TAKEN 1
#endif
#endif

namespace {

std::atomic<bool> g_refuse_large{false};
std::atomic<bool> g_refuse_all{false};

}  // namespace

#ifndef ZUVA_OWN_ALLOCATOR_TAKEN
namespace {

constexpr std::size_t kLarge = 50000;  // below any frame, above every small string

void* allocate(std::size_t n) {
    if ((g_refuse_large.load() && n >= kLarge) || g_refuse_all.load()) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;  // NOLINT(cppcoreguidelines-no-malloc): the allocator itself
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }                 // NOLINT(cppcoreguidelines-no-malloc)
void operator delete[](void* p) noexcept { std::free(p); }               // NOLINT(cppcoreguidelines-no-malloc)
void operator delete(void* p, std::size_t) noexcept { std::free(p); }    // NOLINT(cppcoreguidelines-no-malloc)
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }  // NOLINT(cppcoreguidelines-no-malloc)
#endif

TEST(BatchMemory, FrameWithoutMemoryFailsWithAReason) {
#ifdef ZUVA_OWN_ALLOCATOR_TAKEN
    GTEST_SKIP() << "the allocator cannot be replaced under ThreadSanitizer";
#endif
    testing_support::TempDir dir;
    ASSERT_TRUE(testing_support::write_file(dir.file("f.raw"), testing_support::seeded_bytes(320 * 240, 5)));
    batch::Options options;
    const batch::Frame frame{dir.file("f.raw"), dir.file("f.bmp")};
    batch::WorkerBuffers kept;
    // Large blocks refused, then every allocation: the reason is had without one.
    for (std::atomic<bool>* refuse : {&g_refuse_large, &g_refuse_all}) {
        *refuse = true;
        const std::string_view reason = batch::convert_frame(options, frame, kept);
        *refuse = false;
        EXPECT_EQ(std::string(reason), "cannot develop: out of memory");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"f.raw"});
    }
    // Memory back, the same buffers serve the next frame.
    EXPECT_EQ(batch::convert_frame(options, frame, kept), "");
    EXPECT_TRUE(testing_support::file_exists(dir.file("f.bmp")));
}
