// Benchmark driver: runs every registered benchmark in interleaved repetitions
// (random order, so ours and the OpenCV side see the same machine state), shows
// one median line per benchmark and ends with Markdown tables and the ratios.
// With ZUVA_BENCH_SAVE=FILE the medians are also written to FILE, for zuva_compare_builds.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/opponent.h"

namespace {

struct Median {
    double real_ms = 0.0;
    double cpu_ms = 0.0;
};

double to_ms(double t, benchmark::TimeUnit unit) { return t / benchmark::GetTimeUnitMultiplier(unit) * 1e3; }

// Passes only the median of each benchmark's repetitions on to the console and
// keeps it for the summary; single-repetition runs are kept as they come.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Not tabular: interleaved benchmarks with different counters would repeat the header.
    MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_Color : OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const double real = to_ms(run.GetAdjustedRealTime(), run.time_unit);
                const auto [it, added] = fastest_.try_emplace(run.run_name.function_name, real);
                if (!added && real < it->second) it->second = real;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single) continue;
            shown.push_back(run);
            if (run.error_occurred) continue;
            medians_[run.run_name.function_name] = {to_ms(run.GetAdjustedRealTime(), run.time_unit),
                                                    to_ms(run.GetAdjustedCPUTime(), run.time_unit)};
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }
    const std::map<std::string, Median>& medians() const { return medians_; }
    // The fastest repetition of each benchmark: steadier than the median on a shared machine.
    const std::map<std::string, double>& fastest() const { return fastest_; }

private:
    std::map<std::string, Median> medians_;
    std::map<std::string, double> fastest_;
};

std::string cpu_model() {
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
        }
    }
    return "unknown CPU";
}

std::string process_threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 8));
    }
    return "?";
}

// Rows in the order the work happens; any other group/operation/WxH name follows.
// The first kStageRows are the passes of the pipeline's schedule, which make up
// its shares and sum; each runs once per frame.
constexpr const char* kRowOrder[] = {
    "vga/fix_defects",      "vga/expand_and_sum",    "vga/balance_codes",    "vga/demosaic",
    "vga/measure_haze",     "vga/stretch_and_gamma", "vga/sharpen_luma",     "vga/shrink_chroma_cb",
    "vga/smooth_chroma_cb", "vga/expand_chroma_cb",  "vga/shrink_chroma_cr", "vga/smooth_chroma_cr",
    "vga/expand_chroma_cr", "vga/ycc_to_dib",        "vga/pipeline",         "vga/kept_plan",
    "vga/job_in_memory",    "geometry/resample",     "geometry/sharpen",     "geometry/fit",
    "library/picture_work",
};
constexpr size_t kStageRows = 14;

bool is_stage(const std::string& row) {
    return std::find(std::begin(kRowOrder), std::begin(kRowOrder) + kStageRows, row) !=
           std::begin(kRowOrder) + kStageRows;
}

// Names of the form group/operation/WxH go into one row per group/operation, with
// each VGA stage's share of the whole pipeline at that size.
void print_stage_table(const std::map<std::string, Median>& medians) {
    const std::vector<std::string> sizes = {"640x480", "320x240"};
    std::map<std::string, std::map<std::string, double>> rows;
    for (const auto& [name, m] : medians) {
        const size_t slash = name.rfind('/');
        if (slash == std::string::npos || name.rfind("opencv/", 0) == 0) continue;
        const std::string size = name.substr(slash + 1);
        if (size == sizes[0] || size == sizes[1]) rows[name.substr(0, slash)][size] = m.real_ms;
    }
    if (rows.empty()) return;
    std::vector<std::string> order;
    for (const char* row : kRowOrder) {
        if (rows.contains(row)) order.emplace_back(row);
    }
    for (const auto& entry : rows) {
        if (std::find(order.begin(), order.end(), entry.first) == order.end()) order.push_back(entry.first);
    }

    std::map<std::string, double> stage_sums;
    std::printf("\n| benchmark | calls per frame |");
    for (const std::string& size : sizes) std::printf(" %s ms | share |", size.c_str());
    std::printf("\n|---|---:|---:|---:|---:|---:|\n");
    for (const std::string& row : order) {
        const bool stage = is_stage(row);
        std::printf("| %s | %s |", row.c_str(), stage ? "1" : "-");
        for (const std::string& size : sizes) {
            const auto it = rows[row].find(size);
            if (it == rows[row].end()) {
                std::printf(" - | - |");
                continue;
            }
            const auto whole = rows["vga/pipeline"].find(size);
            const double per_frame = it->second;
            if (stage) stage_sums[size] += per_frame;
            if (stage && whole != rows["vga/pipeline"].end() && whole->second > 0.0) {
                std::printf(" %.3f | %.0f %% |", it->second, 100.0 * per_frame / whole->second);
            } else {
                std::printf(" %.3f | |", it->second);
            }
        }
        std::printf("\n");
    }
    if (!stage_sums.empty()) {
        std::printf("| vga stages summed, per frame | - |");
        for (const std::string& size : sizes) std::printf(" %.3f | |", stage_sums[size]);
        std::printf("\n");
    }
}

