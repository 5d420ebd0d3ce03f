// Options and plans of zuvaimg-batch: what the command line means, how
// operands become frames and outputs, and which outputs collide.

#include "batch/plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "batch/options.h"
#include "test_support.h"

using batch::Job;
using batch::Parsed;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Builds the argument vector main would get: the program name goes in first, so the tests list
// only what follows it. The arguments come by value because argv needs writable strings that live
// through the call. The insert must stay ahead of the loop, since it can move the strings and
// leave pointers taken earlier dangling.
batch::ParseResult parse(std::vector<std::string> args) {
    args.insert(args.begin(), "zuvaimg-batch");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // As in main, argv ends in a null pointer that the count leaves out: for {"x"} the count is 2
    // and argv holds three entries.
    argv.push_back(nullptr);
    return batch::parse_options(static_cast<int>(args.size()), argv.data());
}

// Fills the options directly, so the plan tests do not depend on command line parsing. An empty
// output folder puts each picture beside its frame; fields not set here keep their defaults, and
// tests that need others set them on the result.
batch::Options with_operands(std::vector<std::string> operands, std::string output_folder = {}, bool png = false) {
    batch::Options o;
    o.operands = std::move(operands);
    o.output_folder = std::move(output_folder);
    o.png = png;
    return o;
}

}  // namespace

TEST(BatchOptions, ReadsEveryOption) {
    // Mixes the ways a value can be given: -7 is a word of its own yet is read as the value of
    // --white-balance, and -j3 has its value attached. After "--" nothing is an option, so -b.raw
    // is kept as an operand.
    const auto r = parse({"-o", "out", "--as", "vga-half", "--white-balance", "-7", "--half", "--png", "-f", "-j3",
                          "-q", "a.raw", "--", "-b.raw"});
    ASSERT_EQ(r.what, Parsed::run) << r.error;
    const batch::Options& o = r.options;
    EXPECT_EQ(o.output_folder, "out");
    EXPECT_EQ(o.job, Job::vga_half);
    EXPECT_EQ(o.white_balance, -7);
    EXPECT_TRUE(o.half && o.png && o.force && o.quiet);
    EXPECT_EQ(o.jobs, 3);
    EXPECT_EQ(o.operands, (std::vector<std::string>{"a.raw", "-b.raw"}));

    // One operand and no options shows the defaults. A job count of 0 can only mean that none was
    // given, because -j 0 is refused on the command line.
    const auto defaults = parse({"x"});
    ASSERT_EQ(defaults.what, Parsed::run);
    EXPECT_EQ(defaults.options.job, Job::detect);
    EXPECT_EQ(defaults.options.white_balance, 1);
    EXPECT_EQ(defaults.options.jobs, 0);
    EXPECT_FALSE(defaults.options.half || defaults.options.png || defaults.options.force || defaults.options.quiet ||
                 defaults.options.skip_existing || defaults.options.to_stdout);
    // The last of --png and --format wins.
    struct FormatCase {
        std::vector<std::string> args;
        bool png, dng;
    };
    // Both flags are checked in each row, since a later choice must also clear the earlier one:
    // --png then --format dng has to end with png false and dng true. bmp has no flag of its own
    // and shows as both being false.
    const FormatCase formats[] = {
        {{"--format", "dng", "x"}, false, true},           {{"--format=png", "x"}, true, false},
        {{"--png", "--format", "dng", "x"}, false, true},  {{"--format", "dng", "--png", "x"}, true, false},
        {{"--png", "--format", "bmp", "x"}, false, false},
    };
    for (const FormatCase& c : formats) {
        const auto f = parse(c.args);
        ASSERT_EQ(f.what, Parsed::run) << f.error;
        EXPECT_EQ(f.options.png, c.png) << c.args[1];
        EXPECT_EQ(f.options.dng, c.dng) << c.args[1];
    }
    // A lone "-" is an operand here, not an option without a letter.
    const auto streams = parse({"--skip-existing", "--stdout", "-"});
    ASSERT_EQ(streams.what, Parsed::run) << streams.error;
    EXPECT_TRUE(streams.options.skip_existing && streams.options.to_stdout);
    EXPECT_EQ(streams.options.operands, std::vector<std::string>{"-"});
}

