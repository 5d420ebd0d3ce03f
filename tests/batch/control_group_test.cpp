// zuvaimg-batch under a control group's memory limit, version 1 or 2, wherever
// the test can make a group of its own (as root, with the memory controller):
// the run lowers -j to what the limit holds and converts every frame, never
// killed by the kernel for want of memory. And the count of workers a room holds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "batch/worker_memory.h"
#include "batch_support.h"
#include "test_support.h"

#ifdef __has_feature
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZUVA_SANITIZED 1
#endif
#endif

namespace {

using testing_support::TempDir;

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool write_text(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// This process's group in the hierarchy whose /proc/self/cgroup line has
// these controllers ("" for version 2), or "".
std::string own_group(const std::string& controllers) {
    std::istringstream lines(read_text("/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string listed = line.substr(first + 1, second - first - 1);
        bool named = listed == controllers;
        for (size_t at = 0; !named && !controllers.empty() && at <= listed.size();) {
            const size_t comma = std::min(listed.find(',', at), listed.size());
            named = listed.substr(at, comma - at) == controllers;
            at = comma + 1;
        }
        if (named) return line.substr(second + 1);
    }
    return {};
}

// A control group of the test's own, with a memory limit, removed on exit.
class Group {
public:
    // Version 1 or 2; `why_not` says what was missing when none could be made.
    Group(int version, uint64_t limit) {
        const std::string own = own_group(version == 1 ? "memory" : "");
        std::vector<std::string> mounts = version == 1
                                              ? std::vector<std::string>{"/sys/fs/cgroup/memory"}
                                              : std::vector<std::string>{"/sys/fs/cgroup", "/sys/fs/cgroup/unified"};
        const char* limit_file = version == 1 ? "memory.limit_in_bytes" : "memory.max";
        if (own.empty()) {
            why_not_ = "no version " + std::to_string(version) + " hierarchy holds this process";
            return;
        }
        for (const std::string& mount : mounts) {
            const std::string parent = mount + (own == "/" ? "" : own);
            struct stat st {};
            if (stat((parent + "/cgroup.procs").c_str(), &st) != 0) continue;
            if (version == 2 && read_text(parent + "/cgroup.controllers").find("memory") == std::string::npos) continue;
            const std::string path = parent + "/zuvaimg-test-" + std::to_string(getpid());
            if (mkdir(path.c_str(), 0755) != 0) {
                why_not_ = "cannot make a group in " + parent + ": " + std::strerror(errno);
                return;
            }
            path_ = path;
            // Version 2 gives a child the controller only when the parent hands it down.
            if (stat((path + "/" + limit_file).c_str(), &st) != 0) {
                write_text(parent + "/cgroup.subtree_control", "+memory");
            }
            if (!write_text(path + "/" + limit_file, std::to_string(limit))) {
                why_not_ = "cannot set " + path + "/" + limit_file;
                return;
            }
            made_ = true;
            return;
        }
        why_not_ = "no version " + std::to_string(version) + " memory controller for this process's group";
    }
    ~Group() {
        if (!path_.empty()) rmdir(path_.c_str());
    }
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    bool made() const { return made_; }
    const std::string& why_not() const { return why_not_; }

    // Runs the program in the group; its exit status or 128 + signal, and
    // what it wrote to standard error.
    batch_support::Outcome run(const std::vector<std::string>& args, const std::string& scratch) const {
        const std::string err_path = scratch + "/stderr.txt";
        const std::string procs = path_ + "/cgroup.procs";
        std::vector<std::string> copy = args;
        std::string program = batch_support::kBatch;
        std::vector<char*> argv{program.data()};
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(procs.c_str(), O_WRONLY);
            if (fd < 0 || write(fd, "0", 1) != 1) _exit(125);
            close(fd);
            const int out = open("/dev/null", O_WRONLY);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
            execv(argv[0], argv.data());
            _exit(126);
        }
        batch_support::Outcome o;
        o.status = batch_support::finish(pid);
        o.err = batch_support::read_text(err_path);
        unlink(err_path.c_str());
        return o;
    }

private:
    std::string path_;
    std::string why_not_;
    bool made_ = false;
};

// A folder for the pictures in the build tree, which lies on a disk more often
// than /tmp does: pictures in a tmpfs are memory the group cannot give back,
// and would count against the limit as the run's own.
class PictureFolder {
public:
    PictureFolder() {
        std::string tmpl = ZUVA_BIN_DIR "/../control-group-test-XXXXXX";
        if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~PictureFolder() {
        if (path_.empty()) return;
        for (const std::string& name : TempDir::entries_of(path_)) unlink((path_ + "/" + name).c_str());
        rmdir(path_.c_str());
    }
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;
    const std::string& path() const { return path_; }
    bool in_memory() const {
        struct statfs fs {};
        return statfs(path_.c_str(), &fs) != 0 || fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
    }

private:
    std::string path_;
};

struct Row {
    const char* job;  // for --as; nullptr: told by the frames' size
    size_t frame_bytes;
    bool png;
    uint64_t limit_mib;
};

}  // namespace

// Sixteen frames at -j 64, for each job and format, under limits from 32 MiB
// up; and VGA to PNG (the costliest worker) under a limit that leaves room for
// two workers, where a -j left as asked would be killed many times over.
TEST(ControlGroup, EveryFrameConvertsUnderAMemoryLimit) {
    // The emulator's own memory counts against the group and is not what the cap is for.
    if (testing_support::kUnderEmulator) GTEST_SKIP() << "the emulator's memory is charged to the group too";
#ifdef ZUVA_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime needs far more memory than the limits leave";
#else
    const std::vector<Row> rows = {
        {nullptr, 307200, true, 24},  // room for two workers
        {nullptr, 307200, false, 32}, {nullptr, 307200, true, 32},   {"vga", 307200, true, 48},
        {nullptr, 76800, false, 32},  {"vga-half", 76800, true, 32}, {nullptr, 125952, false, 32},
        {nullptr, 125952, true, 32},  {"library", 125952, true, 40},
    };
    int tried = 0;
    for (const int version : {1, 2}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "version " << version << ", " << row.frame_bytes << "-byte frames"
                                            << (row.job != nullptr ? " as " : "") << (row.job != nullptr ? row.job : "")
                                            << (row.png ? ", png" : ", bmp") << ", limit " << row.limit_mib << " MiB");
            const Group group(version, row.limit_mib << 20);
            if (!group.made()) {
                std::printf("version %d: %s; skipped\n", version, group.why_not().c_str());
                break;
            }
            ++tried;
            TempDir in, scratch;
            const PictureFolder out;
            if (out.in_memory()) {
                GTEST_SKIP() << out.path() << " is in memory: its pictures would count against the limit";
            }
            for (uint32_t i = 0; i < 16; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "f%02u.raw", static_cast<unsigned>(i));
                ASSERT_TRUE(
                    testing_support::write_file(in.file(name), testing_support::seeded_bytes(row.frame_bytes, i + 1)));
            }
            std::vector<std::string> args = {"-q", "-j", "64", "-o", out.path(), in.path()};
            if (row.png) args.insert(args.begin(), "--png");
            if (row.job != nullptr) args.insert(args.begin(), {"--as", row.job});
            const batch_support::Outcome r = group.run(args, scratch.path());
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(TempDir::entries_of(out.path()).size(), 16u);
        }
    }
    if (tried == 0) GTEST_SKIP() << "no control group with a memory limit could be made here";