struct Comparison {
    const char* label;
    const char* ours;
    const char* theirs;
    double target;
};

constexpr Comparison kComparisons[] = {
    {"VGA pipeline 640x480", "vga/pipeline/640x480", "opencv/composite/640x480", 0.5},
    {"VGA pipeline 320x240", "vga/pipeline/320x240", "opencv/composite/320x240", 0.5},
    {"library picture work 640x480", "library/picture_work/640x480", "opencv/library/640x480", 1.0},
    {"library picture work 320x240", "library/picture_work/320x240", "opencv/library/320x240", 1.0},
};

void print_comparisons(const std::map<std::string, Median>& medians) {
    bool header = false;
    for (const Comparison& c : kComparisons) {
        const auto ours = medians.find(c.ours);
        const auto theirs = medians.find(c.theirs);
        if (ours == medians.end() || theirs == medians.end() || theirs->second.real_ms <= 0.0) continue;
        if (!header) {
            std::printf(
                "\n| comparison | ours ms | OpenCV ms | ours / OpenCV | target | OpenCV CPU / wall |\n"
                "|---|---:|---:|---:|---:|---:|\n");
            header = true;
        }
        const double ratio = ours->second.real_ms / theirs->second.real_ms;
        const double load = theirs->second.cpu_ms / theirs->second.real_ms;
        std::printf("| %s | %.3f | %.3f | %.2fx | <= %.1fx %s | %.2f |\n", c.label, ours->second.real_ms,
                    theirs->second.real_ms, ratio, c.target, ratio <= c.target ? "met" : "not met", load);
    }
    if (!header) std::printf("\n(no OpenCV comparison in this build)\n");
}

// Keeps every median and fastest repetition as "name real_ms cpu_ms fastest_ms"
// lines, for comparing two builds' runs.
void save_medians(const std::map<std::string, Median>& medians, const std::map<std::string, double>& fastest,
                  const char* path) {
    std::ofstream out(path);
    for (const auto& [name, m] : medians) {
        const auto f = fastest.find(name);
        out << name << ' ' << m.real_ms << ' ' << m.cpu_ms << ' ' << (f != fastest.end() ? f->second : m.real_ms)
            << '\n';
    }
    if (!out) std::fprintf(stderr, "zuva_bench: cannot write %s\n", path);
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults first, so flags given on the command line override them.
    std::vector<std::string> flags = {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
                                      "--benchmark_min_time=0.05"};
    std::vector<char*> args = {argv[0]};
    for (std::string& f : flags) args.push_back(f.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    const std::string opponent = bench::opponent_setup();
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf(
        "\n## zuvaimg benchmark summary\n\nmedian wall time of interleaved repetitions, one thread; "
        "machine: %u CPUs, %s; %s; threads in this process after the run: %s\n",
        std::thread::hardware_concurrency(), cpu_model().c_str(), opponent.c_str(), process_threads().c_str());
    print_stage_table(reporter.medians());
    print_comparisons(reporter.medians());
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, the benchmarks are done
    if (const char* path = std::getenv("ZUVA_BENCH_SAVE"); path != nullptr)
        save_medians(reporter.medians(), reporter.fastest(), path);
    std::fflush(stdout);
    return 0;
}
