// The convolution's chunked rows against the readable per-byte loop: seeded
// pictures of every checked size under the sharpen presets and under kernels of
// other shapes, divisors, biases and thresholds, including the ones that fall
// back to the readable rows.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "geometry/convolve.h"
#include "geometry/kernels.h"
#include "kernel_check.h"
#include "tests/geometry/dib_fixture.h"

extern char** environ;

using namespace geometry_test;

namespace {

// The rows a level brings: both widths of sum.
const auto& levels() {
    static const auto levels = kernel_check::levels(
        geometry_kernels_up_to, [](const GeometryKernels& k) { return std::pair(k.convolve_row16, k.convolve_row32); });
    return levels;
}

std::vector<uint8_t> bytes_of(const GlobalBlock& b) { return {b.bytes().begin(), b.bytes().end()}; }

GlobalBlock picture(int w, int h, uint32_t seed) {
    GlobalBlock dib = make_dib(static_cast<int16_t>(w), static_cast<int16_t>(h));
    fill_random(dib.bytes(), seed);
    return dib;
}

// Work memory for a filter, holding other bytes first, as a kept plan's does.
struct Work {
    std::vector<uint8_t> padded;
    std::vector<ConvolveTap> taps;
    Work(int w, int h, int kw, int kh, uint8_t fill)
        : padded(convolve_padded_bytes(static_cast<int16_t>(w), static_cast<int16_t>(h), static_cast<int16_t>(kw),
                                       static_cast<int16_t>(kh)),
                 fill),
          taps(static_cast<size_t>(kw * kh), ConvolveTap{fill, fill}) {}
    ConvolveWork view() { return {padded, taps}; }
};

struct Filter {
    const char* name;
    std::vector<int16_t> kernel;
    int16_t kw, kh;
    int16_t divisor, bias, threshold;
    uint16_t channels;
};

void expect_same(int w, int h, uint32_t seed, const Filter& f) {
    GlobalBlock expected = picture(w, h, seed);
    const uint32_t db = divisor_bias(f.divisor, f.bias);
    ASSERT_TRUE(convolve_accepts(expected.bytes(), f.kernel, f.kw, f.kh, db));
    convolve_in_place_reference(expected.bytes(), f.channels, f.kernel, f.kw, f.kh, db, f.threshold,
                                Work(w, h, f.kw, f.kh, 0xA5).view());
    for (const auto& [name, kernels] : levels()) {
        GlobalBlock actual = picture(w, h, seed);
        convolve_in_place_with(actual.bytes(), f.channels, f.kernel, f.kw, f.kh, db, f.threshold,
                               Work(w, h, f.kw, f.kh, 0x5A).view(), kernels);
        ASSERT_EQ(bytes_of(actual), bytes_of(expected)) << f.name << " on " << w << "x" << h << ", " << name;
    }
}

}  // namespace

TEST(ConvolveKernel, SharpenPresetsOnEverySize) {
    uint32_t seed = 1;
    for (const auto& [w, h] : kernel_check::frame_sizes()) {
        if (w > 2729) continue;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        for (const int16_t mode : {int16_t{0}, int16_t{2}}) {
            GlobalBlock expected = picture(w, h, seed);
            sharpen_in_place_reference(expected.bytes(), mode, Work(w, h, 3, 3, 0xA5).view());
            for (const auto& [name, kernels] : levels()) {
                GlobalBlock actual = picture(w, h, seed);
                sharpen_in_place_with(actual.bytes(), mode, Work(w, h, 3, 3, 0x5A).view(), kernels);
                ASSERT_EQ(bytes_of(actual), bytes_of(expected)) << "mode " << mode << ", " << name;
            }
            ++seed;
        }
    }
}

