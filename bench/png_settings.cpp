// zuva_png_settings: size and time of a PNG's compressed rows under each row
// filter and compressor setting, on developed 640x480 frames, to choose what
// zuvaimg-batch --png uses. Prints a Markdown table; run by hand.
// Usage: zuva_png_settings [FRAME.raw...] (default: the two VGA samples)

#include <zlib.h>
#if ZUVA_BENCH_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/deflate.h"
#include "zuvaimg/zuvaimg.h"

namespace {

// The order matters: the first five values are PNG's own filter type bytes and are written to the
// rows as they are. `adaptive` (5) is no such type and must be resolved to one first. The names
// below follow the same order, because main casts their index to a Filter.
enum class Filter : uint8_t { none, sub, up, average, paeth, adaptive };
constexpr std::array<const char*, 6> kFilterNames = {"None", "Sub", "Up", "Average", "Paeth", "adaptive"};

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c, ties going to
// a, then b. For 50, 60 and 40 the estimate is 70, the distances are 20, 10 and 30, and the result
// is 60. The estimate can lie outside 0 to 255, hence the int arithmetic.
uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// One row under PNG filter type `type` (0 to 4), 3 bytes per pixel.
void filter_row(int type, const uint8_t* row, const uint8_t* above, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) {
        // The left neighbour is the same colour channel one pixel back, so 3 bytes. Neighbours
        // outside the picture count as 0, on the first pixel and, through a null `above`, on the
        // first row.
        const int a = i >= 3 ? row[i - 3] : 0;
        const int b = above != nullptr ? above[i] : 0;
        const int c = i >= 3 && above != nullptr ? above[i - 3] : 0;
        int predicted = 0;
        switch (type) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = paeth(a, b, c); break;
            default: break;
        }
        // The difference wraps modulo 256, which a decoder undoes: 10 predicted as 250 is stored
        // as 16, and 250 + 16 wraps back to 10.
        out[i] = static_cast<uint8_t>(row[i] - predicted);
    }
}

// The filtered image: each row its filter byte and its filtered bytes. The
// adaptive choice takes, per row, the type with the least sum of the bytes
// read as signed values.
std::vector<uint8_t> filter_image(const zuvaimg::Picture& p, Filter filter) {
    const size_t n = 3 * static_cast<size_t>(p.width);
    std::vector<uint8_t> out((n + 1) * static_cast<size_t>(p.height));
    std::vector<uint8_t> trial(n);
    for (size_t y = 0; y < static_cast<size_t>(p.height); ++y) {
        const uint8_t* row = p.rgb.data() + y * n;
        // Points into the unfiltered picture, so filtering one row never changes the prediction of
        // the next.
        const uint8_t* above = y > 0 ? row - n : nullptr;
        uint8_t* dst = out.data() + y * (n + 1);
        int type = static_cast<int>(filter);
        if (filter == Filter::adaptive) {
            uint64_t best = UINT64_MAX;
            for (int t = 0; t < 5; ++t) {
                filter_row(t, row, above, n, trial.data());
                uint64_t sum = 0;
                // Read as signed, a byte of 255 is -1 and adds 1, and 200 is -56 and adds 56, so
                // small differences of either sign count as small.
                for (const uint8_t v : trial) sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(v)));
                // The strict comparison gives ties to the lower type. Type 0 always beats the
                // starting maximum, so `type` never stays at 5.
                if (sum < best) best = sum, type = t;
            }
        }
        dst[0] = static_cast<uint8_t>(type);
        // The chosen type is filtered again because `trial` holds the last type tried, not the
        // best. An adaptive row thus costs six filter passes, and the filter time includes them.
        filter_row(type, row, above, n, dst + 1);
    }
    return out;
}

#if ZUVA_BENCH_HAVE_LIBDEFLATE
// Lets main skip the libdeflate settings with an ordinary condition, so the table of settings is
// the same in both builds.
constexpr bool kHaveLibdeflate = true;
#else
constexpr bool kHaveLibdeflate = false;
#endif

enum class Compressor : uint8_t { zlib, libdeflate, own };

struct Setting {
    const char* name;
    Compressor compressor;
    int level;
    int strategy;  // zlib only
};

// libdeflate's rows are left out where it is not installed.
constexpr std::array<Setting, 11> kSettings = {{
    {"zuvaimg's own deflate", Compressor::own, 0, 0},
    {"zlib 1", Compressor::zlib, 1, Z_DEFAULT_STRATEGY},
    {"zlib 3", Compressor::zlib, 3, Z_DEFAULT_STRATEGY},
    {"zlib 6 (its default)", Compressor::zlib, 6, Z_DEFAULT_STRATEGY},
    {"zlib 1, filtered strategy", Compressor::zlib, 1, Z_FILTERED},
    {"zlib run-length strategy", Compressor::zlib, 6, Z_RLE},
    {"libdeflate 1", Compressor::libdeflate, 1, 0},
    {"libdeflate 2", Compressor::libdeflate, 2, 0},
    {"libdeflate 4", Compressor::libdeflate, 4, 0},
    {"libdeflate 6", Compressor::libdeflate, 6, 0},
    {"libdeflate 9", Compressor::libdeflate, 9, 0},
}};

