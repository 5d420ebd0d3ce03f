// Command line of zuvaimg-batch: options and operands, parsed with getopt_long.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace batch {

// How a frame is developed; `detect` decides from the file's size.
enum class Job { detect, vga, vga_half, library };

struct Options {
    std::vector<std::string> operands;
    std::string output_folder;  // empty: each output beside its input
    Job job = Job::detect;
    int16_t white_balance = 1;
    bool half = false;
    bool png = false;  // --png or --format png
    bool dng = false;  // --format dng: DNG masters of VGA frames
    bool force = false;
    bool skip_existing = false;  // a frame whose picture exists is passed over, not failed
    bool to_stdout = false;      // the one picture goes to standard output
    bool quiet = false;
    std::string manifest;  // where the list of pictures made and their SHA-256 goes; empty: none
    int jobs = 0;          // 0: one per online processor
};

// What the command line asks for.
enum class Parsed { run, help, version, usage_error };

struct ParseResult {
    Parsed what = Parsed::run;
    Options options;
    std::string error;  // for usage_error
};

ParseResult parse_options(int argc, char** argv);

// The usage text printed by --help.
extern const char* const kHelpText;
// What --version prints: the program's name and the library's version.
std::string version_text();

}  // namespace batch
