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
// Standard descriptors left for run() to choose: input and output on /dev/null.
constexpr std::array<int, 3> kPlain = {kClosed, kClosed, kClosed};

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

namespace {

// The lines the pipeline itself writes when its memory runs out.
bool is_pipeline_line(const std::string& l) {
    return l.ends_with(": memory allocation failed") || l.rfind("HUEM_ProcessColorVGA: unable to allocate ", 0) == 0;
}

// Checks a run over `frames` into `out` that may have failed some good frames
// with `reason` ("": any reason, and the pipeline's own lines allowed): each
// good frame has either its plain picture or exactly one line with the reason,
// each bad frame its line, and nothing else was printed. Returns the number of
// good frames that failed.
size_t check_run(const Frames& frames, const TempDir& out, const Ran& r, const std::string& reason) {
    std::map<std::string, int> lines_of;  // frame path -> lines naming it
    for (const std::string& l : r.lines()) {
        const std::string lead = "zuvaimg-batch: ";
        const auto colon = l.find(": ", lead.size());
        if (reason.empty() && is_pipeline_line(l)) continue;
        if (l.rfind(lead, 0) != 0 || colon == std::string::npos) {
            ADD_FAILURE() << "stray line: " << l;
            continue;
        }
        ++lines_of[l.substr(lead.size(), colon - lead.size())];
    }
    check_pictures(frames, out);
    size_t failed = 0;
    for (const std::string& f : frames.good) {
        const std::string base = f.substr(f.find_last_of('/') + 1);
        const std::string picture = base.substr(0, base.size() - 4) + ".bmp";
        const bool made = testing_support::file_exists(out.file(picture));
        EXPECT_EQ(lines_of[f], made ? 0 : 1) << f;
        if (!made) {
            ++failed;
            if (reason.empty()) continue;
            EXPECT_NE(r.err.find(f + ": cannot write " + out.file(picture) + ": " + reason + "\n"), std::string::npos)
                << f << "\n"
                << r.err;
        }
    }
    for (const std::string& f : frames.bad) EXPECT_EQ(lines_of[f], 1) << f;
    EXPECT_EQ(r.status, frames.bad.empty() && failed == 0 ? 0 : 1);
    return failed;
}

}  // namespace

// A file size limit at each side of each picture's size: a picture over it
// fails with its line, one under it is the plain picture, no part of one is
// left, and the process is never ended by the signal of the limit.
TEST(Conditions, FileSizeLimit) {
    const Frames frames(6, 0);  // no bad frames: two of each size
    constexpr rlim_t kHalfBmp = 230454, kFullBmp = 921654;
    for (const rlim_t limit : {rlim_t{0}, rlim_t{54}, kHalfBmp - 1, kHalfBmp, kFullBmp - 1, kFullBmp}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        // A sanitizer's runtime may itself not start under the smallest limits.
        if (run({kBatch, {"--version"}, kPlain, {{RLIMIT_FSIZE, limit}}}).status != 0) continue;
        TempDir out;
        const Ran r = run({kBatch, {"-o", out.path(), frames.in.path()}, kPlain, {{RLIMIT_FSIZE, limit}}});
        const size_t failed = check_run(frames, out, r, "File too large");
        EXPECT_EQ(failed, limit < kHalfBmp ? 6u : limit < kFullBmp ? 4u : 0u);

        for (size_t i : {0u, 1u}) {  // a half and a full VGA frame
            const Ran z = run({kZuvaimg,
                               {out.file("z.bmp"), frames.good[i], "0", "0", i == 0 ? "1" : "0", "1"},
                               {},
                               {{RLIMIT_FSIZE, limit}}});
            const bool fits = limit >= (i == 0 ? kHalfBmp : kFullBmp);
            EXPECT_EQ(z.status, fits ? 1 : 0);
            EXPECT_EQ(testing_support::file_exists(out.file("z.bmp")), fits);
            unlink(out.file("z.bmp").c_str());
        }
    }
}

// Standard error a pipe whose reader leaves after a given number of bytes: the
// run still converts every frame and its status still tells of the failures.
TEST(Conditions, ReaderOfStandardErrorLeaves) {
    const Frames frames(60, 2);
    for (const size_t keep : {size_t{0}, size_t{1}, size_t{70}, size_t{1000}}) {
        SCOPED_TRACE(testing::Message() << "reader leaves after " << keep << " bytes");
        TempDir out;
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t pid = launch({kBatch, {"-j", "2", "-o", out.path(), frames.in.path()}, {null, null, p[1]}, {}});
        close(p[1]);
        size_t got = 0;
        char buf[1];
        while (got < keep && read(p[0], buf, 1) == 1) ++got;
        close(p[0]);
        EXPECT_EQ(batch_support::finish(pid), 1);
        close(null);
        EXPECT_EQ(check_pictures(frames, out), frames.good.size());
    }
}

