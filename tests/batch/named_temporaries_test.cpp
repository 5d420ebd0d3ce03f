// Named temporary files, as a file system without unnamed files makes the
// writer use them (a FUSE mirror here): every signal that ends either command
// removes them first, a second Ctrl-C included; only SIGKILL leaves any, and a
// later run into the folder removes those once their writer is gone, never one
// a live writer still owns.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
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

namespace {

constexpr long kFuseMagic = 0x65735546;

// Runs a helper program to its end; its exit status, or -1.
int run_quietly(const std::vector<std::string>& args) {
    const pid_t pid = testing_support::spawn_quietly(args);
    return pid > 0 ? batch_support::finish(pid) : -1;
}

// A FUSE mirror of a scratch folder (bindfs), which makes no unnamed files.
class FuseMirror {
public:
    FuseMirror() {
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "no usable /dev/fuse";
            return;
        }
        if (run_quietly({"bindfs", "--no-allow-other", backing_.path(), view_.path()}) != 0) {
            why_ = "bindfs could not mount a mirror (is bindfs installed, FUSE allowed?)";
            return;
        }
        struct statfs fs {};
        mounted_ = statfs(view_.path().c_str(), &fs) == 0 && fs.f_type == kFuseMagic;
        if (!mounted_) why_ = "the mirror did not appear";
    }
    ~FuseMirror() {
        if (!mounted_) return;
        if (run_quietly({"fusermount3", "-u", "-z", view_.path()}) != 0) umount2(view_.path().c_str(), MNT_DETACH);
    }
    FuseMirror(const FuseMirror&) = delete;
    FuseMirror& operator=(const FuseMirror&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    // A fresh folder in the mirror.
    std::string folder(const std::string& name) const {
        const std::string path = view_.file(name);
        mkdir(path.c_str(), 0755);
        return path;
    }
    // The same folder seen on the backing file system, where the tests watch
    // a run without adding to the mirror's work.
    std::string beneath(const std::string& folder) const {
        return backing_.path() + folder.substr(view_.path().size());
    }

private:
    TempDir backing_, view_;
    bool mounted_ = false;
    std::string why_;
};

bool is_temp(const std::string& name) { return name.rfind(".zuvaimg-", 0) == 0 && name.ends_with(".tmp"); }

std::vector<std::string> temps_in(const std::string& folder) {
    std::vector<std::string> out;
    for (const std::string& n : TempDir::entries_of(folder)) {
        if (is_temp(n)) out.push_back(n);
    }
    return out;
}

bool is_gone(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits, within a bound, until what `seen` looks for is in the folder, or the
// process is gone.
template <typename Seen>
void wait_for(const std::string& folder, pid_t pid, Seen seen) {
    for (int i = 0; i < 20000 && !seen(TempDir::entries_of(folder)) && !is_gone(pid); ++i) {
        batch_support::pause_microseconds(250);
    }
}

// Waits until a temporary file appears in the folder (the run is writing).
void wait_for_temp(const std::string& folder, pid_t pid) {
    wait_for(folder, pid, [](const std::vector<std::string>& names) { return std::ranges::any_of(names, is_temp); });
}

// Stops the process where it is and waits until all its threads have stopped,
// so the folder stays as it is; false when the process is gone instead. A
// signal sent while it is stopped is taken when SIGCONT lets it go on.
bool hold(pid_t pid) {
    kill(pid, SIGSTOP);
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return false;
    }
    return info.si_code == CLD_STOPPED;
}

// Starts a program with no core dump and standard error to /dev/null, with
// the signals the tests send at their default and none blocked, as from a
// terminal: a shell starting the tests as a background job has them ignore
// SIGINT and SIGQUIT, which the commands then rightly leave ignored.
pid_t start(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::string program = exe;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);  // SIGQUIT would leave a core behind
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXFSZ, SIGTERM})
        signal(sig, SIG_DFL);
    sigset_t none_blocked;
    sigemptyset(&none_blocked);
    sigprocmask(SIG_SETMASK, &none_blocked, nullptr);
    execve(argv[0], argv.data(), environ);
    _exit(127);
}

constexpr int kFrames = 16;