// Compresses `in` and returns the stream's length, or 0 on failure. For zlib and libdeflate `out`
// is left at its worst-case size, so the returned length, not out.size(), tells how much of it is
// used.
size_t compress(const Setting& s, const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    if (s.compressor == Compressor::own) {
        out.clear();
        formats::zlib_compress(in, out);
        return out.size();
    }
    if (s.compressor == Compressor::libdeflate) {
#if ZUVA_BENCH_HAVE_LIBDEFLATE
        // One compressor per level for the program's life, made in its first round (the median leaves that out).
        static std::array<libdeflate_compressor*, 13> compressors{};
        // A reference into the array, so the compressor made below is kept for later calls. The
        // slots cover levels 0 to 12; at() throws for a level beyond them.
        libdeflate_compressor*& compressor = compressors.at(static_cast<size_t>(s.level));
        if (compressor == nullptr) compressor = libdeflate_alloc_compressor(s.level);
        out.resize(libdeflate_zlib_compress_bound(compressor, in.size()));
        return libdeflate_zlib_compress(compressor, in.data(), in.size(), out.data(), out.size());
#else
        // main skips these settings when the library is absent; a call that got here would count
        // as a failure.
        return 0;
#endif
    }
    // Zeroed fields leave the allocator pointers null, which makes zlib use its default
    // allocation.
    z_stream z{};
    // Window bits of 15 give a 32 KiB window and, being positive, the zlib header and trailer.
    if (deflateInit2(&z, s.level, Z_DEFLATED, 15, 8, s.strategy) != Z_OK) return 0;
    // Room for the worst case lets the single Z_FINISH call below complete the stream without a
    // loop.
    out.resize(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());  // NOLINT(cppcoreguidelines-pro-type-const-cast): zlib's interface
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&z, Z_FINISH);
    // Anything short of Z_STREAM_END means an incomplete stream and is reported as 0. The state is
    // freed either way.
    const size_t made = r == Z_STREAM_END ? z.total_out : 0;
    deflateEnd(&z);
    return made;
}

// A file that can't be opened gives an empty vector, not an error.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) paths.emplace_back(argv[i]);
    if (paths.empty()) {
        paths = {ZUVA_SOURCE_DIR "/samples/photo_vga.raw", ZUVA_SOURCE_DIR "/samples/chart_vga.raw"};
    }
    std::vector<zuvaimg::Picture> pictures;
    for (const std::string& path : paths) {
        const std::vector<uint8_t> raw = read_file(path);
        zuvaimg::Result r = zuvaimg::develop_vga(raw, 640, 480);
        if (!r) {
            std::fprintf(stderr, "zuva_png_settings: %s: cannot develop\n", path.c_str());
            return 1;
        }
        pictures.push_back(std::move(*r));
    }
    // An odd count, so that element kRounds / 2 (index 3 of 7) of the sorted times is the true
    // median.
    constexpr int kRounds = 7;
    using Clock = std::chrono::steady_clock;
    std::printf("| filter | compressor | KiB per picture | filter ms | compress ms | total ms |\n");
    std::printf("|---|---|---:|---:|---:|---:|\n");
    // Shared by all settings and rounds, so its storage is mostly reused and not allocated within
    // each timing.
    std::vector<uint8_t> out;
    for (size_t f = 0; f < kFilterNames.size(); ++f) {
        for (const Setting& s : kSettings) {
            // Leaves 6 of the 11 settings, so 36 table rows instead of 66.
            if (s.compressor == Compressor::libdeflate && !kHaveLibdeflate) continue;
            double filter_ms = 0, compress_ms = 0;
            size_t bytes = 0;
            for (const zuvaimg::Picture& p : pictures) {
                std::vector<double> ft, ct;
                for (int round = 0; round < kRounds; ++round) {
                    const auto t0 = Clock::now();
                    // Filtered afresh each round to give the filter its own seven samples; the
                    // time includes allocating the image.
                    const std::vector<uint8_t> filtered = filter_image(p, static_cast<Filter>(f));
                    const auto t1 = Clock::now();
                    const size_t made = compress(s, filtered, out);
                    const auto t2 = Clock::now();
                    if (made == 0) return 1;
                    // Every round compresses the same bytes with the same setting, so the size is
                    // added once per picture.
                    if (round == 0) bytes += made;
                    ft.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                    ct.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
                }
                std::sort(ft.begin(), ft.end());
                std::sort(ct.begin(), ct.end());
                // The medians are taken separately and summed over the pictures, so the printed
                // total may join a filter time and a compress time from different rounds.
                filter_ms += ft[kRounds / 2];
                compress_ms += ct[kRounds / 2];
            }
            // At least 1, as the default samples stand in for an empty argument list.
            const double n = static_cast<double>(pictures.size());
            std::printf("| %s | %s | %.0f | %.2f | %.2f | %.2f |\n", kFilterNames[f], s.name,
                        static_cast<double>(bytes) / n / 1024, filter_ms / n, compress_ms / n,
                        (filter_ms + compress_ms) / n);
        }
    }
    // The library's own encoder, whole files (filter, deflate, chunks and checksums).
    double encode_ms = 0;
    size_t encoded = 0;
    for (const zuvaimg::Picture& p : pictures) {
        std::vector<double> t;
        for (int round = 0; round < kRounds; ++round) {
            const auto t0 = Clock::now();
            const std::vector<uint8_t> png = zuvaimg::encode_png(p);
            // The clock is read before `png` goes out of scope, so freeing the file isn't timed.
            t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            if (round == 0) encoded += png.size();
        }
        std::sort(t.begin(), t.end());
        encode_ms += t[kRounds / 2];
    }
    const double pictures_n = static_cast<double>(pictures.size());
    std::printf("\nzuvaimg::encode_png (the whole file): %.0f KiB per picture, %.2f ms\n",
                static_cast<double>(encoded) / pictures_n / 1024, encode_ms / pictures_n);
    std::printf(
        "\n(filter times are of this program's plain filter loops; zuvaimg-batch's Paeth filter is vector code)\n");
    return 0;
}