TEST(BatchOptions, RefusesWhatItCannotRun) {
    struct Case {
        std::vector<std::string> args;
        Parsed what;
    };
    // The limits are tested from both sides: 4096 jobs are accepted while 0 and 4097 are refused,
    // and a white balance of -32768 is accepted while 32768 is refused. Numbers must be whole
    // words, so 3x and 1.5 fail. --help is answered even with an unknown option after it, and
    // --version even after an operand.
    const Case cases[] = {
        {{}, Parsed::usage_error},
        {{"-j", "0", "x"}, Parsed::usage_error},
        {{"-j", "-2", "x"}, Parsed::usage_error},
        {{"-j", "4097", "x"}, Parsed::usage_error},
        {{"-j", "3x", "x"}, Parsed::usage_error},
        {{"--jobs=", "x"}, Parsed::usage_error},
        {{"--as", "VGA", "x"}, Parsed::usage_error},
        {{"--white-balance", "32768", "x"}, Parsed::usage_error},
        {{"--white-balance", "1.5", "x"}, Parsed::usage_error},
        // 2^64 + 3 and 2^64 - 7: numbers a wrapping parse would take for 3 and -7.
        {{"-j", "18446744073709551619", "x"}, Parsed::usage_error},
        {{"--white-balance", "18446744073709551609", "x"}, Parsed::usage_error},
        {{"-o", "", "x"}, Parsed::usage_error},
        {{"--output"}, Parsed::usage_error},
        {{"--unknown", "x"}, Parsed::usage_error},
        {{"--help", "--bogus"}, Parsed::help},
        {{"x", "--version"}, Parsed::version},
        {{"--white-balance=-32768", "-j", "4096", "x"}, Parsed::run},
        {{"-n", "--stdout", "x"}, Parsed::run},
        {{"--force", "--skip-existing", "x"}, Parsed::usage_error},  // replace or pass over: not both
        {{"--stdout", "-o", "out", "x"}, Parsed::usage_error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto r = parse(c.args);
        EXPECT_EQ(r.what, c.what) << r.error;
        // An error text comes with usage errors and with nothing else; help, version and run leave
        // it empty.
        EXPECT_EQ(r.error.empty(), c.what != Parsed::usage_error);
    }
}

TEST(BatchPlan, OutputNames) {
    // Only the last extension is replaced, so a.b.RAW keeps its "a.b". A leading dot starts a name
    // rather than an extension, and a trailing dot counts as an empty extension. x.bmp maps to
    // itself: this function looks at the name alone, and make_plan is what refuses a picture over
    // its own frame.
    const std::pair<const char*, const char*> cases[] = {
        {"frame.raw", "frame.bmp"}, {"frame", "frame.bmp"},        {"a.b.RAW", "a.b.bmp"},
        {".hidden", ".hidden.bmp"}, {"trailing.", "trailing.bmp"}, {"x.bmp", "x.bmp"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(batch::output_name(in, false), out) << in;
    EXPECT_EQ(batch::output_name("frame.raw", true), "frame.png");
    EXPECT_EQ(batch::output_name("frame.raw", false, true), "frame.dng");
}

TEST(BatchPlan, FolderStandsForItsFramesInNameOrder) {
    TempDir dir;
    // B.raw sorts before a.raw because upper case letters have lower byte values. The picture
    // extensions vary in case to show that they are matched without regard to it, while d.dat
    // shows that a frame need not end in .raw.
    for (const char* name : {"b.raw", "B.raw", "a.raw", "d.dat", ".hidden", "pic.BMP", "pic2.png", "pic3.Dng"}) {
        ASSERT_TRUE(write_file(dir.file(name), {1}));
    }
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(dir.file("sub/c.raw"), {1}));
    // The link targets are relative, so they resolve from the folder that holds the links: one
    // leads to a frame, one to a folder and one to nothing.
    ASSERT_EQ(symlink("b.raw", dir.file("link.raw").c_str()), 0);
    ASSERT_EQ(symlink("sub", dir.file("linked_folder").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir.file("zz_dangling").c_str()), 0);

    // sub/c.raw is planned only because it is named as an operand. It comes last although names
    // are sorted, as the sorting is within a folder and operands keep their own order.
    const auto r = batch::make_plan(with_operands({dir.path(), dir.file("sub/c.raw")}, dir.file("out")));
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<std::string> inputs, outputs;
    for (const auto& f : r.plan.frames) {
        inputs.push_back(f.input);
        outputs.push_back(f.output);
    }
    // Byte order of names; subfolders (linked or not), hidden files and pictures
    // left out; a dangling link kept, to be reported.
    EXPECT_EQ(inputs,
              (std::vector<std::string>{dir.file("B.raw"), dir.file("a.raw"), dir.file("b.raw"), dir.file("d.dat"),
                                        dir.file("link.raw"), dir.file("zz_dangling"), dir.file("sub/c.raw")}));
    EXPECT_EQ(outputs, (std::vector<std::string>{dir.file("out/B.bmp"), dir.file("out/a.bmp"), dir.file("out/b.bmp"),
                                                 dir.file("out/d.bmp"), dir.file("out/link.bmp"),
                                                 dir.file("out/zz_dangling.bmp"), dir.file("out/c.bmp")}));
    // Seven frames share the output folder, and it is listed once.
    EXPECT_EQ(r.plan.output_folders, std::vector<std::string>{dir.file("out")});
    // With no output folder the pictures go beside their frames, and the folders are listed in the
    // order the frames first need them, not sorted.
    const auto beside = batch::make_plan(with_operands({dir.file("sub/c.raw"), dir.file("a.raw")}));
    ASSERT_TRUE(beside.ok);
    EXPECT_EQ(beside.plan.frames[0].output, dir.file("sub/c.bmp"));
    EXPECT_EQ(beside.plan.output_folders, (std::vector<std::string>{dir.file("sub"), dir.path()}));
}

TEST(BatchPlan, ClashingOutputsAreRefused) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("x").c_str(), 0755), 0);
    for (const char* name : {"a.raw", "a.dat", "b.raw", "x/a.raw", "p.bmp"}) {
        ASSERT_TRUE(write_file(dir.file(name), {1}));
    }
    // A picture's name that is a link to a frame: the link is what a run replaces, never the frame.
    ASSERT_EQ(mkdir(dir.file("linked").c_str(), 0755), 0);
    ASSERT_EQ(symlink("../a.raw", dir.file("linked/a.bmp").c_str()), 0);
    struct Case {
        std::vector<std::string> operands;
        std::string output_folder;
        bool png;
        bool ok;
    };
    const std::string out = dir.file("out");
    // Outputs are compared by the place they reach, not by spelling: x/../a.dat and a.raw both
    // make a.bmp in the same folder. Two frames named a.raw are fine beside themselves but meet at
    // out/a.bmp once -o is given. p.bmp is refused only where its picture would be p.bmp itself;
    // as PNG, or in another folder, it can run.
    const Case cases[] = {
        {{dir.file("a.raw"), dir.file("b.raw")}, "", false, true},
        {{dir.file("a.raw"), dir.file("a.dat")}, "", false, false},
        {{dir.file("a.raw"), dir.file("x/a.raw")}, "", false, true},  // beside each input: different folders
        {{dir.file("a.raw"), dir.file("x/a.raw")}, out, false, false},
        {{dir.file("a.raw"), dir.path() + "/./a.raw"}, "", false, false},  // one file, spelled twice
        {{dir.file("a.raw"), dir.file("x/../a.dat")}, "", false, false},
        {{dir.file("p.bmp")}, "", false, false},  // over its own frame
        {{dir.file("p.bmp")}, "", true, true},
        {{dir.file("p.bmp")}, out, false, true},
        {{dir.file("a.raw"), dir.file("p.bmp")}, out, false, true},
        {{dir.file("a.raw")}, dir.file("linked"), false, true},
        {{dir.file("b.raw")}, dir.file("linked"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.operands) + " -o " + c.output_folder);
        const auto r = batch::make_plan(with_operands(c.operands, c.output_folder, c.png));
        EXPECT_EQ(r.ok, c.ok) << r.error;
        EXPECT_EQ(r.error.empty(), c.ok);
    }
    // The whole folder: a.raw and a.dat make the same picture.
    EXPECT_FALSE(batch::make_plan(with_operands({dir.path()})).ok);
}

