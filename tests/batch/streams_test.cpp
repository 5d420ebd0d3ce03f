// zuvaimg-batch in pipes and resumed runs: a frame from standard input and its
// picture to standard output (never a terminal, one frame only), and
// --skip-existing passing over the pictures an earlier run left.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch_support.h"
#include "test_support.h"

using batch_support::kBatch;
using batch_support::kZuvaimg;
using batch_support::run;
using testing_support::read_file;
using testing_support::seeded_bytes;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

constexpr size_t kVga = 307200, kHalf = 76800, kLibrary = 125952;

// A PNG without its tIME chunk, and that chunk's data (empty when it has none).
std::vector<uint8_t> without_time_chunk(const std::vector<uint8_t>& png, std::vector<uint8_t>& time) {
    std::vector<uint8_t> out(png.begin(), png.begin() + std::min<long>(8, static_cast<long>(png.size())));
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length =
            size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
        const auto chunk = png.begin() + static_cast<long>(at);
        const auto end = chunk + static_cast<long>(std::min(12 + length, png.size() - at));
        if (std::string(chunk + 4, chunk + 8) == "tIME") {
            time.assign(chunk + 8, end - 4);
        } else {
            out.insert(out.end(), chunk, end);
        }
        at += 12 + length;
    }
    return out;
}

// Runs the program with standard input (-1: closed) and output on the given descriptors;
// standard error is captured as by run(). Returns the outcome.
batch_support::Outcome run_on(const std::vector<std::string>& args, int in, int out, const TempDir& scratch) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    std::string program = kBatch;
    argv.push_back(program.data());
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string err_path = scratch.file("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in < 0) {
        posix_spawn_file_actions_addclose(&actions, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, kBatch.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    batch_support::Outcome o;
    o.status = batch_support::finish(pid);
    o.err = batch_support::read_text(err_path);
    return o;
}

// Runs with standard input from `in_path` and standard output to `out_path`.
batch_support::Outcome run_files(const std::vector<std::string>& args, const std::string& in_path,
                                 const std::string& out_path, const TempDir& scratch) {
    const int in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    auto o = run_on(args, in, out, scratch);
    close(in);
    close(out);
    return o;
}

}  // namespace

// The pipe of the README: cat f.raw | zuvaimg-batch --png --stdout - > f.png,
// which gives the very bytes of the picture written to a file, but for the
// frame's time: a named frame's PNG carries it (tIME), a pipe has none.
TEST(BatchStreams, PipeInPictureOut) {
    TempDir dir, scratch;
    struct Case {
        const char* stem;
        size_t bytes;
        const char* options;
    };
    const Case cases[] = {
        {"v", kVga, "--png"},
        {"h", kHalf, "--png"},
        {"l", kLibrary, "--png --half"},
        {"b", kVga, ""},
        {"o", kHalf + 100, "--as vga-half"},  // a stream's size tells the job unless --as does
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        const std::string frame = dir.file(std::string(c.stem) + ".raw");
        const std::string ext = std::string(c.options).find("--png") != std::string::npos ? ".png" : ".bmp";
        ASSERT_TRUE(write_file(frame, seeded_bytes(c.bytes, 40)));
        const timespec times[2] = {{951868798, 0}, {951868798, 0}};  // 2000-02-29 23:59:58 UTC
        ASSERT_EQ(utimensat(AT_FDCWD, frame.c_str(), times, 0), 0);
        const std::string piped = scratch.file(std::string(c.stem) + "_piped" + ext);
        const std::string command = "cat '" + frame + "' | '" + kBatch + "' " + c.options + " --stdout - > '" + piped +
                                    "' 2> '" + scratch.file("err.txt") + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);  // NOLINT(concurrency-mt-unsafe): one thread
        EXPECT_EQ(batch_support::read_text(scratch.file("err.txt")), "");
        const std::string named = dir.file(std::string(c.stem) + ext);
        std::vector<std::string> args;
        for (std::string o = c.options; !o.empty();) {
            const auto space = o.find(' ');
            args.push_back(o.substr(0, space));
            o = space == std::string::npos ? "" : o.substr(space + 1);
        }
        args.push_back(frame);
        ASSERT_EQ(run(kBatch, args, scratch.path()).status, 0);
        const auto picture = read_file(named);
        EXPECT_GT(picture.size(), 1000u);
        if (ext == ".png") {
            std::vector<uint8_t> named_time, piped_time;
            EXPECT_EQ(without_time_chunk(read_file(piped), piped_time), without_time_chunk(picture, named_time));
            EXPECT_EQ(named_time, (std::vector<uint8_t>{0x07, 0xD0, 2, 29, 23, 59, 58}));
            EXPECT_TRUE(piped_time.empty());
        } else {
            EXPECT_EQ(read_file(piped), picture);
        }
    }
    // Standard input may be a file too, and a named frame may go to standard output.
    const std::string out = scratch.file("stdout.bmp");
    EXPECT_EQ(run_files({"--stdout", "-"}, dir.file("b.raw"), out, scratch).status, 0);
    EXPECT_EQ(read_file(out), read_file(dir.file("b.bmp")));
    EXPECT_EQ(run_files({"--stdout", dir.file("b.raw")}, "/dev/null", out, scratch).status, 0);
    EXPECT_EQ(read_file(out), read_file(dir.file("b.bmp")));
    // zuvaimg makes the same bytes.
    const std::string ref = scratch.file("ref.bmp");
    EXPECT_EQ(run(kZuvaimg, {ref, dir.file("b.raw"), "0", "0", "0", "1"}, scratch.path()).status, 1);
    EXPECT_EQ(read_file(ref), read_file(out));
}

