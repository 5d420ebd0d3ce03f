// The chroma smoother's fast kernels against the readable form: seeded planes of
// every checked size (partial blocks included), flat and extreme planes, and blocks
// whose coefficients land on or next to a rounding or quantising boundary.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "kernel_check.h"
#include "vga/kernels.h"
#include "vga/smooth_chroma.h"

namespace {

using Kernel = std::function<void(std::span<uint16_t>, int16_t, int16_t)>;

struct Variant {
    const char* name;
    Kernel kernel;
};

// Every level's kernel this machine runs, and the stage's entry.
std::vector<Variant> variants() {
    std::vector<Variant> out = {{"dispatch", vga_smooth_chroma}};
    const auto levels = kernel_check::levels(
        vga_kernels_up_to, [](const VgaKernels& k) { return k.smooth_chroma; }, KernelLevel::portable);
    for (const auto& [name, kernels] : levels) out.push_back({name, kernels.smooth_chroma});
    return out;
}

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class SmoothChromaKernel : public testing::TestWithParam<Variant> {
protected:
    // Runs both on copies of `plane`; one extra sample past the plane must stay put.
    void expect_same(const std::vector<uint16_t>& plane, int w, int h) const {
        const auto n = static_cast<size_t>(w) * static_cast<size_t>(h);
        ASSERT_EQ(plane.size(), n);
        std::vector<uint16_t> expected = plane;
        expected.push_back(0xBEEF);
        std::vector<uint16_t> actual = expected;
        vga_smooth_chroma_reference(std::span<uint16_t>(expected).first(n), static_cast<int16_t>(w),
                                    static_cast<int16_t>(h));
        GetParam().kernel(std::span<uint16_t>(actual).first(n), static_cast<int16_t>(w), static_cast<int16_t>(h));
        ASSERT_EQ(actual.back(), 0xBEEF);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(actual[i], expected[i]) << "sample " << i % static_cast<size_t>(w) << ","
                                              << i / static_cast<size_t>(w) << " of " << w << "x" << h;
        }
    }
};

// Three kinds of content: full-range noise (every coefficient counts), chroma-like
// noise near neutral (mostly flat results) and a ramp with noise (some AC survives).
TEST_P(SmoothChromaKernel, SeededPlanesOfEverySize) {
    uint32_t seed = 1;
    for (const auto& [w, h] : kernel_check::frame_sizes()) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto n = static_cast<size_t>(w) * static_cast<size_t>(h);
        expect_same(kernel_check::seeded<uint16_t>(n, seed++, 0, 65535), w, h);
        expect_same(kernel_check::seeded<uint16_t>(n, seed++, 32000, 33600), w, h);
        std::vector<uint16_t> ramp = kernel_check::seeded<uint16_t>(n, seed++, 0, 1400);
        for (size_t i = 0; i < n; ++i)
            ramp[i] = static_cast<uint16_t>(ramp[i] + 20000 + 300 * (i % static_cast<size_t>(w) % 64));
        expect_same(ramp, w, h);
    }
}

TEST_P(SmoothChromaKernel, FlatAndExtremePlanes) {
    for (const uint16_t v : {uint16_t{0}, uint16_t{1}, uint16_t{32704}, uint16_t{32767}, uint16_t{32768},
                             uint16_t{32831}, uint16_t{32832}, uint16_t{65472}, uint16_t{65535}}) {
        SCOPED_TRACE(v);
        expect_same(std::vector<uint16_t>(24 * 18, v), 24, 18);
    }
    // Stripes and checkerboards of 0 and 65535 overshoot and clamp at both ends.
    std::vector<uint16_t> stripes(24 * 16), checker(24 * 16);
    for (size_t i = 0; i < stripes.size(); ++i) {
        stripes[i] = (i % 24) % 8 < 4 ? 0 : 65535;
        checker[i] = ((i % 24) + (i / 24)) % 2 == 0 ? 0 : 65535;
    }
    expect_same(stripes, 24, 16);
    expect_same(checker, 24, 16);
}