struct Frames16 {
    TempDir in;
    std::vector<std::vector<uint8_t>> pictures;  // what a plain run makes of frame i
    std::vector<uint8_t> old = std::vector<uint8_t>(100, 0x6B);
    Frames16() {
        TempDir ref;
        for (int i = 0; i < kFrames; ++i) {
            EXPECT_TRUE(write_file(in.file(name(i, ".raw")), seeded_bytes(320 * 240, 500 + static_cast<uint32_t>(i))));
        }
        EXPECT_EQ(batch_support::run(kBatch, {"-o", ref.path(), in.path()}, ref.path()).status, 0);
        for (int i = 0; i < kFrames; ++i) pictures.push_back(read_file(ref.file(name(i, ".bmp"))));
    }
    static std::string name(int i, const char* ext) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "f%02d%s", i, ext);
        return buf;
    }
    // Some pictures there already, to be replaced.
    void put_old(const std::string& folder) const {
        for (int i = 0; i < kFrames; i += 2) EXPECT_TRUE(write_file(folder + "/" + name(i, ".bmp"), old));
    }
    // Whether the name is that of a picture put_old leaves out: one there is new.
    static bool has_no_old(const std::string& n) {
        for (int i = 1; i < kFrames; i += 2) {
            if (n == name(i, ".bmp")) return true;
        }
        return false;
    }
    // How many pictures in the folder are new, whatever else is there.
    int fresh_in(const std::string& folder) const {
        int fresh = 0;
        for (int i = 0; i < kFrames; ++i) {
            fresh += read_file(folder + "/" + name(i, ".bmp")) == pictures[static_cast<size_t>(i)] ? 1 : 0;
        }
        return fresh;
    }
    // Every entry is a picture, old or exactly new, and no temporary is left;
    // returns how many pictures are new.
    int check(const std::string& folder) const {
        int fresh = 0;
        for (const std::string& n : TempDir::entries_of(folder)) {
            const auto bytes = read_file(folder + "/" + n);
            int i = -1;
            if (n.size() == 7 && n.ends_with(".bmp")) i = std::stoi(n.substr(1, 2));
            if (i >= 0 && i < kFrames && bytes == pictures[static_cast<size_t>(i)]) {
                ++fresh;
            } else if (i >= 0 && i % 2 == 0 && bytes == old) {
                // not replaced yet
            } else {
                ADD_FAILURE() << "left in the folder: " << n << " (" << bytes.size() << " bytes)";
            }
        }
        return fresh;
    }
};

}  // namespace

// Each signal at seeded random moments of runs of both commands: whatever the
// moment, the folder then holds old or complete new pictures and no temporary.
// A second Ctrl-C soon after the first ends zuvaimg-batch at once, also while
// workers are making their temporary files. Whether a seeded moment falls
// while a run of zuvaimg-batch is midway depends on the machine's pace, so a
// run is also held there for the signal: stopped once it has put a new picture
// in place while more frames are left than it has workers, so that neither the
// frames under way nor a first Ctrl-C's orderly stop can finish it.
TEST(NamedTemporaries, EverySignalButSigkillRemovesThem) {
    const FuseMirror mirror;
    if (!mirror.mounted()) GTEST_SKIP() << "no FUSE mirror: " << mirror.why();
    const Frames16 setup;
    struct Case {
        int signal;
        bool twice;
    };
    const Case cases[] = {{SIGHUP, false},  {SIGQUIT, false}, {SIGALRM, false}, {SIGUSR1, false}, {SIGUSR2, false},
                          {SIGPIPE, false}, {SIGXFSZ, false}, {SIGTERM, false}, {SIGINT, false},  {SIGINT, true}};
    constexpr int kJobs = 4;
    std::mt19937 random(12);
    int folder_count = 0;
    for (const Case& c : cases) {
        const bool ignored = c.signal == SIGPIPE || c.signal == SIGXFSZ;  // by both commands, from the start of main
        int ended_midway = 0;
        // What the run's end says, against the folder it left.
        auto judge = [&](int status, int fresh, bool batch) {
            if (ignored && status != 128 + c.signal) {
                // The run is not disturbed.
                EXPECT_EQ(status, batch ? 0 : 1);
            } else if (status == 128 + c.signal || (c.signal == SIGINT && status == 130)) {
                if (batch && fresh > 0 && fresh < kFrames) ++ended_midway;
            } else {
                EXPECT_EQ(status, batch ? 0 : 1) << "neither finished nor ended by the signal";
            }
        };
        for (int round = 0; round < 12; ++round) {
            const bool batch = round % 4 != 3;
            // Mostly while files are being written, from the first temporary
            // file on; every third round from the start, whatever is under way.
            const bool from_start = round % 3 == 0;
            const long delay = std::uniform_int_distribution<long>(0, batch ? 40000 : 3000)(random);
            SCOPED_TRACE(testing::Message() << "signal " << c.signal << (c.twice ? " twice" : "") << ", "
                                            << (batch ? "zuvaimg-batch" : "zuvaimg") << ", " << delay << " us after "
                                            << (from_start ? "the start" : "the first temporary file"));
            const std::string out = mirror.folder("o" + std::to_string(folder_count++));
            setup.put_old(out);
            const pid_t pid = batch ? start(kBatch, {"-f", "-j", std::to_string(kJobs), "-o", out, setup.in.path()})
                                    : start(kZuvaimg, {out + "/f00.bmp", setup.in.file("f00.raw"), "0", "0", "1", "1"});
            ASSERT_GT(pid, 0);
            if (!from_start) wait_for_temp(mirror.beneath(out), pid);
            batch_support::pause_microseconds(delay);
            kill(pid, c.signal);
            if (c.twice) {
                batch_support::pause_microseconds(std::uniform_int_distribution<long>(0, 3000)(random));
                kill(pid, c.signal);
            }
            const int status = batch_support::finish(pid);
            judge(status, setup.check(out), batch);
        }
        // Then runs held midway until one has ended there, so that the case is
        // reached whatever the machine's pace.
        const int seeded_midway = ended_midway;
        for (int held = 0; held < 4 && ended_midway == seeded_midway && !ignored; ++held) {
            SCOPED_TRACE(testing::Message()
                         << "signal " << c.signal << (c.twice ? " twice" : "") << ", zuvaimg-batch held midway");
            const std::string out = mirror.folder("o" + std::to_string(folder_count++));
            setup.put_old(out);
            const pid_t pid = start(kBatch, {"-f", "-j", std::to_string(kJobs), "-o", out, setup.in.path()});
            ASSERT_GT(pid, 0);
            wait_for(mirror.beneath(out), pid, [](const std::vector<std::string>& names) {
                return std::ranges::any_of(names, Frames16::has_no_old);
            });
            if (hold(pid)) {
                const int fresh = setup.fresh_in(out);
                const bool midway = fresh > 0 && fresh < kFrames - kJobs;
                if (midway) kill(pid, c.signal);  // taken as soon as it goes on
                kill(pid, SIGCONT);
                if (midway && c.twice) {
                    batch_support::pause_microseconds(std::uniform_int_distribution<long>(0, 3000)(random));
                    kill(pid, c.signal);
                }
            }
            const int status = batch_support::finish(pid);
            judge(status, setup.check(out), true);
        }
        if (!ignored) {
            EXPECT_GT(ended_midway, 0) << "signal " << c.signal;
        }
    }
}

