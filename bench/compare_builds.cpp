// Compares the times that two builds' zuva_bench runs saved (ZUVA_BENCH_SAVE):
// each stage and whole job side by side with the second build's time over the
// first's, held to at most 1.10x, then each build's ratio to the OpenCV composite.
// Usage: zuva_compare_builds FIRST_LABEL FIRST_FILE SECOND_LABEL SECOND_FILE
// Each build's fastest repetition is compared (steadiest on a shared machine);
// ZUVA_COMPARE=median compares the medians.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Medians = std::map<std::string, double>;  // name -> wall ms

// Reads the fastest repetitions (or, with ZUVA_COMPARE=median, the medians); a
// name saved twice (several runs of one build) keeps its lowest time.
Medians read_medians(const char* path, bool median) {
    Medians m;
    std::ifstream in(path);
    // "NAME REAL CPU FASTEST" a line; a name may hold spaces (a kernel
    // benchmark's template arguments), so the three numbers are read from the end.
    for (std::string line; std::getline(in, line);) {
        std::string_view rest = line;
        double fields[3] = {};
        bool whole = true;
        for (int i = 2; i >= 0 && whole; --i) {
            const size_t space = rest.find_last_of(' ');
            whole = space != std::string_view::npos;
            if (whole) {
                fields[i] = std::strtod(std::string(rest.substr(space + 1)).c_str(), nullptr);
                rest = rest.substr(0, space);
            }
        }
        if (!whole || rest.empty()) continue;
        const std::string name(rest);
        const double real_ms = fields[0], fastest_ms = fields[2];
        const double t = median ? real_ms : fastest_ms;
        const auto [it, added] = m.try_emplace(name, t);
        if (!added && t < it->second) it->second = t;
    }
    return m;
}

// Rows in the order the work happens, then the whole jobs; geometry and the library job last.
// The schedule's passes come first; the stages' names are those of older runs.
constexpr const char* kRows[] = {
    "vga/fix_defects",
    "vga/expand_and_sum",
    "vga/balance_codes",
    "vga/demosaic",
    "vga/measure_haze",
    "vga/stretch_and_gamma",
    "vga/sharpen_luma",
    "vga/shrink_chroma_cb",
    "vga/smooth_chroma_cb",
    "vga/expand_chroma_cb",
    "vga/shrink_chroma_cr",
    "vga/smooth_chroma_cr",
    "vga/expand_chroma_cr",
    "vga/load_raw",
    "vga/expand_raw",
    "vga/white_balance",
    "vga/haze",
    "vga/gamma_correct",
    "vga/shrink_chroma",
    "vga/smooth_chroma",
    "vga/expand_chroma",
    "vga/ycc_to_dib",
    "vga/pipeline",
    "vga/kept_plan",
    "vga/job_in_memory",
    "geometry/resample",
    "geometry/sharpen",
    "geometry/fit",
    "library/picture_work",
};
constexpr const char* kSizes[] = {"640x480", "320x240"};
constexpr double kMostSlower = 1.10;

// Names may carry a suffix after the size (".../640x480/process_time/real_time").
const double* find(const Medians& m, const std::string& row, const std::string& size) {
    const std::string prefix = row + "/" + size;
    for (auto it = m.lower_bound(prefix); it != m.end() && it->first.rfind(prefix, 0) == 0; ++it) {
        if (it->first.size() == prefix.size() || it->first[prefix.size()] == '/') return &it->second;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: zuva_compare_builds FIRST_LABEL FIRST_FILE SECOND_LABEL SECOND_FILE\n", stderr);
        return 2;
    }
    const std::string first = argv[1], second = argv[3];
    const char* choice = std::getenv("ZUVA_COMPARE");  // NOLINT(concurrency-mt-unsafe): one thread
    const bool median = choice != nullptr && std::string(choice) == "median";
    const Medians a = read_medians(argv[2], median), b = read_medians(argv[4], median);
    if (a.empty() || b.empty()) {
        std::fputs("zuva_compare_builds: no medians read\n", stderr);
        return 1;
    }

    std::printf("\n## %s against %s\n\n%s wall ms; ratio = %s / %s, target <= %.2fx\n\n| benchmark |", second.c_str(),
                first.c_str(), median ? "median" : "fastest repetition's", second.c_str(), first.c_str(), kMostSlower);
    for (const char* size : kSizes) std::printf(" %s %s | %s %s | ratio |", size, first.c_str(), size, second.c_str());
    std::printf("\n|---|---:|---:|---:|---:|---:|---:|\n");
    int met = 0, missed = 0;
    double worst = 0.0;
    for (const char* row : kRows) {
        std::string line = std::string("| ") + row + " |";
        bool any = false;
        for (const char* size : kSizes) {
            const double* x = find(a, row, size);
            const double* y = find(b, row, size);
            char cell[96];
            if (x == nullptr || y == nullptr || *x <= 0.0) {
                std::snprintf(cell, sizeof cell, " - | - | - |");
            } else {
                const double ratio = *y / *x;
                const bool ok = ratio <= kMostSlower;
                (ok ? met : missed) += 1;
                worst = ratio > worst ? ratio : worst;
                std::snprintf(cell, sizeof cell, " %.3f | %.3f | %.2fx%s |", *x, *y, ratio, ok ? "" : " (not met)");
                any = true;
            }
            line += cell;
        }
        if (any) std::printf("%s\n", line.c_str());
    }
    std::printf("\n%d of %d within %.2fx; the slowest %.2fx\n", met, met + missed, kMostSlower, worst);

    std::printf("\n| comparison | %s ours / OpenCV | %s ours / OpenCV | target |\n|---|---:|---:|---|\n", first.c_str(),
                second.c_str());
    const std::vector<std::pair<std::string, double>> opponents = {{"vga/pipeline", 0.5},
                                                                   {"library/picture_work", 1.0}};
    const std::vector<std::string> theirs = {"opencv/composite", "opencv/library"};
    for (size_t k = 0; k < opponents.size(); ++k) {
        for (const char* size : kSizes) {
            std::string cells;
            bool all = true;
            for (const Medians* m : {&a, &b}) {
                const double* ours = find(*m, opponents[k].first, size);
                const double* them = find(*m, theirs[k], size);
                if (ours == nullptr || them == nullptr || *them <= 0.0) {
                    cells += " - |";
                    all = false;
                    continue;
                }
                const double ratio = *ours / *them;
                char cell[64];
                std::snprintf(cell, sizeof cell, " %.2fx %s |", ratio,
                              ratio <= opponents[k].second ? "met" : "not met");
                cells += cell;
            }
            if (all || !cells.empty()) {
                std::printf("| %s %s |%s <= %.1fx |\n", opponents[k].first.c_str(), size, cells.c_str(),
                            opponents[k].second);
            }
        }
    }
    return 0;
}
