// Both commands in the conditions shells, job runners and scripts make: closed
// standard streams, limits on memory, file size and open files, readers that
// go away. Each run must end in lines on standard error (where there is one), a
// truthful status and nothing wrong on disk: every picture is absent or exactly
// the one a plain run makes, and nothing else is left in the folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "batch_support.h"
#include "test_support.h"

using batch_support::kBatch;
using batch_support::kZuvaimg;
using testing_support::read_file;
using testing_support::seeded_bytes;
using testing_support::TempDir;
using testing_support::write_file;

#ifdef __has_feature
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZUVA_SANITIZED 1
#endif
#endif

namespace {

constexpr size_t kVga = 307200, kHalf = 76800, kLibrary = 125952;
constexpr int kClosed = -1;

// How a child is started: what each standard descriptor is (kClosed: closed),
// and the resource limits it runs under.
struct Launch {
    std::string exe;
    std::vector<std::string> args;
    std::array<int, 3> fds = {kClosed, kClosed, kClosed};
    std::vector<std::pair<int, rlim_t>> limits;
};

// Forks and execs; the child only makes async-signal-safe calls before exec.
pid_t launch(const Launch& l) {
    std::vector<std::string> copy = l.args;
    std::string program = l.exe;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The test's own descriptors are all above 2, so none is lost on the way.
    for (int fd = 0; fd < 3; ++fd) {
        if (l.fds[static_cast<size_t>(fd)] == kClosed) {
            close(fd);
        } else if (dup2(l.fds[static_cast<size_t>(fd)], fd) != fd) {
            _exit(126);
        }
    }
    for (const auto& [resource, value] : l.limits) {
        const rlimit r{value, value};
        if (setrlimit(resource, &r) != 0) _exit(126);
    }
    execve(argv[0], argv.data(), environ);
    _exit(127);
}

struct Ran {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string err;
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        size_t at = 0;
        while (at < err.size()) {
            const size_t end = err.find('\n', at);
            out.push_back(err.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? err.size() : end + 1;
        }
        return out;
    }
};

// Runs with standard input and output on /dev/null and standard error on a
// pipe read to its end (a pipe has no file size limit), unless `fds` says otherwise.
Ran run(Launch l, bool capture_err = true) {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    int p[2] = {-1, -1};
    if (capture_err && pipe2(p, O_CLOEXEC) != 0) return {};
    for (int fd = 0; fd < 2; ++fd) {
        if (l.fds[static_cast<size_t>(fd)] == kClosed && capture_err) l.fds[static_cast<size_t>(fd)] = null;
    }
    if (capture_err) l.fds[2] = p[1];
    Ran r;
    const pid_t pid = launch(l);
    if (capture_err) {
        close(p[1]);
        char buf[4096];
        for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<size_t>(n));
        close(p[0]);
    }
    r.status = batch_support::finish(pid);
    close(null);
    return r;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::string frame_name(int i, const char* ext) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "f%03d%s", i, ext);
    return buf;
}

// A folder of frames: good ones of each size and, `bad_per_good` to each good
// one, frames of no known size (a failure line each). `pictures` holds what a
// plain run makes of each good frame.
struct Frames {
    TempDir in;
    std::map<std::string, std::vector<uint8_t>> pictures;  // picture name -> bytes
    std::vector<std::string> good, bad;                    // frame paths
    explicit Frames(int count, int bad_per_good = 1, bool png = false) {
        for (int i = 0; i < count; ++i) {
            const size_t sizes[] = {kHalf, kVga, kLibrary};
            const bool is_bad = i % (bad_per_good + 1) != 0;
            const size_t bytes = is_bad ? 1000 + static_cast<size_t>(i) : sizes[i / (bad_per_good + 1) % 3];
            const std::string path = in.file(frame_name(i, ".raw"));
            EXPECT_TRUE(write_file(path, seeded_bytes(bytes, 300 + static_cast<uint32_t>(i))));
            (is_bad ? bad : good).push_back(path);
        }
        TempDir ref;
        std::vector<std::string> args = {"-o", ref.path()};
        if (png) args.push_back("--png");
        args.push_back(in.path());
        const TempDir scratch;
        EXPECT_EQ(batch_support::run(kBatch, args, scratch.path()).status, bad.empty() ? 0 : 1);
        for (const std::string& n : ref.entries()) pictures[n] = read_file(ref.file(n));
        EXPECT_EQ(pictures.size(), good.size());
    }
    std::vector<std::string> all() const {
        std::vector<std::string> v = good;
        v.insert(v.end(), bad.begin(), bad.end());
        return sorted(v);
    }
};

// Every entry of `out` is a picture of `frames` with exactly its plain bytes;
// returns how many there are.
size_t check_pictures(const Frames& frames, const TempDir& out) {
    size_t found = 0;
    for (const std::string& n : sorted(out.entries())) {
        const auto it = frames.pictures.find(n);
        if (it == frames.pictures.end()) {
            ADD_FAILURE() << "unexpected " << n;
            continue;
        }
        EXPECT_TRUE(read_file(out.file(n)) == it->second) << n << " differs from a plain run's picture";
        ++found;
    }
    return found;
}

}  // namespace

// Every combination of closed standard descriptors, for both commands: the
// pictures are exactly those of a plain run (no failure line ever lands in one),
// and the statuses are the plain ones.
TEST(Conditions, ClosedStandardStreams) {
    const Frames frames(400, 9);  // failure lines all the time, so one would meet a picture being written
    const std::vector<uint8_t> zuvaimg_picture = frames.pictures.at("f000.bmp");
    for (int closed = 1; closed < 8; ++closed) {
        SCOPED_TRACE(testing::Message() << "closed mask " << closed);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        std::array<int, 3> fds{};
        for (int fd = 0; fd < 3; ++fd) fds[static_cast<size_t>(fd)] = (closed >> fd & 1) != 0 ? kClosed : null;
        for (const char* jobs : {"8", "1"}) {
            if (closed != 7 && jobs[0] == '1') continue;  // one worker alone: with all three closed
            TempDir out;
            const Ran r = run({kBatch, {"-j", jobs, "-o", out.path(), frames.in.path()}, fds, {}}, false);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(check_pictures(frames, out), frames.good.size());
        }
        TempDir out;
        const Ran z = run({kZuvaimg, {out.file("f000.bmp"), frames.good[0], "0", "0", "1", "1"}, fds, {}}, false);
        EXPECT_EQ(z.status, 1);
        EXPECT_EQ(out.entries(), std::vector<std::string>{"f000.bmp"});
        EXPECT_TRUE(read_file(out.file("f000.bmp")) == zuvaimg_picture);
        close(null);
    }
}
