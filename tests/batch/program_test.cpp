// zuvaimg-batch as a user runs it: a mixed folder, the job told by size or
// forced with --as, --force, clashing outputs, exit statuses, the same BMP
// bytes as zuvaimg, PNG pixels equal to the BMP's, and the terminal display.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/failure_lines.h"
#include "batch_support.h"
#include "test_support.h"
#include "zuvaimg/zuvaimg.h"

using batch_support::kBatch;
using batch_support::kZuvaimg;
using batch_support::run;
using testing_support::read_file;
using testing_support::seeded_bytes;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// The sizes by which the program tells the job when --as is not given. A VGA frame is 640 wide, so
// its 307200 bytes make 480 rows of one byte a pixel; the half size, 320 wide, has a quarter of
// that, 76800. The VGA size is also the largest of the three, which is why the "over 307200 bytes"
// message below names it.
constexpr size_t kVga = 307200, kHalf = 76800, kLibrary = 125952;

// Takes a copy, so the caller's vector keeps its order. Failure lines and folder listings come in
// no fixed order, so the tests sort both before comparing them.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Runs zuvaimg on the same frame to get the bytes zuvaimg-batch must match. `f` holds the four
// fields after the file names. As the callers pair them with batch options, the first is the
// library frame's byte count (0 for VGA), the second the white balance, the third 1 for half size,
// and the fourth 1 for a VGA frame. A failed run is reported with EXPECT, since ASSERT cannot be
// used in a function that returns a value.
std::vector<uint8_t> zuvaimg_output(const TempDir& scratch, const std::string& in, const std::vector<std::string>& f) {
    const std::string out = scratch.file("zuvaimg-reference.bmp");
    std::vector<std::string> args = {out, in};
    args.insert(args.end(), f.begin(), f.end());
    EXPECT_EQ(run(kZuvaimg, args, scratch.path()).status, 1);  // zuvaimg's success
    auto bytes = read_file(out);
    // Removed so that a later call whose run fails cannot pick up this picture, and so that it
    // does not show in a listing of the scratch folder.
    unlink(out.c_str());
    return bytes;
}

}  // namespace

TEST(BatchProgram, MixedFolder) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("a.raw"), seeded_bytes(kVga, 1)));
    ASSERT_TRUE(write_file(dir.file("b.raw"), seeded_bytes(kHalf, 2)));
    ASSERT_TRUE(write_file(dir.file("c.lib"), seeded_bytes(kLibrary, 3)));
    ASSERT_TRUE(write_file(dir.file("d.dat"), seeded_bytes(1234, 4)));
    ASSERT_EQ(symlink("gone.raw", dir.file("e.raw").c_str()), 0);  // unreadable, even for root
    ASSERT_TRUE(write_file(dir.file("old.bmp"), {1, 2, 3}));       // pictures are passed over
    ASSERT_TRUE(write_file(dir.file(".hidden"), seeded_bytes(kVga, 5)));
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(dir.file("sub/deep.raw"), seeded_bytes(kVga, 6)));
    // A scan that opened this FIFO for reading in the ordinary way would wait for a writer that
    // never comes, so the run must pass it over to finish at all.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);

    // A folder apart from `dir`, whose listing is compared whole below.
    TempDir scratch;
    const auto o = run(kBatch, {dir.path()}, scratch.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(sorted(o.lines()),
              (std::vector<std::string>{
                  "zuvaimg-batch: " + dir.file("d.dat") + ": unknown frame size 1234 bytes (use --as)",
                  "zuvaimg-batch: " + dir.file("e.raw") + ": cannot read: No such file or directory",
              }));
    // The listing covers this level alone, and it shows that neither the failed frames nor the
    // entries passed over left a picture here.
    EXPECT_EQ(sorted(dir.entries()), (std::vector<std::string>{".hidden", "a.bmp", "a.raw", "b.bmp", "b.raw", "c.bmp",
                                                               "c.lib", "d.dat", "e.raw", "old.bmp", "pipe", "sub"}));
    EXPECT_EQ(read_file(dir.file("a.bmp")), zuvaimg_output(scratch, dir.file("a.raw"), {"0", "0", "0", "1"}));
    EXPECT_EQ(read_file(dir.file("b.bmp")), zuvaimg_output(scratch, dir.file("b.raw"), {"0", "0", "1", "1"}));
    EXPECT_EQ(read_file(dir.file("c.bmp")), zuvaimg_output(scratch, dir.file("c.lib"), {"125952", "1", "0", "0"}));
    EXPECT_EQ(read_file(dir.file("old.bmp")), (std::vector<uint8_t>{1, 2, 3}));
}