// zuvaimg's output named as a FIFO whose reader takes some of the picture and
// leaves: written as a redirection would be, and its status says nothing
// (zuvaimg-batch refuses a FIFO at a picture's name: tests/batch/confinement_test.cpp).
TEST(Conditions, ReaderOfFifoOutputLeaves) {
    const Frames frames(3, 0);
    for (const size_t keep : {size_t{0}, size_t{1000}, size_t{100000}}) {
        SCOPED_TRACE(testing::Message() << "reader leaves after " << keep << " bytes");
        {
            TempDir out;
            const std::string fifo = out.file("f000.bmp");
            ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
            const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
            int p[2];
            ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
            const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
            const std::vector<std::string> args = {fifo, frames.good[0], "0", "0", "1", "1"};
            const pid_t pid = launch({kZuvaimg, args, {null, null, p[1]}, {}});
            close(p[1]);
            pollfd pf{reader, POLLIN, 0};
            EXPECT_EQ(poll(&pf, 1, 20000), 1);
            std::vector<uint8_t> sink(keep);
            size_t got = 0;
            while (got < keep) {
                pf = {reader, POLLIN, 0};
                if (poll(&pf, 1, 20000) != 1) break;
                const ssize_t n = read(reader, sink.data() + got, keep - got);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            EXPECT_EQ(got, keep);
            close(reader);
            Ran r;
            char buf[4096];
            for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<size_t>(n));
            close(p[0]);
            close(null);
            r.status = batch_support::finish(pid);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
        }
    }
}

// Memory limits from the least a run starts under upwards, on the address
// space and on the data size, at several -j: a frame that cannot get memory
// fails with its line, the others convert, and the run is never aborted. The
// same for zuvaimg, which fails (status 0) and leaves nothing.
TEST(Conditions, MemoryLimits) {
#ifdef ZUVA_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime cannot start under a memory limit";
#else
    if (testing_support::kUnderEmulator) GTEST_SKIP() << "the emulator keeps memory limits to itself";
    const Frames frames(8, 1);
    size_t failed = 0, runs = 0;  // good frames that failed, over all runs
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlim_t least = rlim_t{4} << 20;
        while (least < (rlim_t{512} << 20) && run({kBatch, {"--version"}, kPlain, {{resource, least}}}).status != 0) {
            least += rlim_t{1} << 20;
        }
        for (rlim_t limit = least; limit < least + (rlim_t{36} << 20); limit += rlim_t{3} << 20) {
            for (const char* jobs : {"1", "8", "64"}) {
                SCOPED_TRACE(testing::Message()
                             << "resource " << resource << ", limit " << (limit >> 20) << " MiB, -j " << jobs);
                TempDir out;
                const Ran r =
                    run({kBatch, {"-j", jobs, "-o", out.path(), frames.in.path()}, kPlain, {{resource, limit}}});
                ASSERT_LT(r.status, 128) << r.err;
                if (r.err == "zuvaimg-batch: out of memory\n") {
                    // Not even the plan could be made: nothing was started.
                    EXPECT_EQ(r.status, 1);
                    EXPECT_EQ(out.entries(), std::vector<std::string>{});
                    continue;
                }
                failed += check_run(frames, out, r, "");
                ++runs;
            }
            SCOPED_TRACE(testing::Message() << "zuvaimg, resource " << resource << ", limit " << (limit >> 20));
            TempDir out;
            const Ran z = run(
                {kZuvaimg, {out.file("f000.bmp"), frames.good[0], "0", "0", "1", "1"}, kPlain, {{resource, limit}}});
            ASSERT_LT(z.status, 2) << z.err;
            EXPECT_EQ(out.entries().size(), z.status == 1 ? 1u : 0u);
            if (z.err.find(": memory allocation failed\n") != std::string::npos) {
                // A VGA step went without its table, as zuvaimg always has: a
                // whole picture all the same.
                EXPECT_TRUE(z.status == 0 || read_file(out.file("f000.bmp")).size() == 230454u);
            } else {
                check_pictures(frames, out);
            }
        }
    }
    // The limits did reach into the work, and also left room for some of it.
    EXPECT_GT(failed, 0u);
    EXPECT_LT(failed, runs * frames.good.size());
#endif
}

// Under an address-space limit with room for a few workers, -j 8 starts only
// as many as the room holds, each counted with its thread's stack, and they
// share one heap: every frame converts, where the workers' stacks and heaps
// used to take the room their frames were counted for.
TEST(Conditions, AddressSpaceLimitLowersTheWorkers) {
#ifdef ZUVA_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime cannot start under a memory limit";
#else
    if (testing_support::kUnderEmulator) GTEST_SKIP() << "the emulator keeps memory limits to itself";
    const Frames frames(8, 0);
    rlim_t least = rlim_t{4} << 20;
    while (least < (rlim_t{512} << 20) && run({kBatch, {"--version"}, kPlain, {{RLIMIT_AS, least}}}).status != 0) {
        least += rlim_t{1} << 20;
    }
    for (const rlim_t above : {rlim_t{32} << 20, rlim_t{52} << 20, rlim_t{92} << 20}) {
        SCOPED_TRACE(testing::Message() << "limit " << ((least + above) >> 20) << " MiB");
        TempDir out;
        const Ran r =
            run({kBatch, {"-j", "8", "-o", out.path(), frames.in.path()}, kPlain, {{RLIMIT_AS, least + above}}});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(check_run(frames, out, r, ""), 0u);
    }
#endif
}