// Flat blocks of 64k with four samples one lower have an exact DC coefficient of
// 512k - 0.5, right on the quantising boundary; where the sums land depends on
// the places of the lowered samples. Each of many placements must agree.
TEST_P(SmoothChromaKernel, DcOnAQuantisingBoundary) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<size_t> place(0, 63);
    std::vector<uint16_t> plane(64 * 64);
    for (int block = 0; block < 64; ++block) {
        const int32_t k = 1 + block % 8;
        const size_t bx = static_cast<size_t>(block % 8) * 8, by = static_cast<size_t>(block / 8) * 8;
        for (size_t i = 0; i < 64; ++i) plane[(by + i / 8) * 64 + bx + i % 8] = static_cast<uint16_t>(32768 + 64 * k);
        for (int lowered = 0; lowered < 4;) {
            const size_t at = place(rng);
            uint16_t& s = plane[(by + at / 8) * 64 + bx + at % 8];
            if (s != 32768 + 64 * k) continue;
            s -= 1;
            ++lowered;
        }
    }
    expect_same(plane, 64, 64);
    // The same on the negative side, where halves round away from zero.
    for (uint16_t& s : plane) s = static_cast<uint16_t>(65536 - s);
    expect_same(plane, 64, 64);
}

// AC coefficients right at and around their steps: a cosine pattern per block
// scaled so one coefficient sweeps across step - 0.5.
TEST_P(SmoothChromaKernel, AcCoefficientsAroundTheirSteps) {
    const DctTables& t = vga_dct_tables();
    std::vector<uint16_t> plane(64 * 64);
    for (int block = 0; block < 64; ++block) {
        const int u = block % 8, v = (block / 8) % 8;
        const double target = t.quant[u][v] - 0.5 + (block % 3 - 1) * 0.75;
        const size_t bx = static_cast<size_t>(block % 8) * 8, by = static_cast<size_t>(block / 8) * 8;
        for (size_t r = 0; r < 8; ++r) {
            for (size_t c = 0; c < 8; ++c) {
                const double s = 32768.0 + target * t.basis[u][r] * t.basis[v][c];
                plane[(by + r) * 64 + bx + c] = static_cast<uint16_t>(s + 0.5);
            }
        }
    }
    expect_same(plane, 64, 64);
}

// Low-contrast blocks whose spread E = sum (x - mean)^2 lies on both sides of
// 767^2, below which a kernel may take a block as flat without transforming it:
// a lowest AC coefficient swept across its step (768), alone and with noise,
// and noise alone of growing amplitude.
TEST_P(SmoothChromaKernel, BlocksAroundTheFlatSpreadBound) {
    const DctTables& t = vga_dct_tables();
    std::mt19937 rng(5);
    std::vector<uint16_t> plane(64 * 192);
    for (int block = 0; block < 192; ++block) {
        const int kind = block / 64, step = block % 64;
        const size_t bx = static_cast<size_t>(step % 8) * 8, by = static_cast<size_t>(block / 8) * 8;
        const double amplitude = 752.0 + 0.5 * step;  // 752 .. 783.5
        std::uniform_int_distribution<int> noise(-(1 + step), 1 + step);
        for (size_t r = 0; r < 8; ++r) {
            for (size_t c = 0; c < 8; ++c) {
                double s = 30000.0;
                if (kind < 2) s += amplitude * t.basis[step % 2][r] * t.basis[1 - step % 2][c];
                if (kind > 0) s += noise(rng) * (kind == 2 ? 3.0 : 0.1);
                plane[(by + r) * 64 + bx + c] = static_cast<uint16_t>(s + 0.5);
            }
        }
    }
    expect_same(plane, 64, 192);
}

INSTANTIATE_TEST_SUITE_P(Kernels, SmoothChromaKernel, testing::ValuesIn(variants()),
                         [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

TEST(SmoothChromaKernelShape, ShortBuffersAndEmptyPlanesAreLeftAlone) {
    for (const auto& v : variants()) {
        std::vector<uint16_t> plane(64, 32868);
        v.kernel(std::span<uint16_t>(plane).first(63), 8, 8);
        v.kernel(plane, 0, 8);
        v.kernel(plane, 8, -1);
        EXPECT_EQ(plane, std::vector<uint16_t>(64, 32868)) << v.name;
    }
}

}  // namespace