namespace {

// Runs zuvaimg-batch with `args` while a FIFO at `fifo` delivers `bytes` and
// then ends. The FIFO is held open for writing before the program starts, so
// the program never finds it without a writer.
batch_support::Outcome run_fed(const std::string& fifo, const std::vector<uint8_t>& bytes,
                               const std::vector<std::string>& args, const std::string& scratch) {
    batch_support::Outcome o;
    // Opening a FIFO for both reading and writing does not wait for the other side on Linux. It
    // also makes this process a reader, so a program that exits early causes no SIGPIPE here; the
    // pipe just fills up. O_CLOEXEC keeps the descriptor out of the program, which would otherwise
    // hold a write end of its own input and never see it end.
    const int fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return o;
    const std::string err_path = scratch + "/stderr.txt";
    const pid_t pid = batch_support::start(kBatch, args, err_path);
    size_t done = 0;
    while (pid > 0 && done < bytes.size()) {
        // A program that stops reading fails the test rather than hanging it.
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 60000) != 1) break;
        // At most 4096 bytes, the amount a pipe on Linux has room for once poll reports it
        // writable, so the write does not block after the timed wait. A whole VGA frame takes 75
        // writes (75 * 4096 = 307200); one byte short, the last write is 4095.
        const ssize_t n = write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 4096));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Closing the last write end is what ends the stream, so it must come before finish(), or the
    // program would wait for more bytes while the test waits for the program. The frames fed here
    // exceed a pipe's usual 64 KiB, so the loop cannot complete before the program has opened the
    // FIFO and begun reading.
    close(fd);
    o.status = batch_support::finish(pid);
    o.err = batch_support::read_text(err_path);
    return o;
}

}  // namespace

// Frames that are not files: a stream's size is what it gives, and one that
// gives more than any frame is not measured to its end; with --as it is a frame.
TEST(BatchProgram, StreamsAsFrames) {
    TempDir dir, scratch;
    ASSERT_EQ(mkfifo(dir.file("quiet").c_str(), 0644), 0);  // no writer: it gives nothing
    // Operands named on the command line are tried even when they are not regular files, unlike
    // the FIFO in the folder of MixedFolder. The quiet FIFO must be reported as 0 bytes rather
    // than waited on, and /dev/zero, which never ends, must be given up once it has passed the
    // largest frame size.
    const auto o = run(kBatch, {"-o", dir.path(), "/dev/zero", dir.file("quiet")}, scratch.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(sorted(o.lines()), sorted({
                                     "zuvaimg-batch: " + dir.file("quiet") + ": unknown frame size 0 bytes (use --as)",
                                     "zuvaimg-batch: /dev/zero: unknown frame size over 307200 bytes (use --as)",
                                 }));
    // With --as the size is not in question, so one frame's worth is taken from the endless
    // stream. The picture is named after the last part of the operand, zero.bmp.
    EXPECT_EQ(run(kBatch, {"--as", "vga", "-o", dir.path(), "/dev/zero"}, scratch.path()).status, 0);
    EXPECT_EQ(batch_support::bmp_pixels(read_file(dir.file("zero.bmp"))).width, 640);

    // A stream that ends after exactly one frame, or one byte short of it.
    const std::vector<uint8_t> frame = seeded_bytes(kVga, 40);
    ASSERT_TRUE(write_file(scratch.file("frame.raw"), frame));
    // The reference comes from a regular file with the same bytes, so a match shows that reading
    // from a stream loses and reorders nothing.
    const std::vector<uint8_t> want = zuvaimg_output(scratch, scratch.file("frame.raw"), {"0", "0", "0", "1"});
    struct Case {
        const char* name;
        size_t bytes;
        std::vector<std::string> options;
        std::string line;  // the failure line after the name, or "" when it converts
    };
    // The size limits from both sides. Without --as, the stream must be found to end after byte
    // 307200 to be told from one that is too long; one byte less gives 307199, which matches no
    // size, and the words of the failure depend on whether the job was forced.
    const Case cases[] = {
        {"one frame", kVga, {}, ""},
        {"one frame as vga", kVga, {"--as", "vga"}, ""},
        {"one byte short as vga", kVga - 1, {"--as", "vga"}, ": too short: 307199 bytes, a vga frame has 307200"},
        {"one byte short", kVga - 1, {}, ": unknown frame size 307199 bytes (use --as)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new output folder for each case, so the feed.bmp of one case neither blocks the next
        // nor hides a picture that a failing case should not have left.
        TempDir out;
        const std::string fifo = dir.file("feed");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", out.path(), fifo});
        const auto o =
            run_fed(fifo, {frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(c.bytes)}, args, scratch.path());
        unlink(fifo.c_str());
        if (c.line.empty()) {
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.err, "");
            EXPECT_EQ(read_file(out.file("feed.bmp")), want);
        } else {
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.lines(), std::vector<std::string>{"zuvaimg-batch: " + fifo + c.line});
            EXPECT_TRUE(out.entries().empty());
        }
    }
}