namespace {

// Dates the file's last write two hours back.
void age(const std::string& path) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const timespec times[2] = {{now.tv_sec - 7200, 0}, {now.tv_sec - 7200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace

// Leftovers of SIGKILL: a later zuvaimg-batch run into the folder removes the
// temporary files whose writer is gone, and leaves alone the one a live
// writer holds (here the test itself), and anything only named like one. A
// temporary file is there only while a developed picture is written, a small
// part of each frame's time, so the run is killed at the first moment from the
// seeded one on at which it is stopped with one there.
TEST(NamedTemporaries, LaterRunRemovesLeftoversOfDeadWritersOnly) {
    const FuseMirror mirror;
    if (!mirror.mounted()) GTEST_SKIP() << "no FUSE mirror: " << mirror.why();
    const Frames16 setup;
    std::mt19937 random(34);
    int left = 0;
    for (int round = 0; round < 12 && left < 3; ++round) {
        const std::string out = mirror.folder("k" + std::to_string(round));
        setup.put_old(out);
        const pid_t pid = start(kBatch, {"-f", "-j", "4", "-o", out, setup.in.path()});
        wait_for_temp(mirror.beneath(out), pid);
        batch_support::pause_microseconds(std::uniform_int_distribution<long>(0, 20000)(random));
        // Each look after the first waits for a new temporary file, of which a
        // run makes one a frame.
        for (int look = 0; look <= kFrames && hold(pid) && temps_in(mirror.beneath(out)).empty(); ++look) {
            kill(pid, SIGCONT);
            wait_for_temp(mirror.beneath(out), pid);
        }
        kill(pid, SIGKILL);
        batch_support::finish(pid);
        const auto leftovers = temps_in(out);
        if (leftovers.empty()) continue;
        ++left;
        // Aged past the hour a leftover must be untouched for.
        for (const std::string& name : leftovers) age(out + "/" + name);
        // One more named like a temporary but held by a live writer, one that is
        // a folder, one a link, and one whose name only looks alike.
        const std::string live = out + "/.zuvaimg-00112233445566ff.tmp";
        const int held = open(live.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(held, 0);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
        age(live);
        ASSERT_EQ(mkdir((out + "/.zuvaimg-aaaaaaaaaaaaaaaa.tmp").c_str(), 0755), 0);
        ASSERT_EQ(symlink(leftovers[0].c_str(), (out + "/.zuvaimg-bbbbbbbbbbbbbbbb.tmp").c_str()), 0);
        ASSERT_TRUE(write_file(out + "/.zuvaimg-short.tmp", {1}));

        const TempDir scratch;
        const auto again = batch_support::run(kBatch, {"-f", "-o", out, setup.in.path()}, scratch.path());
        ASSERT_EQ(again.status, 0) << again.err;
        std::vector<std::string> rest = temps_in(out);
        std::sort(rest.begin(), rest.end());
        EXPECT_EQ(rest, (std::vector<std::string>{".zuvaimg-00112233445566ff.tmp", ".zuvaimg-aaaaaaaaaaaaaaaa.tmp",
                                                  ".zuvaimg-bbbbbbbbbbbbbbbb.tmp", ".zuvaimg-short.tmp"}));
        close(held);
        unlink(live.c_str());
        rmdir((out + "/.zuvaimg-aaaaaaaaaaaaaaaa.tmp").c_str());
        unlink((out + "/.zuvaimg-bbbbbbbbbbbbbbbb.tmp").c_str());
        unlink((out + "/.zuvaimg-short.tmp").c_str());
        EXPECT_EQ(setup.check(out), kFrames);
    }
    EXPECT_GT(left, 0) << "no kill left a temporary file to remove";
}

// Two runs into one folder at once, each with its own frames: each run's
// clearing of leftovers at its start never takes a file the other is writing.
TEST(NamedTemporaries, ConcurrentRunsKeepEachOthersFiles) {
    const FuseMirror mirror;
    if (!mirror.mounted()) GTEST_SKIP() << "no FUSE mirror: " << mirror.why();
    const Frames16 setup;
    TempDir other;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_TRUE(write_file(other.file("g" + Frames16::name(i, ".raw")),
                               read_file(setup.in.file(Frames16::name(i, ".raw")))));
    }
    for (int round = 0; round < 6; ++round) {
        const std::string out = mirror.folder("c" + std::to_string(round));
        const pid_t first = start(kBatch, {"-j", "2", "-o", out, setup.in.path()});
        batch_support::pause_microseconds(2000 * round);
        const pid_t second = start(kBatch, {"-j", "2", "-o", out, other.path()});
        EXPECT_EQ(batch_support::finish(first), 0);
        EXPECT_EQ(batch_support::finish(second), 0);
        EXPECT_EQ(temps_in(out), std::vector<std::string>{});
        EXPECT_EQ(TempDir::entries_of(out).size(), 2u * kFrames);
    }
}

// The same clearing on the file system the tests run on (no FUSE needed), as a
// table: a file named like a temporary goes only when unlocked and untouched
// for over an hour (where locks cannot be seen, a live writer's file is a fresh
// one); a locked one, a fresh one, and names, folders and links only like one stay.
TEST(NamedTemporaries, LeftoversGoOnAnyFileSystem) {
    struct Case {
        const char* name;
        const char* kind;  // "file", "locked", "folder" or "link"
        long age;          // seconds since it was last written
        bool removed;
    };
    const Case cases[] = {
        {".zuvaimg-0123456789abcdef.tmp", "file", 7200, true},
        {".zuvaimg-1123456789abcdef.tmp", "file", 3660, true},
        {".zuvaimg-2123456789abcdef.tmp", "file", 3540, false},  // written in the last hour
        {".zuvaimg-3123456789abcdef.tmp", "file", 0, false},
        {".zuvaimg-fedcba9876543210.tmp", "locked", 7200, false},
        {".zuvaimg-00000000000000g0.tmp", "file", 7200, false},  // not a hexadecimal digit
        {".zuvaimg-0123456789ABCDEF.tmp", "file", 7200, false},  // not one this writer makes
        {".zuvaimg-0123456789abcde.tmp", "file", 7200, false},
        {".zuvaimg-0123456789abcdef.tmpx", "file", 7200, false},
        {".zuvaimg-aaaaaaaaaaaaaaaa.tmp", "folder", 7200, false},
        {".zuvaimg-bbbbbbbbbbbbbbbb.tmp", "link", 7200, false},
    };
    const Frames16 setup;
    TempDir out, elsewhere;
    const std::string target = elsewhere.file("target");
    ASSERT_TRUE(write_file(target, {4, 5, 6}));
    std::vector<int> held;
    for (const Case& c : cases) {
        const std::string path = out.file(c.name);
        const std::string kind = c.kind;
        if (kind == "folder") {
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        } else if (kind == "link") {
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        } else {
            ASSERT_TRUE(write_file(path, {1, 2, 3}));
        }
        if (kind == "locked") {
            const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
            held.push_back(fd);
        }
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const timespec times[2] = {{now.tv_sec - c.age, 0}, {now.tv_sec - c.age, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    const TempDir scratch;
    EXPECT_EQ(batch_support::run(kBatch, {"-o", out.path(), setup.in.file("f00.raw")}, scratch.path()).status, 0);
    for (const Case& c : cases) {
        struct stat st {};
        EXPECT_EQ(lstat(out.file(c.name).c_str(), &st) != 0, c.removed) << c.name;
    }
    EXPECT_EQ(read_file(target), (std::vector<uint8_t>{4, 5, 6}));
    for (const int fd : held) close(fd);
}
