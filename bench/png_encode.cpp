// zuva_png_encode: where a PNG picture's encoding time goes, part by part (the
// filter, the repeat search, the whole deflate, the checksums, the file), at
// every kernel level this CPU runs, on developed 640x480 frames. Thread CPU
// time, the median of several rounds; prints a Markdown table. Run by hand.
// Usage: zuva_png_encode [ROUNDS [FRAME.raw...]] (default: 7, the two VGA samples)

#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "formats/deflate.h"
#include "formats/deflate_repeats.h"
#include "formats/kernels.h"
#include "formats/png.h"
#include "platform/cpu_features.h"
#include "zuvaimg/zuvaimg.h"

namespace {

// The clock counts only the calling thread's CPU time, so time spent waiting or preempted is left
// out, and so is work done on another thread. Its starting point means nothing here; callers use
// differences between two readings.
double thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

// Microseconds a call of `work` takes: the median of `rounds` rounds of enough
// calls to fill about 50 ms each.
double time_us(int rounds, const std::function<void()>& work) {
    // One untimed call first, so that buffers `work` keeps and statics it builds are already in
    // place when calls are counted.
    work();
    const double start = thread_cpu_us();
    int calls = 0;
    while (thread_cpu_us() - start < 20000) {
        work();
        ++calls;
    }
    // The counting loop above ran for about 20 ms, so 5/2 of its calls fill about 50 ms: 8 calls
    // of 2.5 ms become 20 a round. A call longer than 20 ms counts once and gets 2 a round.
    const int per_round = std::max(1, calls * 5 / 2);
    std::vector<double> each;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = thread_cpu_us();
        for (int k = 0; k < per_round; ++k) work();
        each.push_back((thread_cpu_us() - t0) / per_round);
    }
    std::sort(each.begin(), each.end());
    // With an even number of rounds this is the upper of the two middle values. It needs at least
    // one round, which main ensures.
    return each[each.size() / 2];
}

struct Picture {
    std::string name;
    zuvaimg::Picture picture;
    std::vector<uint8_t> filtered;  // filter bytes and rows, as the encoder compresses them
};

// Writes each row as a filter byte and its filtered bytes, so a 640-pixel row takes 1 + 1920
// bytes. `out` keeps its storage between calls, so repeated timed calls with the same vector don't
// allocate again.
void filter_rows(const zuvaimg::Picture& p, const FormatsKernels& k, std::vector<uint8_t>& out) {
    const size_t row = 3 * static_cast<size_t>(p.width);
    out.resize((row + 1) * static_cast<size_t>(p.height));
    // Stands in for the row above the first one. It is sized once, by the first call's width, so
    // every picture in a run must have that width; main develops them all from 640x480 frames.
    static const std::vector<uint8_t> zeros(row, 0);
    for (size_t y = 0; y < static_cast<size_t>(p.height); ++y) {
        out[y * (row + 1)] = 4;
        // The row above is taken from the picture, not from `out`: the Paeth prediction works on
        // unfiltered bytes.
        k.paeth_row(out.data() + y * (row + 1) + 1, p.rgb.data() + y * row,
                    y == 0 ? zeros.data() : p.rgb.data() + (y - 1) * row, row);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, which becomes one round. The first argument is
    // always the round count, so frame paths start at the second.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i) paths.emplace_back(argv[i]);
    if (paths.empty()) paths = {ZUVA_SOURCE_DIR "/samples/photo_vga.raw", ZUVA_SOURCE_DIR "/samples/chart_vga.raw"};
    std::vector<Picture> pictures;
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        zuvaimg::Result developed = zuvaimg::develop_vga(raw, 640, 480);
        if (!developed) {
            std::fprintf(stderr, "zuva_png_encode: %s: %.*s\n", path.c_str(),
                         static_cast<int>(developed.error().size()), developed.error().data());
            return 1;
        }
        // With no slash in the path, npos + 1 wraps to 0 and the whole path is the name.
        const std::string name = path.substr(path.find_last_of('/') + 1);
        pictures.push_back({name, std::move(*developed), {}});
        // The reference kernel's output is what every level's filter is checked against, and the
        // common input of the search, deflate and Adler-32 timings.
        filter_rows(pictures.back().picture, formats_kernels_up_to(KernelLevel::reference), pictures.back().filtered);
    }

    std::printf("# zuva_png_encode: thread CPU microseconds a picture, median of %d rounds\n", rounds);
    std::printf(
        "| picture | level | filter | repeat search | deflate (search included) | Adler-32 | CRC-32 | "
        "png_file | bytes | repeats (bytes) |\n|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Picture& p : pictures) {
        for (const KernelLevel level : kernel_levels()) {
            const FormatsKernels k = formats_kernels_up_to(level);
            std::vector<uint8_t> rows;
            const double filter = time_us(rounds, [&] { filter_rows(p.picture, k, rows); });
            // A level whose bytes differ ends the run, since its time would be for different work.
            if (rows != p.filtered) {
                std::fprintf(stderr, "zuva_png_encode: the %s filter differs\n", kernel_level_name(level));
                return 1;
            }
            std::vector<formats::Repeat> repeats;
            std::array<uint32_t, 256> literals{};
            size_t found = 0, covered = 0;
            const double search = time_us(rounds, [&] {
                // Reset in each call, so that after many timed calls the totals are those of a
                // single pass over the picture.
                found = covered = 0;
                // The search runs in blocks of 131072 bytes. A 640x480 picture's 922080 filtered
                // bytes make seven full blocks and a last one of 4576.
                for (size_t at = 0; at < p.filtered.size(); at += size_t{1} << 17) {
                    k.find_repeats(p.filtered.data(), at, std::min(p.filtered.size(), at + (size_t{1} << 17)), repeats,
                                   literals);
                    found += repeats.size();
                    for (const formats::Repeat& r : repeats) covered += r.length;
                }
            });
            std::vector<uint8_t> stream;
            const double deflate = time_us(rounds, [&] {
                // Clearing keeps the capacity, so later calls reuse it. The last call's stream
                // stays for the CRC-32 timing below.
                stream.clear();
                formats::zlib_compress(p.filtered, stream);
            });
            // Writing to a volatile keeps the compiler from dropping checksum calls whose results
            // nothing reads.
            volatile uint32_t sink = 0;
            // Adler-32 runs over the filtered bytes before compression, as in a zlib stream, while
            // CRC-32 runs over the compressed ones, as in a PNG chunk. The two columns therefore
            // cover different byte counts.
            const double adler = time_us(rounds, [&] { sink = k.adler32(1, p.filtered); });
            const double crc = time_us(rounds, [&] { sink = k.crc32(0, stream); });
            size_t bytes = 0;
            const double file = time_us(rounds, [&] {
                bytes = formats::png_file(p.picture.rgb, p.picture.width, p.picture.height, p.picture.pixels_per_metre,
                                          std::nullopt)
                            .size();
            });
            std::printf("| %s | %s | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %zu | %zu (%zu) |\n", p.name.c_str(),
                        kernel_level_name(level), filter, search, deflate, adler, crc, file, bytes, found, covered);
        }
    }
    std::printf("\nThe deflate and png_file columns use the best level whatever the row says.\n");
    return 0;
}