// A name with control characters is shown with escapes: it cannot split its
// failure line or reach the terminal as a command.
TEST(BatchProgram, NamesAreShownOnOneLine) {
    TempDir dir, scratch;
    // The name holds a newline, the sequence that clears a terminal, a tab and DEL. Ten bytes
    // match no frame size, which forces a failure line that must show the name.
    ASSERT_TRUE(write_file(dir.file("odd\nname\033[2J\t\177.dat"), seeded_bytes(10, 1)));
    TempDir c1;
    // U+009B as UTF-8 (C2 9B), then the raw byte 9B. The literal is split because a hex escape
    // swallows every hex digit that follows, and the 2 of "2J" would become part of it.
    ASSERT_TRUE(write_file(c1.file("c1\xc2\x9b"
                                   "2J\x9b.dat"),
                           seeded_bytes(10, 1)));
    const auto o1 = run(kBatch, {c1.path()}, scratch.path());
    // Escapes are octal with three digits: C2 is 302 and 9B is 233. The fixed length keeps the
    // plain 2 that follows readable as a character of its own in \2332J.
    EXPECT_EQ(o1.lines(), std::vector<std::string>{"zuvaimg-batch: " + c1.file("c1\\302\\2332J\\233.dat") +
                                                   ": unknown frame size 10 bytes (use --as)"});
    const auto o = run(kBatch, {dir.path()}, scratch.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.lines(), std::vector<std::string>{"zuvaimg-batch: " + dir.file("odd\\nname\\033[2J\\t\\177.dat") +
                                                  ": unknown frame size 10 bytes (use --as)"});
    // C1 controls as UTF-8 and bytes that begin no valid UTF-8 are escaped too;
    // other characters, however long their sequence, stand as they are.
    const std::pair<std::string, std::string> names[] = {
        {"a\xc2\x9b"
         "2J",
         "a\\302\\2332J"},  // U+009B, the CSI of some terminals
        {"a\xc2\x80\xc2\x9f", "a\\302\\200\\302\\237"},
        {"a\x9b"
         "2J",
         "a\\2332J"},                                // the raw byte
        {"a\xc2\xa0\xc3\xa9", "a\xc2\xa0\xc3\xa9"},  // U+00A0, U+00E9
        {"a\xe2\x82\xac\xf0\x9f\x93\xb7", "a\xe2\x82\xac\xf0\x9f\x93\xb7"},
        {"a\xc0\xaf", "a\\300\\257"},           // an overlong '/'
        {"a\xed\xa0\x80", "a\\355\\240\\200"},  // a surrogate
        {"a\xe2\x82", "a\\342\\202"},           // cut short
        {"a\xff\xfe", "a\\377\\376"},
    };
    // Calls the escaping function directly, so no files with these names are needed. The table
    // takes both ends of the C1 range, U+0080 and U+009F, and the first character past it, U+00A0,
    // which must stand unchanged.
    for (const auto& [name, want] : names) {
        SCOPED_TRACE(want);
        EXPECT_EQ(batch::shown(name), want);
    }
}

