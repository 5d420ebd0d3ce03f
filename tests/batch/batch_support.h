// Runs zuvaimg-batch (or zuvaimg) as a child process for the batch tests, with
// standard error captured, and reads pictures back for comparison.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace batch_support {

inline const std::string kBatch = ZUVA_BIN_DIR "/zuvaimg-batch";
inline const std::string kZuvaimg = ZUVA_BIN_DIR "/zuvaimg";

// Starts the program with standard output to /dev/null and standard error to
// `err_path`; returns the process id, or -1.
inline pid_t start(const std::string& exe, const std::vector<std::string>& args, const std::string& err_path) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    std::string program = exe;
    argv.push_back(program.data());
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct Outcome {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string err;  // what it wrote to standard error
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(err);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
};

inline int finish(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

inline std::string read_text(const std::string& path) {
    const auto bytes = testing_support::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs to the end; the captured standard error goes in `scratch`.
inline Outcome run(const std::string& exe, const std::vector<std::string>& args, const std::string& scratch) {
    const std::string err_path = scratch + "/stderr.txt";
    Outcome o;
    o.status = finish(start(exe, args, err_path));
    o.err = read_text(err_path);
    unlink(err_path.c_str());
    return o;
}

inline void pause_microseconds(long us) {
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// The pixels of a 24-bit BMP as R, G, B rows top first.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    bool operator==(const Pixels&) const = default;
};

inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

inline Pixels bmp_pixels(const std::vector<uint8_t>& file) {
    Pixels p;
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return p;
    const auto width = static_cast<int32_t>(le32(file, 18)), height = static_cast<int32_t>(le32(file, 22));
    const int rows = height < 0 ? -height : height;
    const size_t stride = (3 * static_cast<size_t>(width) + 3) & ~size_t{3};
    const size_t offset = le32(file, 10);
    if (width <= 0 || file.size() < offset + stride * static_cast<size_t>(rows)) return p;
    p.width = width;
    p.height = rows;
    for (int y = 0; y < rows; ++y) {
        const int stored = height > 0 ? rows - 1 - y : y;  // bottom-up unless the height is negative
        const uint8_t* row = file.data() + offset + stride * static_cast<size_t>(stored);
        for (int x = 0; x < width; ++x) {
            p.rgb.push_back(row[3 * x + 2]);
            p.rgb.push_back(row[3 * x + 1]);
            p.rgb.push_back(row[3 * x]);
        }
    }
    return p;
}

}  // namespace batch_support