#endif
}

// The baseline comes off the room first; a room that holds no worker still
// runs one; no known limit runs as many as asked, up to 4096; a frame of a
// size no job has counts as the costliest job.
TEST(ControlGroup, WorkersTheRoomHolds) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    const uint64_t base = batch::kProcessBaselineBytes;
    EXPECT_EQ(batch::workers_room_allows(0, 5 * kMiB), 1);
    EXPECT_EQ(batch::workers_room_allows(base + 5 * kMiB - 1, 5 * kMiB), 1);
    EXPECT_EQ(batch::workers_room_allows(base + 10 * kMiB, 5 * kMiB), 2);
    EXPECT_EQ(batch::workers_room_allows(base + 10 * kMiB - 1, 5 * kMiB), 1);
    EXPECT_EQ(batch::workers_room_allows(UINT64_MAX, 5 * kMiB), 4096);
    EXPECT_GT(batch::worker_peak_bytes(batch::Job::vga, true), batch::worker_peak_bytes(batch::Job::vga, false));
    EXPECT_EQ(batch::worker_peak_bytes(batch::Job::detect, true), batch::worker_peak_bytes(batch::Job::vga, true));

    using batch::Job;
    const std::vector<std::pair<std::vector<int64_t>, Job>> sizes = {
        {{76800, 76800}, Job::vga_half}, {{76800, 125952}, Job::library}, {{125952, 307200, 76800}, Job::vga},
        {{125952, 5}, Job::vga},         {{125952, -1}, Job::vga},        {{}, Job::vga_half},
    };
    for (const auto& [frames, job] : sizes) EXPECT_EQ(batch::costliest_job(frames), job) << frames.size();
}