TEST(BatchProgram, SameBmpBytesAsZuvaimgOnTheSamples) {
    struct Case {
        const char* sample;
        std::vector<std::string> options;
        std::vector<std::string> fields;  // zuvaimg's for the same job
    };
    const Case cases[] = {
        {"chart_vga.raw", {}, {"0", "0", "0", "1"}},
        {"chart_vga_half.raw", {}, {"0", "0", "1", "1"}},
        {"chart_library.raw", {}, {"125952", "1", "0", "0"}},
        {"chart_library.raw", {"--half", "--white-balance", "0"}, {"125952", "0", "1", "0"}},
        {"chart_library.raw", {"--white-balance=-3"}, {"125952", "-3", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sample << " " << testing::PrintToString(c.options));
        // Serves as output folder and as scratch at once, which does no harm because one picture
        // is read back by name and the folder is not listed.
        TempDir out;
        const std::string in = std::string(ZUVA_SOURCE_DIR "/samples/") + c.sample;
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", out.path(), in});
        EXPECT_EQ(run(kBatch, args, out.path()).status, 0);
        // Replaces the four characters of ".raw": chart_vga.raw becomes chart_vga.bmp.
        const std::string name = std::string(c.sample).substr(0, std::string(c.sample).size() - 4) + ".bmp";
        const auto got = read_file(out.file(name));
        // Without this, two runs that both wrote nothing could compare as equal.
        EXPECT_FALSE(got.empty());
        EXPECT_EQ(got, zuvaimg_output(out, in, c.fields));
    }
}

TEST(BatchProgram, ForcedJob) {
    TempDir dir, scratch;
    auto long_vga = seeded_bytes(kVga + 100, 8);  // extra bytes past the frame are ignored
    ASSERT_TRUE(write_file(dir.file("long.raw"), long_vga));
    // The first 307200 bytes of the long file as a frame of exact size, which gives the reference
    // for long.raw below.
    ASSERT_TRUE(write_file(dir.file("first.raw"), std::vector<uint8_t>(long_vga.begin(), long_vga.begin() + kVga)));
    ASSERT_TRUE(write_file(dir.file("short.raw"), seeded_bytes(1000, 9)));
    // The folder given to -o does not exist yet, so this also checks that the program makes it.
    // The short frame fails without stopping the long one.
    const auto o = run(kBatch, {"--as", "vga", "-o", dir.file("out"), dir.file("long.raw"), dir.file("short.raw")},
                       scratch.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.lines(), std::vector<std::string>{"zuvaimg-batch: " + dir.file("short.raw") +
                                                  ": too short: 1000 bytes, a vga frame has 307200"});
    EXPECT_EQ(read_file(dir.file("out/long.bmp")),
              zuvaimg_output(scratch, dir.file("first.raw"), {"0", "0", "0", "1"}));
    // A VGA-sized file developed as a library frame: its first 125952 bytes.
    EXPECT_EQ(run(kBatch, {"--as=library", "-o", dir.file("lib"), dir.file("first.raw")}, scratch.path()).status, 0);
    EXPECT_EQ(read_file(dir.file("lib/first.bmp")),
              zuvaimg_output(scratch, dir.file("first.raw"), {"125952", "1", "0", "0"}));
    EXPECT_EQ(run(kBatch, {"--as", "vga-half", "-o", dir.file("half"), dir.file("first.raw")}, scratch.path()).status,
              0);
    EXPECT_EQ(batch_support::bmp_pixels(read_file(dir.file("half/first.bmp"))).width, 320);
}

// A folder that can be found but not listed is a failure, not an empty folder:
// the run is made as an unprivileged user, for whom the folder's mode counts.
TEST(BatchProgram, FolderThatCannotBeListedFails) {
    // The program may run as another user than the one who made this folder, and that user must be
    // able to create stderr.txt and b.bmp in it.
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(dir.file("locked/a.raw"), seeded_bytes(kHalf, 15)));
    ASSERT_TRUE(write_file(dir.file("b.raw"), seeded_bytes(kHalf, 16)));
    // Mode 0311 gives the owner write and search and others search alone. Nobody but root may then
    // read the folder, whether the run keeps the test's own user or changes to another.
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0311), 0);  // entered, not listed
    const std::string err_path = dir.file("stderr.txt");
    // Forked by hand because the user must be changed between the fork and the start of the
    // program. The child leaves through _exit on every failure, so it does not run the test
    // program's exit handlers or flush its copied output buffers.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Root ignores folder modes, so the case would prove nothing as root. An ordinary user is
        // kept as it is. Status 77 tells the parent to skip the test.
        if (geteuid() == 0 && setuid(65534) != 0) _exit(77);
        // Under a folder the unprivileged user cannot enter (a build in /root), the
        // program or the test's folder is out of its reach: nothing to test there.
        if (access(kBatch.c_str(), X_OK) != 0) _exit(77);
        // Opened after the change of user, so it also shows whether that user can write in the
        // test's folder. The descriptor is put in place of standard error for the program to
        // inherit.
        const int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || dup2(fd, 2) < 0) _exit(77);
        execl(kBatch.c_str(), kBatch.c_str(), dir.file("locked").c_str(), dir.file("b.raw").c_str(), nullptr);
        // Reached if execl fails. Unlike 77 this is not taken as a reason to skip, so the status
        // check below fails.
        _exit(79);
    }
    const int status = batch_support::finish(pid);
    // Given back its read permission so that the folder can be listed and emptied again. It comes
    // before the skip, which returns from the test.
    chmod(dir.file("locked").c_str(), 0755);
    if (status == 77) GTEST_SKIP() << "cannot run as an unprivileged user here, or it cannot reach the program";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(batch_support::read_text(err_path),
              "zuvaimg-batch: " + dir.file("locked") + ": cannot read: Permission denied\n");
    EXPECT_TRUE(testing_support::file_exists(dir.file("b.bmp")));  // the other operands still run
}

