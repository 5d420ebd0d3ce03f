// The vector Paeth filter gives its readable twin's bytes for rows of every
// length (the head, the vector part and the tail), on noise and on the
// extremes where the predictor's distances tie or reach 255.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/png_filter.h"
#include "test_support.h"

TEST(PngFilter, VectorPaethGivesItsTwinsBytes) {
    for (const std::string kind : {"noise", "extremes"}) {
        for (size_t n = 0; n <= 70; ++n) {
            SCOPED_TRACE(kind + " " + std::to_string(n));
            std::vector<uint8_t> row = testing_support::seeded_bytes(n, static_cast<uint32_t>(n) + 1);
            std::vector<uint8_t> above = testing_support::seeded_bytes(n, static_cast<uint32_t>(n) + 1000);
            if (kind == "extremes") {
                for (size_t i = 0; i < n; ++i) {
                    row[i] = (row[i] & 1) != 0 ? 255 : 0;
                    above[i] = (above[i] & 2) != 0 ? 255 : (above[i] & 4) != 0 ? 128 : 0;
                }
            }
            std::vector<uint8_t> fast(n + 1, 0xEE), plain(n + 1, 0xEE);  // the byte past the row stays
            formats::paeth_row(fast.data(), row.data(), above.data(), n);
            formats::paeth_row_reference(plain.data(), row.data(), above.data(), n);
            EXPECT_EQ(fast, plain);
        }
    }
}
