// Whole-process cost of conversions: runs zuvaimg on sample frames many times
// through posix_spawn and reads each child's CPU time (user + system) and peak
// resident memory from wait4. The wait for stable storage is not CPU time.
// Usage: zuva_process_cost ZUVAIMG FRAME_640x480 [FRAME_320x240 [LIBRARY_FRAME]] [RUNS]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
    double cpu_ms, wall_ms, peak_mib;
    int status;
};

double ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One run of `argv` with its output thrown away; status -1 if it could not run.
Sample run_once(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const double start = now_ms();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {0, 0, 0, -1};
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return {0, 0, 0, -1};
    }
    const double wall = now_ms() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // ru_maxrss is in KiB on Linux.
    return {ms(usage.ru_utime) + ms(usage.ru_stime), wall, static_cast<double>(usage.ru_maxrss) / 1024.0, code};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Probe {
    const char* label;
    std::vector<std::string> args;
    int expected_status;
    bool has_targets;  // the 640x480 conversion, held to the CPU and memory targets
};

// Runs the probe `runs` times after one warm-up and prints a table row; false if a
// run did not end with the expected status.
bool report(const Probe& probe, int runs) {
    const auto& [label, args, expected, targets] = probe;
    run_once(args);
    std::vector<double> cpu, wall;
    double peak = 0.0;
    for (int i = 0; i < runs; ++i) {
        const Sample s = run_once(args);
        if (s.status != expected) {
            std::fprintf(stderr, "%s: run %d ended with status %d, not %d\n", label, i, s.status, expected);
            return false;
        }
        cpu.push_back(s.cpu_ms);
        wall.push_back(s.wall_ms);
        peak = std::max(peak, s.peak_mib);
    }
    const double c = median(cpu);
    std::printf("| %s | %d | %.2f | %.2f | %.2f |", label, runs, c, median(wall), peak);
    if (targets) {
        std::printf(" CPU <= 3 ms %s, peak <= 8 MiB %s |\n", c <= 3.0 ? "met" : "not met",
                    peak <= 8.0 ? "met" : "not met");
    } else {
        std::printf(" - |\n");
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: zuva_process_cost ZUVAIMG FRAME_640x480 [FRAME_320x240 [LIBRARY_FRAME]] [RUNS]\n", stderr);
        return 2;
    }
    const std::string exe = argv[1];
    // A last operand of digits only is the number of runs.
    const auto is_count = [](const char* s) { return *s != '\0' && std::strspn(s, "0123456789") == std::strlen(s); };
    int frames = argc - 2;
    int runs = 31;
    if (frames > 1 && is_count(argv[argc - 1])) {
        runs = std::max(1, std::atoi(argv[argc - 1]));
        --frames;
    }
    const char* base = std::getenv("ZUVA_BENCH_DIR");
    std::string folder = std::string(base != nullptr ? base : "/tmp") + "/zuvaimg-process-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string out = folder + "/out.bmp";

    std::printf(
        "\n## zuvaimg whole-process cost\n\n"
        "median CPU (user + system) and wall time, and the highest peak resident memory, of %d runs each\n\n"
        "| process run | runs | CPU ms | wall ms | peak MiB | target |\n|---|---:|---:|---:|---:|---|\n",
        runs);
    bool ok = report({"`zuvaimg --version` (start-up only)", {exe, "--version"}, 0, false}, runs);
    ok = ok && report({"`zuvaimg` VGA frame 640x480", {exe, out, argv[2], "0", "0", "0", "1"}, 1, true}, runs);
    if (frames > 1) {
        ok = ok && report({"`zuvaimg` VGA frame 320x240", {exe, out, argv[3], "0", "0", "1", "1"}, 1, false}, runs);
    }
    if (frames > 2) {
        ok = ok && report({"`zuvaimg` library frame", {exe, out, argv[4], "125952", "1", "0", "0"}, 1, true}, runs);
    }
    std::remove(out.c_str());
    rmdir(folder.c_str());
    std::fflush(stdout);
    return ok ? 0 : 1;
}