// Limits on open files from the least a run starts under: each frame converts
// or has its own line, never one line for the lot.
TEST(Conditions, OpenFileLimit) {
#ifdef ZUVA_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own to check memory";
#endif
    const Frames frames(9, 2);
    size_t started = 0;
    for (rlim_t limit = 0; limit <= 8; ++limit) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        if (run({kBatch, {"--version"}, kPlain, {{RLIMIT_NOFILE, limit}}}).status != 0) continue;  // cannot load
        ++started;
        for (const char* jobs : {"1", "4"}) {
            TempDir out;
            std::vector<std::string> args = {"-j", jobs, "-o", out.path()};
            for (const std::string& f : frames.all()) args.push_back(f);
            check_run(frames, out, run({kBatch, args, kPlain, {{RLIMIT_NOFILE, limit}}}), "");
        }
    }
    EXPECT_GT(started, 0u);

    // Pictures beside their frames in more folders than the limit leaves
    // descriptors for, each folder held open for the run: those that cannot
    // be held are opened for each frame, and every frame converts.
    TempDir many;
    std::vector<std::string> args = {"-j", "2"};
    const auto bytes = seeded_bytes(kHalf, 77);
    for (int i = 0; i < 40; ++i) {
        const std::string folder = many.file("d" + std::to_string(i));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(write_file(folder + "/f.raw", bytes));
        args.push_back(folder + "/f.raw");
    }
    const Ran r = run({kBatch, args, kPlain, {{RLIMIT_NOFILE, 32}}});
    EXPECT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(testing_support::file_exists(many.file("d" + std::to_string(i) + "/f.bmp")));
}

// --help and --version when their text cannot be written (a full device, a
// closed output): a line on standard error and status 2, for both commands.
TEST(Conditions, HelpAndVersionThatCannotBeWritten) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    close(p[0]);  // a reader gone already
    for (const std::string& exe : {kBatch, kZuvaimg}) {
        const std::string name = exe.substr(exe.find_last_of('/') + 1);
        for (const char* option : {"--help", "--version"}) {
            const struct {
                int fd;
                const char* error;
            } outputs[] = {{full, "No space left on device"}, {kClosed, "Bad file descriptor"}, {p[1], "Broken pipe"}};
            for (const auto& o : outputs) {
                SCOPED_TRACE(testing::Message() << name << " " << option << ", output " << o.error);
                TempDir err_dir;
                const int err = open(err_dir.file("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                const Ran r = run({exe, {option}, {kClosed, o.fd, err}, {}}, false);
                close(err);
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(batch_support::read_text(err_dir.file("err")),
                          name + ": cannot write to standard output: " + o.error + "\n");
            }
        }
    }
    close(p[1]);
    close(full);
}

// Smaller things a user meets: an output folder that is a link leading
// nowhere is said once; control characters in a usage error's names are
// escaped as in failure lines.
TEST(Conditions, DanglingOutputFolderAndEscapedUsageErrors) {
    const Frames frames(3, 0);
    TempDir out;
    ASSERT_EQ(symlink(out.file("nowhere/deeper").c_str(), out.file("link").c_str()), 0);
    Ran r = run({kBatch, {"-o", out.file("link"), frames.in.path()}, kPlain, {}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zuvaimg-batch: cannot create " + out.file("link") + ": No such file or directory\n");
    EXPECT_EQ(out.entries(), std::vector<std::string>{"link"});

    const std::string odd = "a\nb\x1b[2Jc\x7f";
    const std::string escaped = "a\\nb\\033[2Jc\\177";
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--as", odd, "f"}, "--as takes vga, vga-half or library, not '" + escaped + "'"},
        {{"--" + odd}, "unknown option '--" + escaped + "'"},
        {{"-j", odd, "f"}, "-j takes a number of frames from 1 to 4096, not '" + escaped + "'"},
        {{frames.good[0], frames.good[0] + "\n"}, ""},  // two names, one output: both names escaped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        r = run({kBatch, c.args, kPlain, {}});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.lines().size(), 2u) << r.err;
        if (!c.line.empty()) {
            EXPECT_EQ(r.lines()[0], "zuvaimg-batch: " + c.line);
        } else {
            EXPECT_NE(r.err.find(frames.good[0] + "\\n"), std::string::npos) << r.err;
        }
    }
}