// Negative sums and divisors, biases that clamp, both kinds of threshold, even
// and one-tap kernels, wide kernels, a partial channel mask, sums for the 32-bit
// rows and sums too wide for the chunked rows (which take the readable rows instead).
TEST(ConvolveKernel, OtherFilters) {
    std::vector<int16_t> wide(7 * 5);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<int16_t>(static_cast<int>(i % 7) - 3);
    std::vector<int16_t> huge(9, 32767);
    huge[4] = -32768;
    const Filter filters[] = {
        {"box", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, 3, 9, 0, 0, 7},
        {"edges", {-1, -2, -1, 0, 0, 0, 1, 2, 1}, 3, 3, 1, 128, 2, 7},
        {"negative divisor", {-1, -1, -1, -1, 12, -1, -1, -1, -1}, 3, 3, -3, 255, 4, 7},
        {"keep small changes", {-1, -1, -1, -1, 12, -1, -1, -1, -1}, 3, 3, 4, 0, -10, 7},
        {"threshold of every change", {0, 1, 0, 1, -4, 1, 0, 1, 0}, 3, 3, 1, 0, -32768, 7},
        {"even 2x2", {1, 2, 3, 4}, 2, 2, 10, -5, 0, 7},
        {"one tap", {3}, 1, 1, 2, 7, 1, 7},
        {"wide 7x5", wide, 7, 5, 7, 100, 3, 7},
        {"red and blue only", {-1, -1, -1, -1, 12, -1, -1, -1, -1}, 3, 3, 4, 0, 3, 5},
        // Sums that leave 16 bits take the 32-bit rows; above 2^24 a float
        // quotient would no longer be exact: 32767 x (a + b + c) / 32767.
        {"sums past 16 bits", {100, 100, 100, 100, 100, 100, 100, 100, 100}, 3, 3, 900, 0, 0, 7},
        {"sums past 2^24", {32767, 32767, 32767}, 3, 1, 32767, -400, 0, 7},
        {"sums past 2^30", huge, 3, 3, 32767, 0, 0, 7},
        {"zero kernel", {0, 0, 0, 0}, 2, 2, 1, 77, 0, 7},
    };
    for (const Filter& f : filters) {
        for (const auto& [w, h] : {std::pair{1, 1}, std::pair{5, 3}, std::pair{66, 62}, std::pair{508, 20}}) {
            expect_same(w, h, static_cast<uint32_t>(w * 31 + h), f);
        }
    }
}

// One-tap kernels that move every byte by exactly the threshold's limit, kept
// or not as the threshold says, on rows whose last chunk ends in a tail shorter
// than a vector (15 bytes, and 393: a whole chunk and 9), in the 16-bit rows and
// the 32-bit ones. In this process the CPU picks the rows; a child forced
// onto the portable rows runs the same and must pass too.
TEST(ConvolveKernel, ChangeOfExactlyTheLimitInARowsTail) {
    const Filter filters[] = {
        {"keep small, 16-bit sums", {1}, 1, 1, 1, 7, -7, 7},     {"keep large, 16-bit sums", {1}, 1, 1, 1, 7, 7, 7},
        {"keep small, 32-bit sums", {200}, 1, 1, 200, 7, -7, 7}, {"keep large, 32-bit sums", {200}, 1, 1, 200, 7, 7, 7},
        {"keep small, lowered", {1}, 1, 1, 1, -7, -7, 7},
    };
    for (const Filter& f : filters) {
        for (const int w : {5, 131}) {
            GlobalBlock expected = make_dib(static_cast<int16_t>(w), 2), actual = make_dib(static_cast<int16_t>(w), 2);
            // Bytes from 7 to 248: no value is clamped, so each change is 7.
            for (size_t i = kDibHeaderBytes; i < expected.size(); ++i) {
                expected.bytes()[i] = actual.bytes()[i] = static_cast<uint8_t>(7 + i * 37 % 242);
            }
            const uint32_t db = divisor_bias(f.divisor, f.bias);
            ASSERT_TRUE(convolve_accepts(expected.bytes(), f.kernel, f.kw, f.kh, db));
            convolve_in_place_reference(expected.bytes(), f.channels, f.kernel, f.kw, f.kh, db, f.threshold,
                                        Work(w, 2, f.kw, f.kh, 0).view());
            convolve_in_place(actual.bytes(), f.channels, f.kernel, f.kw, f.kh, db, f.threshold,
                              Work(w, 2, f.kw, f.kh, 0).view());
            EXPECT_EQ(bytes_of(actual), bytes_of(expected)) << f.name << ", width " << w;
        }
    }
    if (std::getenv("ZUVA_FORCE_SCALAR") != nullptr) return;  // NOLINT(concurrency-mt-unsafe)
    char exe[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string filter = "--gtest_filter=ConvolveKernel.ChangeOfExactlyTheLimitInARowsTail";
    std::vector<char*> argv = {exe, filter.data(), nullptr};
    std::string forced = "ZUVA_FORCE_SCALAR=1";
    std::vector<char*> env = {forced.data()};
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, exe, &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the portable rows differ";
}
