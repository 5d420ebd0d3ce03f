// Command-line parsing and dispatch: the formatted-input rules field by field,
// the buffer limits, and the exit status of the program as a script sees it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "six_field/win_main.h"
#include "test_support.h"

extern char** environ;

namespace {

struct ParseCase {
    const char* text;
    int converted;
    int32_t raw_size;
    int16_t white_balance, half_size, vga_input;
};

}  // namespace

TEST(ParseCommandLine, FollowsFormattedInputRules) {
    const ParseCase cases[] = {
        {"out.bmp in.raw 0 0 0 1", 6, 0, 0, 0, 1},
        {"  out.bmp\tin.raw\n125952  -7 +0 -1 extra fields", 6, 125952, -7, 0, -1},
        {"out.bmp in.raw 12-3 0 1", 6, 12, -3, 0, 1},   // the sign starts the next field
        {"out.bmp in.raw 12ab 0 0 1", 3, 12, 0, 0, 0},  // trailing letters end the parse
        {"out.bmp in.raw 1 2 3 1xyz", 6, 1, 2, 3, 1},   // text after field 6 is ignored
        {"out.bmp in.raw 0 0 0", 5, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0},
        {"   ", 0, 0, 0, 0, 0},
        {"out.bmp in.raw + 0 0 1", 2, 0, 0, 0, 0},  // a sign without digits
        {"out.bmp in.raw 2147483647 32767 -32768 1", 6, 2147483647, 32767, -32768, 1},
        {"out.bmp in.raw -2147483648 0 0 1", 6, INT32_MIN, 0, 0, 1},
        {"out.bmp in.raw 2147483648 0 0 1", 2, 0, 0, 0, 0},  // past 32 bits: not converted
        {"out.bmp in.raw 0 32768 0 1", 3, 0, 0, 0, 0},       // past 16 bits: not converted
        {"out.bmp in.raw 0 0 -32769 1", 4, 0, 0, 0, 0},
        {"out.bmp in.raw 0 0 0 99999999999999999999", 5, 0, 0, 0, 0},
        // 2^64 + 1 and 2^64 - 7: 20 digits that a wrapping parse would take for 1 and -7.
        {"out.bmp in.raw 18446744073709551617 0 0 1", 2, 0, 0, 0, 0},
        {"out.bmp in.raw 0 18446744073709551609 0 1", 3, 0, 0, 0, 0},
        {"out.bmp in.raw 0 0 0 -18446744073709551615", 5, 0, 0, 0, 0},
        {"out.bmp in.raw 0000000000000000000001 0 0 1", 6, 1, 0, 0, 1},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        CommandLine cl;
        EXPECT_EQ(parse_command_line(c.text, cl), c.converted);
        if (c.converted == 6) {
            EXPECT_EQ(cl.library_raw_size, c.raw_size);
            EXPECT_EQ(cl.white_balance, c.white_balance);
            EXPECT_EQ(cl.half_size, c.half_size);
            EXPECT_EQ(cl.vga_input, c.vga_input);
        }
    }
}

TEST(ParseCommandLine, PathsUpTo259Characters) {
    CommandLine cl;
    const std::string p259(259, 'a'), p260(260, 'a');
    EXPECT_EQ(parse_command_line((p259 + " " + p259 + " 0 0 0 1").c_str(), cl), 6);
    EXPECT_EQ(cl.output_path, p259);
    EXPECT_EQ(cl.input_path, p259);
    EXPECT_EQ(parse_command_line((p260 + " in 0 0 0 1").c_str(), cl), 0);
    EXPECT_EQ(parse_command_line(("out " + p260 + " 0 0 0 1").c_str(), cl), 1);
}

TEST(WinMain, RefusesMissingShortAndOverlongLines) {
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(WinMain(nullptr, nullptr, "", 0), 0);
    EXPECT_EQ(WinMain(nullptr, nullptr, "out.bmp /nonexistent/in.raw 0 0 0", 0), 0);
    // 1024 characters do not fit the working buffer, even when the fields would parse.
    std::string line = "/nonexistent/out.bmp /nonexistent/in.raw 0 0 0 1 ";
    line.resize(1024, 'x');
    EXPECT_EQ(WinMain(nullptr, nullptr, line.c_str(), 0), 0);
}

namespace {

int run_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string exe = ZUVA_BIN_DIR "/zuvaimg";
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Program, ExitStatusForOddArguments) {
    EXPECT_EQ(run_program({}), 0);
    EXPECT_EQ(run_program({"--help"}), 0);
    EXPECT_EQ(run_program({"--version"}), 0);
    // An empty or blank-carrying argument cannot travel in the six-field line.
    EXPECT_EQ(run_program({"out.bmp", "", "0", "0", "0", "1"}), 0);
    EXPECT_EQ(run_program({"out .bmp", "in.raw", "0", "0", "0", "1"}), 0);
    EXPECT_EQ(run_program({"/nonexistent/out.bmp", "/nonexistent/in.raw", "0", "0", "0", "1"}), 0);
}

TEST(Program, EmptyArgumentAmongSevenIsRefusedAndWritesNothing) {
    // Joined, these would read as a valid six-field line; the empty one must stop them.
    testing_support::TempDir dir;
    const std::string in = dir.file("in.raw"), out = dir.file("out.bmp");
    ASSERT_TRUE(testing_support::write_file(in, testing_support::seeded_bytes(640 * 480, 5)));
    ASSERT_EQ(run_program({out, in, "0", "0", "0", "1"}), 1);  // the same frame converts
    ASSERT_EQ(unlink(out.c_str()), 0);
    const std::vector<std::vector<std::string>> refused = {
        {out, "", in, "0", "0", "0", "1"},
        {out, in, "0", "0", "0", "1", ""},
        {"", out, in, "0", "0", "0", "1"},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(run_program(args), 0);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.raw"});
    }
}

// The number fields as the manual tells them, through the program: text after
// vga_input's digits is ignored, after another number's it fails the line, and
// a field without a digit fails it.
TEST(Program, TextAfterANumbersDigits) {
    testing_support::TempDir dir;
    const std::string in = std::string(ZUVA_SOURCE_DIR) + "/samples/chart_vga.raw", out = dir.file("o.bmp");
    struct Row {
        std::vector<std::string> numbers;  // fields 3 to 6
        int status;
    };
    const std::vector<Row> rows = {
        {{"0", "0", "0", "1x"}, 1}, {{"0", "0", "0", "+1"}, 1}, {{"0", "0", "0", "-1junk"}, 1},
        {{"0", "0", "0", "x"}, 0},  {{"0", "0", "0", "+"}, 0},  {{"0", "0", "0x", "1"}, 0},
        {{"0", "0x", "0", "1"}, 0}, {{"0x", "0", "0", "1"}, 0}, {{"0", "0", "0", "1", "x"}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.numbers));
        std::vector<std::string> args = {out, in};
        args.insert(args.end(), row.numbers.begin(), row.numbers.end());
        EXPECT_EQ(run_program(args), row.status);
        EXPECT_EQ(testing_support::file_exists(out), row.status == 1);
        unlink(out.c_str());
    }
}