// A picture that cannot be written fails with the path and the system's words,
// and leaves nothing in the folder: a device that is full, a folder in the way.
TEST(BatchProgram, WriteFailuresAreNamed) {
    TempDir dir, scratch;
    ASSERT_TRUE(write_file(dir.file("g.raw"), seeded_bytes(kHalf, 17)));
    ASSERT_TRUE(write_file(dir.file("h.raw"), seeded_bytes(kHalf, 18)));
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("out/g.bmp").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("out/h.bmp").c_str(), 0755), 0);
    // Without --force both frames would stop at "exists" and the write itself would not be tried.
    // --force replaces an old picture, but not a FIFO or a folder of that name.
    const auto o =
        run(kBatch, {"--force", "-o", dir.file("out"), dir.file("g.raw"), dir.file("h.raw")}, scratch.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(
        sorted(o.lines()),
        (std::vector<std::string>{
            "zuvaimg-batch: " + dir.file("g.raw") + ": cannot write " + dir.file("out/g.bmp") + ": not a regular file",
            "zuvaimg-batch: " + dir.file("h.raw") + ": cannot write " + dir.file("out/h.bmp") + ": Is a directory",
        }));
    // The two obstacles are still there and nothing else is, so a failed write leaves no partial
    // or temporary file behind.
    EXPECT_EQ(sorted(TempDir::entries_of(dir.file("out"))), (std::vector<std::string>{"g.bmp", "h.bmp"}));
}

// The same command is run without and with --force. The refusal must leave the old bytes as they
// were, and the forced run must replace them with exactly what zuvaimg writes.
TEST(BatchProgram, ExistingOutputNeedsForce) {
    TempDir dir, scratch;
    ASSERT_TRUE(write_file(dir.file("f.raw"), seeded_bytes(kHalf, 10)));
    const std::vector<uint8_t> old = {9, 9, 9};
    ASSERT_TRUE(write_file(dir.file("f.bmp"), old));
    const auto refused = run(kBatch, {dir.file("f.raw")}, scratch.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.lines(),
              std::vector<std::string>{"zuvaimg-batch: " + dir.file("f.raw") + ": exists (use --force)"});
    EXPECT_EQ(read_file(dir.file("f.bmp")), old);
    const auto forced = run(kBatch, {"--force", dir.file("f.raw")}, scratch.path());
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.err, "");
    EXPECT_EQ(read_file(dir.file("f.bmp")), zuvaimg_output(scratch, dir.file("f.raw"), {"0", "0", "1", "1"}));
    EXPECT_EQ(sorted(dir.entries()), (std::vector<std::string>{"f.bmp", "f.raw"}));

    // A link at the picture's name that leads nowhere is taken too: nothing is
    // made at its target.
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    // The target is relative to the link's own folder, so it means target.bmp in `dir`. A check
    // that follows links would find nothing there and let the run go on to write through the link.
    ASSERT_EQ(symlink("../target.bmp", dir.file("out/f.bmp").c_str()), 0);
    const auto dangling = run(kBatch, {"-o", dir.file("out"), dir.file("f.raw")}, scratch.path());
    EXPECT_EQ(dangling.status, 1);
    EXPECT_EQ(dangling.lines(),
              std::vector<std::string>{"zuvaimg-batch: " + dir.file("f.raw") + ": exists (use --force)"});
    EXPECT_FALSE(testing_support::file_exists(dir.file("target.bmp")));
    EXPECT_EQ(TempDir::entries_of(dir.file("out")), std::vector<std::string>{"f.bmp"});
}

