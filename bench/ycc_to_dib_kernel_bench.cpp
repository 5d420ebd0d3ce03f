// The Y/Cb/Cr to DIB kernels side by side on seeded planes.

#include <benchmark/benchmark.h>

#include <vector>

#include "geometry/dib.h"
#include "kernel_level.h"
#include "vga/ycc_to_dib.h"

namespace {

// Times the conversion of three 16-bit planes to a 24-bit DIB with the kernels of one level, and
// returns without a run when that level gives none. Planes, header and output buffer are set up
// once, so the loop times the conversion alone.
template <KernelLevel Level>
void BM_YccToDib(benchmark::State& state) {
    const auto kernels = vga_level(state, Level);
    if (!kernels) return;
    const auto w = int16_t(state.range(0));
    const auto h = int16_t(state.range(1));
    std::vector<uint16_t> ycc(3 * size_t(w) * h);
    uint32_t x = 3;
    // The shift leaves 14 bits, 0 to 16383, so samples lie between 20000 and 36383.
    for (auto& v : ycc) v = uint16_t(20000 + ((x = x * 1103515245u + 12345u) >> 18));
    BitmapInfoHeader header;
    header.biWidth = w;
    header.biHeight = h;
    // At 640x480 a row is 1920 bytes, already a multiple of four, so the pixels take 921600 bytes
    // after the header.
    std::vector<uint8_t> dib(kDibHeaderBytes + size_t{dib_stride(w, 24)} * h);
    write_dib_header(dib, header);
    for (auto _ : state) {
        vga_ycc_to_dib_with(ycc, w, h, dib, *kernels);
        benchmark::DoNotOptimize(dib.data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_YccToDib<KernelLevel::reference>)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YccToDib<KernelLevel::avx2>)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_YccToDib<KernelLevel::avx512>)->Args({640, 480})->Args({320, 240})->Unit(benchmark::kMicrosecond);

}  // namespace
