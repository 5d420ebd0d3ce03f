// The Y/Cb/Cr to DIB kernels side by side on seeded planes.

#include <benchmark/benchmark.h>

#include <vector>

#include "geometry/dib.h"
#include "vga/ycc_to_dib.h"

namespace {

// The kernel is a template argument, so each form gets its own instantiation with the same seeded
// input.
template <void (*Kernel)(std::span<const uint16_t>, int16_t, int16_t, std::span<uint8_t>)>
void BM_YccToDib(benchmark::State& state) {
    const auto w = int16_t(state.range(0));
    const auto h = int16_t(state.range(1));
    std::vector<uint16_t> ycc(3 * size_t(w) * h);
    uint32_t x = 3;
    // The top 14 bits add 0 to 16383, which keeps samples within 20000..36383. From 3 the first
    // state is 3310558080, giving 20000 + 12628 = 32628.
    for (auto& v : ycc) v = uint16_t(20000 + ((x = x * 1103515245u + 12345u) >> 18));
    BitmapInfoHeader header;
    header.biWidth = w;
    header.biHeight = h;
    std::vector<uint8_t> dib(kDibHeaderBytes + size_t{dib_stride(w, 24)} * h);
    // The header is in place before the first kernel call and is written once, outside the timed
    // loop.
    write_dib_header(dib, header);
    for (auto _ : state) {
        Kernel(ycc, w, h, dib);
        benchmark::DoNotOptimize(dib.data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_YccToDib<vga_ycc_to_dib_reference>)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);
#if ZUVA_HAVE_AVX2_KERNELS
BENCHMARK(BM_YccToDib<vga_ycc_to_dib_avx2>)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
