// Parses the command line of zuvaimg-batch into Options; any fault in it is a
// usage error with a message, never a partial run.

#include "batch/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "zuvaimg/zuvaimg.h"

namespace batch {

// The newline is part of the text because main.cpp prints it with fputs, which adds none.
std::string version_text() { return std::string("zuvaimg-batch ") + zuvaimg::version() + "\n"; }

// The frame sizes, defaults and choices are written out by hand, not taken from the parser, so a
// change to kLongOptions or to a default in Options has to be made here too.
const char* const kHelpText =
    "usage: zuvaimg-batch [OPTIONS] FRAME_OR_FOLDER...\n"
    "Develops raw frames into BMP (or PNG) pictures, or DNG masters, several at a time.\n"
    "A folder stands for the frames in it (not its subfolders, hidden files or pictures);\n"
    "'-' is one frame read from standard input (with --stdout).\n"
    "The job is told by the frame's size: 307200 bytes a 640x480 VGA frame, 76800 bytes\n"
    "a 320x240 VGA frame, 125952 bytes a library frame.\n"
    "\n"
    "  -o, --output DIR        write the pictures in DIR (created if needed);\n"
    "                          otherwise each goes beside its frame\n"
    "      --as JOB            develop every frame as JOB: vga, vga-half or library\n"
    "      --white-balance N   white balance of library frames (default 1)\n"
    "      --half              develop library frames at 320x240\n"
    "      --format FORMAT     write bmp (the default), png, or dng: a raw master of a\n"
    "                          VGA frame that raw editors open, with the picture inside\n"
    "      --png               write PNG instead of BMP (--format png)\n"
    "  -f, --force             replace pictures that exist\n"
    "  -n, --skip-existing     pass over frames whose picture exists (to resume a run)\n"
    "      --stdout            write the one picture to standard output\n"
    "  -j, --jobs N            develop N frames at a time (default: one per processor;\n"
    "                          either is lowered to what the free memory allows)\n"
    "      --manifest FILE     write FILE, a sha256sum list of the pictures made\n"
    "                          (with -o; names relative to DIR)\n"
    "  -q, --quiet             print only the lines of frames that failed\n"
    "  -h, --help              print this help and exit\n"
    "      --version           print the version and exit\n"
    "\n"
    "Exit status: 0 when every frame was converted, 1 when any failed, 2 for a usage\n"
    "error, 130 when interrupted. (zuvaimg itself returns 1 after success.)\n";

namespace {

// Numbering starts at 256, above what a char can hold, so these values cannot clash with the
// option letters that share the switch in parse_options.
enum LongOnly : int {
    opt_as = 256,
    opt_white_balance,
    opt_half,
    opt_png,
    opt_format,
    opt_version,
    opt_stdout,
    opt_manifest
};

// With a null flag pointer, getopt_long returns the last column. A long option with a short twin
// gives the twin's letter, so one case serves both spellings. The row of nulls ends the table and
// must stay last.
constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"as", required_argument, nullptr, opt_as},
    {"white-balance", required_argument, nullptr, opt_white_balance},
    {"half", no_argument, nullptr, opt_half},
    {"png", no_argument, nullptr, opt_png},
    {"format", required_argument, nullptr, opt_format},
    {"force", no_argument, nullptr, 'f'},
    {"skip-existing", no_argument, nullptr, 'n'},
    {"stdout", no_argument, nullptr, opt_stdout},
    {"manifest", required_argument, nullptr, opt_manifest},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal number within [lo, hi].
bool take_integer(const char* text, long lo, long hi, long& out) {
    // Without this check an empty text would pass as 0 wherever the range includes 0, since strtol
    // stops at once on the terminator.
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would make
    // a good number look bad.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // `end` stops at the first character not taken, so "12x" and "abc" both fail here. Leading
    // blanks and a plus sign are strtol's to accept: "+5" gives 5.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// The option getopt_long just refused, as it was written.
std::string last_option(int argc, char** argv) {
    const int i = optind - 1;
    std::string arg = (i >= 1 && i < argc) ? argv[i] : "";
    // A value after '=' is cut off, so "--colour=red" is named "--colour". Without an '=', find
    // gives npos and substr keeps the whole argument.
    if (arg.rfind("--", 0) == 0) return arg.substr(0, arg.find('='));
    // Only printable ASCII is shown as a letter. Zero and the values from 256 of the long-only
    // options fall through to the argument itself.
    if (optopt > ' ' && optopt < 127) return std::string("-") + static_cast<char>(optopt);
    return arg;
}

// Builds a fresh result, so options taken before the fault are dropped and the caller gets only
// defaults beside the message.
ParseResult usage_error(std::string message) {
    ParseResult r;
    r.what = Parsed::usage_error;
    r.error = std::move(message);
    return r;
}

}  // namespace

// Options are taken in order, and the first fault, --help or --version ends the parse. Rules
// between options are checked after the loop, when all of them are known, so their order on the
// command line does not matter there.
ParseResult parse_options(int argc, char** argv) {
    ParseResult result;
    Options& o = result.options;
    optind = 0;  // start afresh, so the parser can be run more than once
    // Keeps getopt_long from printing messages of its own; the fault travels back in
    // ParseResult::error instead.
    opterr = 0;
    for (;;) {
        // The leading ':' makes a missing argument come back as ':' rather than '?', which gives
        // it its own message below.
        const int c = getopt_long(argc, argv, ":o:fnj:qh", kLongOptions, nullptr);
        if (c == -1) break;
        long v = 0;
        switch (c) {
            case 'o':
                // An empty folder already means "beside each frame" in Options, so -o "" would
                // otherwise be taken silently as no -o.
                if (*optarg == '\0') return usage_error("empty output folder");
                o.output_folder = optarg;
                break;
            case opt_as:
                if (std::strcmp(optarg, "vga") == 0) {
                    o.job = Job::vga;
                } else if (std::strcmp(optarg, "vga-half") == 0) {
                    o.job = Job::vga_half;
                } else if (std::strcmp(optarg, "library") == 0) {
                    o.job = Job::library;
                } else {
                    return usage_error(std::string("--as takes vga, vga-half or library, not '") + optarg + "'");
                }
                break;
            case opt_white_balance:
                // The limits are those of int16_t, so the cast below cannot change the value.
                if (!take_integer(optarg, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(),
                                  v)) {
                    return usage_error(std::string("--white-balance takes a number from -32768 to 32767, not '") +
                                       optarg + "'");
                }
                o.white_balance = static_cast<int16_t>(v);
                break;
            case opt_half: o.half = true; break;
            // Clearing dng keeps the two flags from both being set, and lets the later option win:
            // "--format dng --png" writes PNG.
            case opt_png: o.png = true, o.dng = false; break;
            case opt_format:
                if (std::strcmp(optarg, "bmp") == 0 || std::strcmp(optarg, "png") == 0 ||
                    std::strcmp(optarg, "dng") == 0) {
                    // Both flags are set afresh, so bmp, which has no flag of its own, also undoes
                    // an earlier --png.
                    o.png = std::strcmp(optarg, "png") == 0;
                    o.dng = std::strcmp(optarg, "dng") == 0;
                } else {
                    return usage_error(std::string("--format takes bmp, png or dng, not '") + optarg + "'");
                }
                break;
            case 'f': o.force = true; break;
            case 'n': o.skip_existing = true; break;
            case opt_stdout: o.to_stdout = true; break;
            case opt_manifest:
                if (*optarg == '\0') return usage_error("empty manifest name");
                o.manifest = optarg;
                break;
            case 'j':
                // 0 is refused because Options::jobs uses it for "not given", where run() counts
                // the processors instead.
                if (!take_integer(optarg, 1, 4096, v)) {
                    return usage_error(std::string("-j takes a number of frames from 1 to 4096, not '") + optarg + "'");
                }
                o.jobs = static_cast<int>(v);
                break;
            case 'q': o.quiet = true; break;
            // Returns before operands are looked at, so -h works alone. "-h --bogus" prints the
            // help, while "--bogus -h" is a usage error.
            case 'h': result.what = Parsed::help; return result;
            case opt_version: result.what = Parsed::version; return result;
            case ':': return usage_error(std::string("option '") + last_option(argc, argv) + "' needs an argument");
            default: return usage_error("unknown option '" + last_option(argc, argv) + "'");
        }
    }
    // What getopt_long leaves from optind on are the operands. A lone "-" counts as one, which is
    // how standard input gets here.
    for (int i = optind; i < argc; ++i) o.operands.emplace_back(argv[i]);
    if (o.operands.empty()) return usage_error("no frames or folders given");
    if (o.force && o.skip_existing) return usage_error("--force and --skip-existing exclude each other");
    // As --manifest needs --output, this also rules out --stdout together with --manifest.
    if (o.to_stdout && !o.output_folder.empty()) return usage_error("--stdout and --output exclude each other");
    // Its names are relative to the one output folder.
    if (!o.manifest.empty() && o.output_folder.empty()) return usage_error("--manifest needs --output");
    return result;
}

}  // namespace batch
