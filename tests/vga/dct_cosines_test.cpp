// The DCT basis's constants against MPFR: pi and the cosine of every argument
// the basis uses are the nearest doubles, and the basis is built from them.

#include "vga/dct_cosines.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mpfr_reference.h"
#include "vga/smooth_chroma.h"

namespace {

TEST(DctCosines, PiIsTheNearestDouble) { EXPECT_EQ(kDctPi, mpfr_reference::pi_nearest()); }

TEST(DctCosines, EveryCosineIsTheNearestDouble) {
    for (int k = 1; k < 8; ++k) {
        for (int n = 0; n < 8; ++n) {
            const double arg = dct_cosine_argument(k, n);
            EXPECT_EQ(kDctCosines[k - 1][n], mpfr_reference::cos_nearest(arg)) << k << ", " << n;
        }
    }
}

TEST(DctCosines, TheBasisIsBuiltFromThem) {
    const DctTables& t = vga_dct_tables();
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(t.basis[0][n], 1.0 / std::sqrt(8.0));
        for (int k = 1; k < 8; ++k) {
            EXPECT_EQ(t.basis[k][n], 0.5 * kDctCosines[k - 1][n]) << k << ", " << n;
            EXPECT_EQ(t.basis_t[n][k], t.basis[k][n]);
        }
    }
}

}  // namespace
