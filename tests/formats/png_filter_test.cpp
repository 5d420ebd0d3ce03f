// The Paeth filter's kernels give the readable twin's bytes at every level: for
// every one of the 2^24 neighbour triples, and for rows of every length around
// the kernels' steps and tails, on noise and on the extremes where the
// predictor's distances tie or reach 255.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/kernels.h"
#include "formats/png.h"
#include "formats/png_filter.h"
#include "kernel_check.h"
#include "test_support.h"

namespace {

auto filter_levels() {
    return kernel_check::levels(formats_kernels_up_to, [](const FormatsKernels& k) { return k.paeth_row; });
}

}  // namespace

TEST(PngFilter, EveryLevelAgreesOnEveryNeighbourTriple) {
    // Per value of the upper-left byte c, one row of pixel pairs: the first
    // holds a (row) over c (above), the second b (above), so each byte of the
    // second is filtered from (a, b, c); the three channels take three pairs (a, b).
    constexpr size_t kPairs = (65536 + 2) / 3;
    std::vector<uint8_t> row(6 * kPairs), above(6 * kPairs);
    const auto levels = filter_levels();
    std::vector<uint8_t> want(row.size()), got(row.size());
    for (int c = 0; c < 256; ++c) {
        for (size_t t = 0; t < kPairs; ++t) {
            for (size_t ch = 0; ch < 3; ++ch) {
                const size_t ab = (3 * t + ch) & 0xFFFF;
                row[6 * t + ch] = static_cast<uint8_t>(ab >> 8);
                above[6 * t + ch] = static_cast<uint8_t>(c);
                above[6 * t + 3 + ch] = static_cast<uint8_t>(ab);
                row[6 * t + 3 + ch] = static_cast<uint8_t>(ab * 7 + static_cast<size_t>(c));
            }
        }
        formats::paeth_row_reference(want.data(), row.data(), above.data(), row.size());
        for (const auto& [name, kernels] : levels) {
            kernels.paeth_row(got.data(), row.data(), above.data(), row.size());
            ASSERT_EQ(got, want) << name << ", upper left " << c;
        }
    }
}

TEST(PngFilter, EveryLevelGivesItsTwinsBytesAtEveryLength) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (const size_t n : {1917u, 1920u, 1923u, 1925u, 3 * 2728u}) lengths.push_back(n);
    const auto levels = filter_levels();
    for (const std::string kind : {"noise", "extremes"}) {
        for (const size_t n : lengths) {
            SCOPED_TRACE(kind + " " + std::to_string(n));
            std::vector<uint8_t> row = testing_support::seeded_bytes(n, static_cast<uint32_t>(n) + 1);
            std::vector<uint8_t> above = testing_support::seeded_bytes(n, static_cast<uint32_t>(n) + 1000);
            if (kind == "extremes") {
                for (size_t i = 0; i < n; ++i) {
                    row[i] = (row[i] & 1) != 0 ? 255 : 0;
                    above[i] = (above[i] & 2) != 0 ? 255 : (above[i] & 4) != 0 ? 128 : 0;
                }
            }
            std::vector<uint8_t> plain(n + 1, 0xEE);  // the byte past the row stays
            formats::paeth_row_reference(plain.data(), row.data(), above.data(), n);
            for (const auto& [name, kernels] : levels) {
                std::vector<uint8_t> fast(n + 1, 0xEE);
                kernels.paeth_row(fast.data(), row.data(), above.data(), n);
                EXPECT_EQ(fast, plain) << name;
            }
        }
    }
}

// Whole files of small pictures whose rows are no multiple of any vector, one
// to 300 rows: their bytes are pinned, so that no kernel, platform or build
// writes others.
TEST(PngFile, SmallPicturesKeepTheirBytes) {
    struct Case {
        int width, height;
        const char* digest;
    };
    const std::vector<Case> cases = {
        {1, 1, "1b4fcc494f4cff4a"},   {1, 5, "561d75e8bb74ca8e"},   {1, 300, "800d097bc089d231"},
        {7, 1, "5a0e03dab6fe43a1"},   {7, 5, "a0734b4bf9229367"},   {7, 300, "8a48896bab95cb0a"},
        {641, 1, "c3ab0fdf4e28de0a"}, {641, 5, "eebbc7efdfe19295"}, {641, 300, "a5786c738bd2a703"},
    };
    for (const Case& c : cases) {
        const size_t row = 3 * static_cast<size_t>(c.width);
        std::vector<uint8_t> pixels = testing_support::seeded_bytes(row * static_cast<size_t>(c.height),
                                                                    static_cast<uint32_t>(c.width * 1000 + c.height));
        // A gradient with a little noise, as a photograph's rows are.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(pixels[i] % 9 + i / row * 3 + i % row / 3);
        const std::vector<uint8_t> png = formats::png_file(pixels, c.width, c.height, 2835, 1000000);
        EXPECT_EQ(testing_support::fnv1a_hex(png), c.digest) << c.width << "x" << c.height;
    }
}