// The fixtures are built to clash: a.raw, a.dat and x/a.raw would all become a.bmp, and p.bmp has
// the size of a frame but the name of a picture, so its output would be itself.
TEST(BatchProgram, ExitStatusesAndUsageErrors) {
    TempDir dir, scratch;
    ASSERT_TRUE(write_file(dir.file("a.raw"), seeded_bytes(kHalf, 11)));
    ASSERT_TRUE(write_file(dir.file("a.dat"), seeded_bytes(kHalf, 12)));
    ASSERT_EQ(mkdir(dir.file("x").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(dir.file("x/a.raw"), seeded_bytes(kHalf, 13)));
    ASSERT_TRUE(write_file(dir.file("p.bmp"), seeded_bytes(kHalf, 14)));
    struct Case {
        std::vector<std::string> args;
        int status;
        // An empty string matches any output, so the rows with status 0 do not check that standard
        // error is empty.
        const char* first_line;  // start of the first line of standard error
    };
    const std::string a = dir.file("a.raw");
    // The order matters at the end. The rows with status 2 compare the whole listing of `dir`, and
    // the last row creates the folder "ok" in it, so a usage error placed after it would fail.
    // That last row also shows that a .bmp named as an operand is converted, though a folder scan
    // passes it over.
    const Case cases[] = {
        {{}, 2, "zuvaimg-batch: no frames or folders given"},
        {{"--bogus", a}, 2, "zuvaimg-batch: unknown option '--bogus'"},
        {{"-z", a}, 2, "zuvaimg-batch: unknown option '-z'"},
        {{"-j", "0", a}, 2, "zuvaimg-batch: -j takes"},
        {{"-j", "two", a}, 2, "zuvaimg-batch: -j takes"},
        {{a, "-j"}, 2, "zuvaimg-batch: option '-j' needs an argument"},
        {{"--as", "jpeg", a}, 2, "zuvaimg-batch: --as takes"},
        {{"--format", "jpeg", a}, 2, "zuvaimg-batch: --format takes bmp, png or dng, not 'jpeg'"},
        {{"--white-balance", "40000", a}, 2, "zuvaimg-batch: --white-balance takes"},
        // Two frames, one picture: refused before anything is converted.
        {{a, dir.file("a.dat")}, 2, "zuvaimg-batch: "},
        {{"-o", dir.file("out"), a, dir.file("x/a.raw")}, 2, "zuvaimg-batch: "},
        {{a, a}, 2, "zuvaimg-batch: "},
        {{"--as", "vga-half", dir.file("p.bmp")}, 2, "zuvaimg-batch: "},  // would write over its own frame
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
        {{dir.file("missing.raw")}, 1, "zuvaimg-batch: "},
        {{"-q", "-j", "3", "-o", dir.file("ok"), a, dir.file("p.bmp")}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto o = run(kBatch, c.args, scratch.path());
        EXPECT_EQ(o.status, c.status);
        // rfind with position 0 looks at the start alone, so this asks whether the text begins
        // with first_line.
        EXPECT_EQ(o.err.rfind(c.first_line, 0), 0u) << o.err;
        // A usage error must be found before any work is done: no picture is written and the "out"
        // folder of the -o row is not made.
        if (c.status == 2) {
            EXPECT_EQ(sorted(dir.entries()), (std::vector<std::string>{"a.dat", "a.raw", "p.bmp", "x"}));
        }
    }
    // --help and --version answer on standard output.
    const auto capture = [&](const std::string& option) {
        const std::string out_path = scratch.file("stdout.txt");
        const std::string command = kBatch + " " + option + " > " + out_path;
        EXPECT_EQ(std::system(command.c_str()), 0);  // NOLINT(concurrency-mt-unsafe): one thread
        return batch_support::read_text(out_path);
    };
    EXPECT_EQ(capture("--version"), std::string("zuvaimg-batch ") + zuvaimg::version() + "\n");
    EXPECT_EQ(capture("--help").rfind("usage: zuvaimg-batch [OPTIONS] FRAME_OR_FOLDER...\n", 0), 0u);
    // Checks what the last row of the table made. Both frames are converted although that run was
    // quiet and used three jobs.
    EXPECT_EQ(sorted(testing_support::TempDir::entries_of(dir.file("ok"))),
              (std::vector<std::string>{"a.bmp", "p.bmp"}));
}

// The two formats are made from the same frames by separate runs and compared as decoded pixels,
// for each of the three frame sizes.
TEST(BatchProgram, PngHasTheBmpPixels) {
    TempDir dir, scratch;
    ASSERT_TRUE(write_file(dir.file("v.raw"), seeded_bytes(kVga, 20)));
    ASSERT_TRUE(write_file(dir.file("h.raw"), seeded_bytes(kHalf, 21)));
    ASSERT_TRUE(write_file(dir.file("l.raw"), seeded_bytes(kLibrary, 22)));
    ASSERT_EQ(run(kBatch, {dir.path()}, scratch.path()).status, 0);
    // The folder now also holds the BMPs of the first run, which are passed over. The PNGs have
    // names of their own, so --force is not needed.
    ASSERT_EQ(run(kBatch, {"--png", dir.path()}, scratch.path()).status, 0);
    for (const char* stem : {"v", "h", "l"}) {
        SCOPED_TRACE(stem);
        const auto png = read_file(dir.file(std::string(stem) + ".png"));
        // Makes the two reads below stay in bounds. Byte 24 follows the 8-byte signature, the
        // 4-byte length and 4-byte type of the first chunk, and 4 bytes each of width and height.
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png[24], 8);  // bit depth
        EXPECT_EQ(png[25], 2);  // colour type: RGB
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0);
        // Set after the header has been read, because that call fills in the format of the file
        // itself. PNG_IMAGE_SIZE depends on it, so it must also come before the buffer is sized.
        image.format = PNG_FORMAT_RGB;
        batch_support::Pixels decoded;
        decoded.width = static_cast<int>(image.width);
        decoded.height = static_cast<int>(image.height);
        decoded.rgb.resize(PNG_IMAGE_SIZE(image));
        ASSERT_NE(png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr), 0);
        const auto from_bmp = batch_support::bmp_pixels(read_file(dir.file(std::string(stem) + ".bmp")));
        // Rules out a match between two empty pictures.
        EXPECT_GT(from_bmp.width, 0);
        EXPECT_TRUE(decoded == from_bmp);
    }
}

