// Checks every power the VGA pipeline can take: each entry of each gamma table
// (gamma 1..32767, entry i = (i / 65535)^(1 / (gamma / 100))) and each chroma
// gain, comparing the C library's pow with the correctly rounded one. Reports
// every input where the C library's result is not the nearest double, and
// whether a gamma table entry or a stored chroma value moves because of it.
//
// The correctly rounded value is rounded_pow's double-double estimate where its
// proven error bound decides it, and MPFR's wherever it does not, wherever the
// C library disagrees, and on a sample of one input in 4096; any difference
// between rounded_pow and MPFR fails the check.
//
// Usage: check_pow_rounding [FIRST_GAMMA LAST_GAMMA [THREADS]] [--list FILE]

#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "maths/rounded_pow.h"
#include "tests/mpfr_reference.h"
#include "vga/dct_cosines.h"
#include "vga/demosaic.h"

namespace {

// The gamma table's entry for a curve value, as the stage forms it.
uint16_t gamma_entry(double v) {
    if (!(v <= 65535.0)) return 65535;
    if (v < 1.0) return 0;
    return static_cast<uint16_t>(static_cast<int32_t>(v));
}

struct Counts {
    uint64_t inputs = 0, library_wrong = 0, undecided = 0, mpfr_calls = 0, own_wrong = 0, entries_moved = 0;
    void add(const Counts& c) {
        inputs += c.inputs;
        library_wrong += c.library_wrong;
        undecided += c.undecided;
        mpfr_calls += c.mpfr_calls;
        own_wrong += c.own_wrong;
        entries_moved += c.entries_moved;
    }
};

struct Shared {
    std::vector<rounded_pow_detail::Log> logs;  // log(i / 65535) for i = 1..65535 at [i]
    std::mutex lock;
    FILE* list = nullptr;
    std::vector<std::string> moved;  // gamma table entries the C library changes
    Counts total;
};

// One input: the correctly rounded value, from the estimate where it decides,
// counted and cross-checked.
double correct_value(double x, double y, const rounded_pow_detail::Log& log_x, double library, bool sample, Counts& c) {
    std::optional<double> decided;
    if (x != 1.0 && std::abs(y * log_x.hi) <= 800.0) {
        decided = rounded_pow_detail::decided(rounded_pow_detail::estimate(log_x, y));
        if (!decided) ++c.undecided;
    }
    const double own = decided ? *decided : rounded_pow(x, y);
    if (!decided || library != own || sample) {
        ++c.mpfr_calls;
        const double want = mpfr_reference::pow_nearest(x, y);
        if (own != want || rounded_pow(x, y) != want) {
            ++c.own_wrong;
            std::printf("rounded_pow WRONG: %a ^ %a = %a, MPFR %a\n", x, y, own, want);
        }
    }
    return own;
}

void check_gammas(int32_t first, int32_t last, Shared& shared) {
    Counts c;
    std::vector<std::string> moved;
    std::string listed;
    for (int32_t gamma = first; gamma <= last; ++gamma) {
        const double exponent = 1.0 / (static_cast<int16_t>(gamma) / 100.0);
        for (uint32_t i = 1; i < 65536; ++i) {
            const double x = i / 65535.0;
            const double library = std::pow(x, exponent);
            ++c.inputs;
            const double own = correct_value(x, exponent, shared.logs[i], library, c.inputs % 4096 == 0, c);
            if (library == own) continue;
            ++c.library_wrong;
            const uint16_t want = gamma_entry(own * 65535.0);
            const uint16_t got = gamma_entry(library * 65535.0);
            char line[160];
            std::snprintf(line, sizeof line, "gamma %d entry %u: pow %a, nearest %a, entry %u -> %u\n", gamma, i,
                          library, own, got, want);
            if (shared.list != nullptr) listed += line;
            if (want != got) {
                ++c.entries_moved;
                moved.emplace_back(line);
            }
        }
        if (listed.size() > (1u << 20)) {
            const std::lock_guard<std::mutex> hold(shared.lock);
            std::fputs(listed.c_str(), shared.list);
            listed.clear();
        }
    }
    const std::lock_guard<std::mutex> hold(shared.lock);
    if (shared.list != nullptr) std::fputs(listed.c_str(), shared.list);
    shared.total.add(c);
    shared.moved.insert(shared.moved.end(), moved.begin(), moved.end());
}

// Truncation toward zero, saturated, and the stored chroma, as the demosaic forms them.
int64_t truncated(double v) { return v >= 2147483648.0 ? INT32_MAX : v <= -2147483649.0 ? INT32_MIN : int64_t(v); }
int64_t stored(double gained) { return std::clamp<int64_t>(truncated(gained) + 32768, 0, 65535); }

// Every block luma's gain, and for each one the C library gets wrong every
// difference Cb0 and Cr0 can take.
int check_chroma() {
    int wrong = 0, own_wrong = 0;
    long moved = 0;
    for (uint32_t ya = 1; ya < 65536; ++ya) {
        const double yad = ya;
        const double library = std::pow(yad / kChromaRef, kChromaExponent);
        const double own = rounded_pow(yad / kChromaRef, kChromaExponent);
        if (own != mpfr_reference::pow_nearest(yad / kChromaRef, kChromaExponent)) ++own_wrong;
        if (library == own) continue;
        ++wrong;
        std::printf("chroma Ya %u: pow %a, nearest %a\n", ya, library, own);
        for (int32_t d = -40960; d <= 40960; ++d) {
            if (d >= -32768 && d <= 32767) {
                moved += stored(((d * library) / yad) * kChromaRef) != stored(((d * own) / yad) * kChromaRef);
            }
            moved += stored(((d / yad) * library) * kChromaRef) != stored(((d / yad) * own) * kChromaRef);
        }
    }
    std::printf(
        "chroma gain: %d of 65535 block lumas where the C library's pow is not the nearest double; "
        "stored Cb/Cr values that move: %ld; rounded_pow wrong: %d\n",
        wrong, moved, own_wrong);
    return own_wrong;
}

void check_dct() {
    int differ = 0;
    for (int k = 1; k < 8; ++k) {
        for (int n = 0; n < 8; ++n) differ += std::cos(dct_cosine_argument(k, n)) != kDctCosines[k - 1][n];
    }
    std::printf(
        "DCT basis: the C library's cos differs from the nearest double for %d of 56 arguments; "
        "4 atan(1) %s pi's nearest double\n",
        differ, std::atan(1.0) * 4.0 == kDctPi ? "is" : "is NOT");
}

}  // namespace