TEST(BatchPlan, MakesOutputFolders) {
    TempDir dir;
    // Missing parents are made along the way and a trailing slash is accepted. Folders already
    // there count as success, so a repeated run into the same place works.
    EXPECT_EQ(batch::make_folders(dir.file("a/b/c/")), 0);
    EXPECT_TRUE(testing_support::file_exists(dir.file("a/b/c")));
    EXPECT_EQ(batch::make_folders(dir.file("a/b")), 0);
    ASSERT_TRUE(write_file(dir.file("file"), {1}));
    // A file in the way gives ENOTDIR both as the last part and as a parent, whereas a bare mkdir
    // on an existing file would report EEXIST.
    EXPECT_EQ(batch::make_folders(dir.file("file")), ENOTDIR);
    EXPECT_EQ(batch::make_folders(dir.file("file/sub")), ENOTDIR);
}

TEST(BatchPlan, SkipExistingLeavesOutFramesWhosePictureExists) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    for (const char* name : {"a.raw", "b.raw", "c.raw", "d.raw", "out/a.bmp", "out/c.png"}) {
        ASSERT_TRUE(write_file(dir.file(name), {1}));
    }
    ASSERT_EQ(symlink("nowhere", dir.file("out/d.bmp").c_str()), 0);  // a name is a name, even a dangling link
    struct Case {
        bool skip;
        bool png;
        std::vector<std::string> planned;  // the frames left to convert
    };
    // Only a picture of the format being made counts. For BMP, a.bmp and the link d.bmp exist,
    // leaving b and c; for PNG only c.png does, leaving a, b and d.
    const Case cases[] = {
        {false, false, {"a", "b", "c", "d"}},
        {true, false, {"b", "c"}},
        {true, true, {"a", "b", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.skip) + std::to_string(c.png));
        batch::Options o = with_operands({dir.path()}, dir.file("out"), c.png);
        o.skip_existing = c.skip;
        const auto r = batch::make_plan(o);
        ASSERT_TRUE(r.ok) << r.error;
        std::vector<std::string> planned;
        // Takes the letter before ".raw": the last five characters of the path are, say, "a.raw",
        // and the first of them is the stem. This holds only while the frames here have names of
        // one letter.
        for (const auto& f : r.plan.frames) planned.push_back(f.input.substr(f.input.size() - 5, 1));
        EXPECT_EQ(planned, c.planned);
        EXPECT_EQ(r.plan.skipped, 4 - c.planned.size());
    }
    // Every picture there: nothing to convert, and no folder to flush.
    batch::Options o = with_operands({dir.file("a.raw")}, dir.file("out"));
    o.skip_existing = true;
    const auto r = batch::make_plan(o);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.plan.frames.empty() && r.plan.output_folders.empty());
    EXPECT_EQ(r.plan.skipped, 1u);
    // Clashes are still refused first: skipping never hides a plan that cannot run.
    ASSERT_TRUE(write_file(dir.file("a.dat"), {1}));
    // Both frames would make out/a.bmp, which exists. If skipping came first, both would drop out
    // and the plan would pass as empty.
    o.operands = {dir.file("a.raw"), dir.file("a.dat")};
    EXPECT_FALSE(batch::make_plan(o).ok);
}

// The refusals that do not depend on whether standard input or output is a terminal.
TEST(BatchPlan, StandardStreamsCarryOneFrame) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("a.raw"), {1}));
    ASSERT_TRUE(write_file(dir.file("b.raw"), {1}));
    ASSERT_EQ(mkdir(dir.file("empty").c_str(), 0755), 0);
    struct Case {
        std::vector<std::string> operands;
        bool to_stdout;
        const char* error;
    };
    // Frames are counted after folders are expanded: the folder operand gives a.raw and b.raw, its
    // subfolder being left out, and the empty one gives 0. A repeated "-" gets its own message
    // although it also makes two frames, so that check has to come before the count.
    const Case cases[] = {
        {{"-"}, false, "a frame from standard input ('-') needs --stdout: its picture has no name"},
        {{"-", "-"}, true, "standard input ('-') can be read only once"},
        {{"-", dir.file("a.raw")}, true, "--stdout takes exactly one frame, not 2"},
        {{dir.path()}, true, "--stdout takes exactly one frame, not 2"},
        {{dir.file("empty")}, true, "--stdout takes exactly one frame, not 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.operands));
        batch::Options o = with_operands(c.operands);
        o.to_stdout = c.to_stdout;
        const auto r = batch::make_plan(o);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
}
