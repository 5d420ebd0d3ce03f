// The resample's planned rows against the readable walk: the library job's
// crops and sizes, and seeded pictures scaled up (slightly and twofold), down
// and across in both modes, with and without a crop.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "geometry/kernels.h"
#include "geometry/resample.h"
#include "kernel_check.h"
#include "tests/geometry/dib_fixture.h"

using namespace geometry_test;

namespace {

void expect_same(int w, int h, const CropRect* rect, DibSize target, int16_t mode) {
    GlobalBlock source = make_dib(static_cast<int16_t>(w), static_cast<int16_t>(h));
    fill_random(source.bytes(), static_cast<uint32_t>(w * 7 + h));
    static const auto levels = kernel_check::levels(
        geometry_kernels_up_to, [](const GeometryKernels& k) { return std::pair(k.resample_across, k.resample_down); });
    ASSERT_TRUE(resample_accepts(source.bytes(), target));
    // Memory that held other bytes, as a kept plan's does: every byte is written.
    std::vector<uint8_t> expected(resampled_dib_bytes(target), 0xA5);
    resample_into_reference(source.bytes(), rect, target, mode, expected);
    for (const auto& [name, kernels] : levels) {
        std::vector<uint8_t> actual(expected.size(), 0x5A);
        resample_into_with(source.bytes(), rect, target, mode, actual, kernels);
        ASSERT_EQ(actual, expected) << w << "x" << h << " to " << target.width << "x" << target.height << " mode "
                                    << mode << ", " << name;
    }
}

}  // namespace

TEST(ResampleKernel, LibraryJobSizes) {
    constexpr CropRect crop = {4, 8, 511, 239};
    for (const int16_t mode : {int16_t{0}, int16_t{2}}) {
        expect_same(512, 246, &crop, {508, 365}, mode);
        expect_same(512, 246, &crop, {254, 182}, mode);
    }
}

TEST(ResampleKernel, UpDownAndAcross) {
    constexpr CropRect inner = {3, 2, 40, 30};
    constexpr CropRect past = {-5, -5, 900, 900};
    const std::pair<int, int> sources[] = {{1, 1}, {2, 3}, {45, 33}, {320, 240}, {2729, 3}};
    // 321x241 from 320x240: a slight upscale, where most source rows and columns
    // give one output and the fractions come close to 1.
    const DibSize targets[] = {{1, 1}, {3, 2}, {17, 61}, {90, 66}, {321, 241}, {640, 480}, {2729, 2}};
    for (const auto& [w, h] : sources) {
        for (const DibSize t : targets) {
            for (const int16_t mode : {int16_t{0}, int16_t{1}}) {
                expect_same(w, h, nullptr, t, mode);
                expect_same(w, h, &inner, t, mode);
                expect_same(w, h, &past, t, mode);
            }
        }
    }
}
