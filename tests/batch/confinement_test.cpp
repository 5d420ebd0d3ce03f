// zuvaimg-batch writes nowhere but inside the output folders it opened at its
// start: links planted at picture names are replaced or refused, never
// followed; a device or FIFO there is a failure; an output folder, or the one
// above it, swapped for a link mid-run does not move the pictures; another
// user planting links in a shared sticky folder reaches nothing outside; and a
// picture is no more readable than its frame.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "batch_support.h"
#include "test_support.h"

using batch_support::kBatch;
using testing_support::read_file;
using testing_support::seeded_bytes;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

constexpr size_t kHalf = 76800;
const std::vector<uint8_t> kVictim = {'k', 'e', 'e', 'p'};

bool is_bmp(const std::vector<uint8_t>& b) { return b.size() > 54 && b[0] == 'B' && b[1] == 'M'; }

// What is at a name, without following a link: 'f' file, 'l' link, 'p' FIFO,
// 'c' device, '-' nothing.
char kind_at(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return '-';
    if (S_ISLNK(st.st_mode)) return 'l';
    if (S_ISFIFO(st.st_mode)) return 'p';
    if (S_ISCHR(st.st_mode)) return 'c';
    return S_ISREG(st.st_mode) ? 'f' : '?';
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

struct Planted {
    const char* name;
    char made;  // 'l' link to a file outside, 'd' link to a device, 'n' link to nowhere, 'p' FIFO, 'c' device
};

}  // namespace

// A table of what is planted at a picture's name, each run without -f, with
// -f and with -n. Nothing outside the folder changes or appears; a link is
// "exists" without -f and is itself replaced by the picture with -f; a FIFO or
// device is "exists" without -f and "not a regular file" with it.
TEST(BatchConfinement, WhatIsPlantedAtAPictureNameIsNeverFollowed) {
    const Planted cases[] = {
        {"link to a file outside", 'l'},
        {"link to a device", 'd'},
        {"link to nowhere", 'n'},
        {"FIFO", 'p'},
        {"device", 'c'},
    };
    for (const Planted& c : cases) {
        for (const char* mode : {"", "-f", "-n"}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << mode);
            TempDir in, out, outside, scratch;
            ASSERT_TRUE(write_file(in.file("a.raw"), seeded_bytes(kHalf, 3)));
            ASSERT_TRUE(write_file(outside.file("victim"), kVictim));
            const std::string pic = out.file("a.bmp");
            if (c.made == 'l') {
                ASSERT_EQ(symlink(outside.file("victim").c_str(), pic.c_str()), 0);
            } else if (c.made == 'd') {
                ASSERT_EQ(symlink("/dev/null", pic.c_str()), 0);
            } else if (c.made == 'n') {
                ASSERT_EQ(symlink(outside.file("new").c_str(), pic.c_str()), 0);
            } else if (c.made == 'p') {
                ASSERT_EQ(mkfifo(pic.c_str(), 0666), 0);
            } else if (mknod(pic.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                continue;  // no devices can be made here (not root, or not allowed)
            }
            std::vector<std::string> args = {"-o", out.path(), in.file("a.raw")};
            if (*mode != 0) args.insert(args.begin(), mode);
            const auto r = batch_support::run(kBatch, args, scratch.path());
            const std::string line = "zuvaimg-batch: " + in.file("a.raw") + ": ";
            const bool link = c.made == 'l' || c.made == 'd' || c.made == 'n';
            if (std::string(mode) == "-n") {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(kind_at(pic), link ? 'l' : c.made);
            } else if (*mode == 0) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, line + "exists (use --force)\n");
                EXPECT_EQ(kind_at(pic), link ? 'l' : c.made);
            } else if (link) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(kind_at(pic), 'f');
                EXPECT_TRUE(is_bmp(read_file(pic)));
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, line + "cannot write " + pic + ": not a regular file\n");
                EXPECT_EQ(kind_at(pic), c.made);
            }
            EXPECT_EQ(read_file(outside.file("victim")), kVictim);
            EXPECT_EQ(sorted(outside.entries()), std::vector<std::string>{"victim"});
            EXPECT_EQ(out.entries(), std::vector<std::string>{"a.bmp"});
            EXPECT_EQ(kind_at("/dev/null"), 'c');
        }
    }
}

namespace {

constexpr int kFrames = 48;

// Starts a run of kFrames frames into `out`, waits for its first picture, then
// after a seeded pause moves `swapped` away and puts a link to `lure` in its
// place. Returns the run's exit status.
int run_and_swap(const TempDir& in, const std::string& out, const std::string& swapped, const std::string& lure,
                 std::mt19937& random, const std::string& scratch) {
    const pid_t pid = batch_support::start(kBatch, {"-j", "2", "-o", out, in.path()}, scratch + "/err.txt");
    // The first picture, looked for at most 10 s.
    for (int i = 0; i < 10000 && TempDir::entries_of(out).empty(); ++i) batch_support::pause_microseconds(1000);
    batch_support::pause_microseconds(std::uniform_int_distribution<long>(0, 30000)(random));
    EXPECT_EQ(rename(swapped.c_str(), (swapped + ".moved").c_str()), 0);
    EXPECT_EQ(symlink(lure.c_str(), swapped.c_str()), 0);
    return batch_support::finish(pid);
}

}  // namespace