int main(int argc, char** argv) {
    int32_t first = 1, last = 32767;
    unsigned threads = 4;
    const char* list_path = nullptr;
    std::vector<const char*> numbers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0 && i + 1 < argc) {
            list_path = argv[++i];
        } else {
            numbers.push_back(argv[i]);
        }
    }
    if (numbers.size() >= 2) {
        first = static_cast<int32_t>(std::strtol(numbers[0], nullptr, 10));
        last = static_cast<int32_t>(std::strtol(numbers[1], nullptr, 10));
    }
    if (numbers.size() >= 3) threads = static_cast<unsigned>(std::strtoul(numbers[2], nullptr, 10));
    if (first < 1 || last > 32767 || first > last || threads < 1 || threads > 64 || numbers.size() == 1) {
        std::fputs("usage: check_pow_rounding [FIRST_GAMMA LAST_GAMMA [THREADS]] [--list FILE]\n", stderr);
        return 2;
    }

    Shared shared;
    if (list_path != nullptr) {
        shared.list = std::fopen(list_path, "w");
        if (shared.list == nullptr) {
            std::perror(list_path);
            return 2;
        }
    }
    shared.logs.resize(65536);
    for (uint32_t i = 1; i < 65536; ++i) shared.logs[i] = rounded_pow_detail::log_of(i / 65535.0);

    check_dct();
    const int chroma_wrong = check_chroma();

    std::vector<std::thread> pool;
    std::atomic<int32_t> next{first};
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (int32_t g = next.fetch_add(16); g <= last; g = next.fetch_add(16)) {
                check_gammas(g, std::min(last, g + 15), shared);
            }
            mpfr_free_cache();  // MPFR's constants are cached per thread
        });
    }
    for (auto& t : pool) t.join();
    if (shared.list != nullptr) std::fclose(shared.list);

    std::sort(shared.moved.begin(), shared.moved.end());
    for (const auto& line : shared.moved) std::printf("entry moves: %s", line.c_str());
    const Counts& c = shared.total;
    std::printf(
        "gamma %d..%d: %llu entries; the C library's pow is not the nearest double for %llu of them "
        "(%.4f%%); table entries that move: %llu\n",
        first, last, static_cast<unsigned long long>(c.inputs), static_cast<unsigned long long>(c.library_wrong),
        100.0 * double(c.library_wrong) / double(c.inputs), static_cast<unsigned long long>(c.entries_moved));
    std::printf("rounded_pow: estimate undecided for %llu inputs; MPFR consulted %llu times; rounded_pow wrong: %llu\n",
                static_cast<unsigned long long>(c.undecided), static_cast<unsigned long long>(c.mpfr_calls),
                static_cast<unsigned long long>(c.own_wrong));
    mpfr_free_cache();
    return c.own_wrong == 0 && chroma_wrong == 0 ? 0 : 1;
}