// Runs the program with its standard error on a pseudo-terminal, since a file or pipe would not
// count as a terminal. The folder gives three good frames and one bad one, so the failure line is
// checked in both rounds and the bar and summary in the one that is not quiet.
TEST(BatchProgram, TerminalShowsProgressAndSummaryQuietDoesNot) {
    TempDir dir;
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(write_file(dir.file("f" + std::to_string(i) + ".raw"), seeded_bytes(kHalf, 30 + i)));
    }
    ASSERT_TRUE(write_file(dir.file("odd.raw"), seeded_bytes(10, 1)));
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        std::vector<std::string> args = {kBatch, "--force", "-o", dir.file("out"), dir.path()};
        if (quiet) args.push_back("--quiet");
        // posix_spawn wants writable, null-ended pointers. They point into `args`, so it must be
        // complete before they are taken and stay unchanged until the program is started.
        std::vector<char*> argv;
        for (std::string& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, slave, 2);
        posix_spawn_file_actions_addclose(&actions, master);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, kBatch.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The program must hold the last open slave end. While this copy stayed open, the read
        // loop below would not end when the program exits.
        close(slave);
        std::string text;
        char buf[4096];
        // Once the slave side is closed, Linux makes read on the master fail with EIO, so the loop
        // stops at any result that is not positive. The output is drained before finish(), because
        // a program blocked on a full terminal buffer would never exit.
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        close(master);
        EXPECT_EQ(batch_support::finish(pid), 1);
        const std::string failure =
            "zuvaimg-batch: " + dir.file("odd.raw") + ": unknown frame size 10 bytes (use --as)";
        EXPECT_NE(text.find(failure), std::string::npos) << text;
        const bool summary = text.find("4 frames: 3 converted, 1 failed, in ") != std::string::npos;
        EXPECT_EQ(summary, !quiet) << text;
        if (quiet) {
            // The terminal turns each newline into a carriage return and newline, hence "\r\n".
            // Equality shows that --quiet leaves the failure line and nothing else.
            EXPECT_EQ(text, failure + "\r\n");
        } else {
            EXPECT_NE(text.find("\r["), std::string::npos) << text;  // the bar was drawn
        }
    }
}