// The output folder, or the folder above it, renamed away and replaced by a
// link mid-run, at seeded moments: every picture lands in the folder the run
// opened (now under its new name), none in the link's target.
TEST(BatchConfinement, OutputFolderSwappedForALinkMidRun) {
    TempDir in;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_TRUE(write_file(in.file("f" + std::to_string(100 + i) + ".raw"),
                               seeded_bytes(kHalf, static_cast<uint32_t>(i + 1))));
    }
    std::mt19937 random(20);
    for (const bool above : {false, true}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << (above ? "folder above" : "output folder") << " round " << round);
            TempDir work, lure, scratch;
            const std::string parent = work.file("p");
            const std::string out = parent + "/out";
            ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
            ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
            ASSERT_EQ(mkdir(lure.file("out").c_str(), 0755), 0);
            const std::string& swapped = above ? parent : out;
            const int status =
                run_and_swap(in, out, swapped, above ? lure.path() : lure.file("out"), random, scratch.path());
            EXPECT_EQ(status, 0) << batch_support::read_text(scratch.file("err.txt"));
            const std::string moved = above ? parent + ".moved/out" : out + ".moved";
            EXPECT_EQ(TempDir::entries_of(moved).size(), static_cast<size_t>(kFrames));
            EXPECT_EQ(TempDir::entries_of(lure.file("out")), std::vector<std::string>{});
        }
    }
}

// Root's `-f` run over a shared sticky folder of frames while another user
// (uid 65534) keeps planting links at the pictures' names, to a root-only file,
// to a device and to nowhere: the root-only file keeps its bytes, nothing
// appears outside, and every name ends as a picture (which the other user
// cannot remove again). The pictures of the 0600 frames are 0600.
TEST(BatchConfinement, AnotherUserPlantsLinksInASharedFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the other user beside it";
    TempDir shared, outside, scratch;
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    ASSERT_EQ(chmod(outside.path().c_str(), 0755), 0);
    const std::string victim = outside.file("root-only");
    ASSERT_TRUE(write_file(victim, kVictim));
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    std::vector<std::string> pictures;
    for (int i = 0; i < kFrames; ++i) {
        const std::string name = "cam" + std::to_string(1000 + i);
        ASSERT_TRUE(write_file(shared.file(name + ".raw"), seeded_bytes(kHalf, static_cast<uint32_t>(i + 7))));
        ASSERT_EQ(chmod(shared.file(name + ".raw").c_str(), 0600), 0);
        pictures.push_back(shared.file(name + ".bmp"));
    }
    const std::string targets[] = {victim, "/dev/null", outside.file("new")};
    int stop[2];
    ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
    const pid_t planter = fork();
    ASSERT_GE(planter, 0);
    if (planter == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
        close(stop[1]);
        fcntl(stop[0], F_SETFL, fcntl(stop[0], F_GETFL) | O_NONBLOCK);
        // Plants until the pipe closes, or for at most about 30 s.
        for (int pass = 0; pass < 30000; ++pass) {
            for (size_t i = 0; i < pictures.size(); ++i) {
                // Most plants fail (a picture or a link is there already): that is the race.
                if (symlink(targets[(i + static_cast<size_t>(pass)) % 3].c_str(), pictures[i].c_str()) != 0) continue;
            }
            char byte = 0;
            if (read(stop[0], &byte, 1) == 0) break;
            batch_support::pause_microseconds(1000);
        }
        _exit(0);
    }
    close(stop[0]);
    for (int round = 0; round < 2; ++round) {
        const auto r = batch_support::run(kBatch, {"-f", "-j", "2", shared.path()}, scratch.path());
        EXPECT_EQ(r.status, 0) << r.err;
    }
    close(stop[1]);
    const int planted = batch_support::finish(planter);
    if (planted == 77) GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(read_file(victim), kVictim);
    EXPECT_EQ(sorted(outside.entries()), std::vector<std::string>{"root-only"});
    EXPECT_EQ(kind_at("/dev/null"), 'c');
    for (const std::string& pic : pictures) {
        SCOPED_TRACE(pic);
        // Once made, a root-owned picture in a sticky folder is out of the other user's reach.
        ASSERT_EQ(kind_at(pic), 'f');
        EXPECT_TRUE(is_bmp(read_file(pic)));
        struct stat st {};
        ASSERT_EQ(stat(pic.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// A picture is no more readable than its frame: 0666 under the umask, then a
// class of users that may not read the frame gets nothing; a replaced picture
// keeps its own bits within the same limit.
TEST(BatchConfinement, PictureIsNoMoreReadableThanItsFrame) {
    struct Case {
        mode_t frame;
        mode_t old;  // a picture there before (-f), or 0
        mode_t want;
    };
    const Case cases[] = {
        {0644, 0, 0644}, {0600, 0, 0600}, {0640, 0, 0640},    {0604, 0, 0604},
        {0400, 0, 0600}, {0444, 0, 0644}, {0600, 0644, 0600}, {0644, 0600, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.frame << " " << c.old);
        TempDir in, out, scratch;
        ASSERT_TRUE(write_file(in.file("a.raw"), seeded_bytes(kHalf, 9)));
        ASSERT_EQ(chmod(in.file("a.raw").c_str(), c.frame), 0);
        if (c.old != 0) {
            ASSERT_TRUE(write_file(out.file("a.bmp"), {1}));
            ASSERT_EQ(chmod(out.file("a.bmp").c_str(), c.old), 0);
        }
        const mode_t mask = umask(022);
        const auto r = batch_support::run(kBatch, {"-f", "-o", out.path(), in.file("a.raw")}, scratch.path());
        umask(mask);
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(stat(out.file("a.bmp").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want);
    }
}