TEST(BatchStreams, FailuresAndRefusals) {
    TempDir dir, scratch;
    ASSERT_TRUE(write_file(dir.file("odd.raw"), seeded_bytes(1234, 41)));
    ASSERT_TRUE(write_file(dir.file("a.raw"), seeded_bytes(kHalf, 42)));
    const std::string out = scratch.file("out.bmp");
    // A frame that fails: its line names '-', and nothing reaches standard output.
    auto o = run_files({"--stdout", "-"}, dir.file("odd.raw"), out, scratch);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "zuvaimg-batch: -: unknown frame size 1234 bytes (use --as)\n");
    EXPECT_TRUE(read_file(out).empty());
    // More than one frame, or '-' without a place for its picture: usage errors.
    o = run_files({"--stdout", dir.path()}, "/dev/null", out, scratch);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err.rfind("zuvaimg-batch: --stdout takes exactly one frame, not 2\n", 0), 0u) << o.err;
    o = run_files({"-o", dir.file("pics"), "-"}, dir.file("a.raw"), out, scratch);
    EXPECT_EQ(o.status, 2);
    EXPECT_FALSE(testing_support::file_exists(dir.file("pics")));

    // A terminal is neither a frame nor a place for a picture.
    int master = -1, tty = -1;
    ASSERT_EQ(openpty(&master, &tty, nullptr, nullptr, nullptr), 0);
    const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int file_out = open(out.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    o = run_on({"--stdout", dir.file("a.raw")}, null_in, tty, scratch);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err.rfind("zuvaimg-batch: --stdout: standard output is a terminal", 0), 0u) << o.err;
    o = run_on({"--stdout", "-"}, tty, file_out, scratch);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err.rfind("zuvaimg-batch: standard input is a terminal, not a frame\n", 0), 0u) << o.err;
    // A closed standard input is said to be closed.
    o = run_on({"--stdout", "-"}, -1, file_out, scratch);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "zuvaimg-batch: -: cannot read: standard input is closed\n");
    for (const int fd : {master, tty, null_in, file_out}) close(fd);
    EXPECT_TRUE(read_file(out).empty());

    // Standard output opened on the frame itself (1<> frame), the frame named or
    // given as standard input: a usage error, and the frame stays whole.
    const auto frame = read_file(dir.file("a.raw"));
    for (const bool as_stdin : {false, true}) {
        SCOPED_TRACE(as_stdin);
        const int rw = open(dir.file("a.raw").c_str(), O_RDWR | O_CLOEXEC);
        const int in =
            as_stdin ? open(dir.file("a.raw").c_str(), O_RDONLY | O_CLOEXEC) : open("/dev/null", O_RDONLY | O_CLOEXEC);
        o = run_on({"--stdout", as_stdin ? "-" : dir.file("a.raw")}, in, rw, scratch);
        close(rw);
        close(in);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err.rfind("zuvaimg-batch: --stdout: standard output is the frame ", 0), 0u) << o.err;
        EXPECT_EQ(read_file(dir.file("a.raw")), frame);
    }
}

// A run resumed with --skip-existing converts only what is missing, leaves what
// is there untouched, and succeeds.
TEST(BatchStreams, SkipExistingResumesARun) {
    TempDir dir, scratch;
    for (const char* stem : {"a", "b", "c"}) {
        ASSERT_TRUE(write_file(dir.file(std::string(stem) + ".raw"), seeded_bytes(kHalf, 43)));
    }
    ASSERT_EQ(run(kBatch, {"-o", dir.file("out"), dir.file("a.raw")}, scratch.path()).status, 0);
    const auto a = read_file(dir.file("out/a.bmp"));
    const std::vector<uint8_t> other = {7, 7};  // whatever has the name is taken as done
    ASSERT_TRUE(write_file(dir.file("out/b.bmp"), other));

    const auto refused = run(kBatch, {"-o", dir.file("out"), dir.path()}, scratch.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.lines().size(), 2u) << refused.err;

    const auto resumed = run(kBatch, {"-n", "-o", dir.file("out"), dir.path()}, scratch.path());
    EXPECT_EQ(resumed.status, 0);
    EXPECT_EQ(resumed.err, "");
    EXPECT_EQ(read_file(dir.file("out/a.bmp")), a);
    EXPECT_EQ(read_file(dir.file("out/b.bmp")), other);
    EXPECT_EQ(read_file(dir.file("out/c.bmp")), a);  // the same frame bytes as a.raw
    EXPECT_EQ(run(kBatch, {"--skip-existing", "-o", dir.file("out"), dir.path()}, scratch.path()).status, 0);
}