// The bar on terminals of several widths and kinds: no piece of it is wider
// than the terminal leaves (a column spare), and where TERM is unset or dumb
// no control sequence is sent at all.
TEST(BatchProgram, ProgressBarFitsTheTerminal) {
    TempDir dir;
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(write_file(dir.file("f" + std::to_string(i) + ".raw"), seeded_bytes(kHalf, 40 + i)));
    }
    struct Case {
        unsigned short columns;
        const char* term;  // nullptr: unset
    };
    // The widths leave 0, 4, 19 and 199 columns once one is kept spare, from no room for a bar at
    // all to more than enough. The last two cases have room but a terminal that takes no control
    // sequences.
    const Case cases[] = {{1, "xterm"}, {5, "xterm"}, {20, "xterm"}, {200, "xterm"}, {40, "dumb"}, {40, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " " << (c.term != nullptr ? c.term : "unset"));
        int master = -1, slave = -1;
        winsize ws{};
        ws.ws_col = c.columns;
        ws.ws_row = 24;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        std::vector<std::string> args = {kBatch, "--force", "-o", dir.file("out"), dir.path()};
        std::vector<char*> argv;
        for (std::string& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        // The environment is copied without TERM, so the unset case really has none and the others
        // do not carry two. The pointers in `envp` are taken after the last push_back, which could
        // move the strings.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("TERM=", 0) != 0) env.emplace_back(*e);
        }
        if (c.term != nullptr) env.push_back(std::string("TERM=") + c.term);
        std::vector<char*> envp;
        for (std::string& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, slave, 2);
        posix_spawn_file_actions_addclose(&actions, master);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, kBatch.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(slave);
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        close(master);
        EXPECT_EQ(batch_support::finish(pid), 0);
        EXPECT_NE(text.find("3 frames: 3 converted"), std::string::npos) << text;
        const bool plain = c.term == nullptr || std::string(c.term) == "dumb";
        // Checked both ways: a plain terminal gets no escape character, and any other must get at
        // least one.
        EXPECT_EQ(text.find('\033') == std::string::npos, plain) << text;
        // Each piece the carriage returns leave, but the summary, fits.
        size_t at = 0;
        // Cuts the output at carriage returns and newlines. The pair at the end of a line gives an
        // empty piece, which passes. The line with the program's name in front is left out of the
        // width check.
        while (at < text.size()) {
            size_t end = text.find_first_of("\r\n", at);
            if (end == std::string::npos) end = text.size();
            std::string piece = text.substr(at, end - at);
            // Erasing to the end of the line takes up no columns, so its three characters (ESC, [
            // and K) are removed before measuring.
            const size_t escape = piece.find("\033[K");
            if (escape != std::string::npos) piece.erase(escape, 3);
            if (piece.rfind("zuvaimg-batch: ", 0) != 0) {
                // On the terminal one column wide the limit is 0, so nothing may be drawn there
                // apart from the erase sequence.
                EXPECT_LE(piece.size(), static_cast<size_t>(c.columns - 1)) << testing::PrintToString(piece);
            }
            at = end + 1;
        }
    }
}
