// Expands operands into frames and their outputs. A folder stands for the
// regular files in it, in byte order of their names; its subfolders, hidden
// files and pictures (.bmp, .png, as left by an earlier run) are passed over.
// With --skip-existing a frame whose picture exists is left out of the plan: a
// picture is only ever named once complete, so an existing one is whole.

#include "batch/plan.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <utility>

namespace batch {
namespace {

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool ends_with_picture_extension(const std::string& name) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return false;
    const char* ext = name.c_str() + dot;
    return strcasecmp(ext, ".bmp") == 0 || strcasecmp(ext, ".png") == 0 || strcasecmp(ext, ".dng") == 0;
}

// Whether a folder entry is a frame: a regular file, or a link that cannot be
// followed (kept so that its failure is reported rather than passed over).
bool is_frame_entry(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The folder's frames, or an errno value when it cannot be listed (a folder the
// user named must not silently stand for no frames). `plain` gets, beside each,
// whether the listing gave it as a regular file (no link, so never followed).
int frames_in_folder(const std::string& folder, std::vector<std::string>& found, std::vector<uint8_t>& plain) {
    std::vector<std::pair<std::string, bool>> names;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return errno;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(d);
        if (e == nullptr) break;
        std::string n = e->d_name;
        if (n.empty() || n[0] == '.' || ends_with_picture_extension(n)) continue;
        // The listing's own type spares a look-up for the usual plain file.
        const bool regular = e->d_type == DT_REG;
        if (regular || is_frame_entry(join(folder, n))) names.emplace_back(std::move(n), regular);
    }
    const int err = errno;
    closedir(d);
    if (err != 0) return err;
    std::sort(names.begin(), names.end());
    for (auto& [n, regular] : names) {
        found.push_back(join(folder, n));
        plain.push_back(regular ? 1 : 0);
    }
    return 0;
}

// One spelling for every path to the same place: the folder resolved and the
// name kept, except that a frame's name that is a link (`follow`) stands for
// the file it leads to. A picture's name is never followed: a link there is
// replaced, not written through. Each folder is resolved once (`folders` keeps
// them); a name in it is looked up on its own and resolved only when it is a link.
std::string canonical(const std::string& folder, const std::string& name,
                      std::unordered_map<std::string, std::string>& folders, bool follow) {
    char buf[PATH_MAX];
    auto [at, fresh] = folders.try_emplace(folder);
    if (fresh) at->second = realpath(folder.c_str(), buf) != nullptr ? buf : "";
    const std::string& resolved = at->second;
    // A folder that cannot be resolved (one not made yet) has no name in it
    // that can: the path is kept as given, without a look-up of each part of
    // it for every picture.
    if (resolved.empty()) return join(folder, name);
    if (!name.empty() && name != "." && name != "..") {
        std::string inside = join(resolved, name);
        struct stat st {};
        if (!follow || lstat(inside.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return inside;
    }
    if (realpath(join(folder, name).c_str(), buf) != nullptr) return buf;
    return join(resolved, name);
}

// Standard input and output carry one frame and one picture, and never a terminal.
std::string check_streams(const Options& options, const std::vector<std::string>& inputs, size_t unlisted) {
    const auto from_stdin = std::count(inputs.begin(), inputs.end(), kStandardInput);
    if (from_stdin > 1) return "standard input ('-') can be read only once";
    if (from_stdin == 1) {
        if (!options.to_stdout) return "a frame from standard input ('-') needs --stdout: its picture has no name";
        if (isatty(STDIN_FILENO) != 0) return "standard input is a terminal, not a frame";
    }
    if (options.to_stdout) {
        const size_t frames = inputs.size() + unlisted;
        if (frames != 1) return "--stdout takes exactly one frame, not " + std::to_string(frames);
        if (isatty(STDOUT_FILENO) != 0) return "--stdout: standard output is a terminal; redirect it to a file or pipe";
        // Standard output opened on the frame itself (1<> frame): the picture would be written over it.
        struct stat out {};
        if (fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode)) {
            for (const std::string& in : inputs) {
                struct stat st {};
                const int got = in == kStandardInput ? fstat(STDIN_FILENO, &st) : stat(in.c_str(), &st);
                if (got == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino) {
                    return "--stdout: standard output is the frame " + in + "; the picture would be written over it";
                }
            }
        }
    }
    return "";
}

}  // namespace

std::string output_name(const std::string& frame_name, bool png, bool dng) {
    const auto dot = frame_name.find_last_of('.');
    // A leading dot starts a hidden name, not an extension.
    const std::string stem = (dot == std::string::npos || dot == 0) ? frame_name : frame_name.substr(0, dot);
    return stem + (dng ? ".dng" : png ? ".png" : ".bmp");
}

PlanResult make_plan(const Options& options) {
    PlanResult result;
    std::vector<std::string> inputs;
    std::vector<uint8_t> plain;  // beside each input: a regular file as its folder listed it
    for (const std::string& operand : options.operands) {
        struct stat st {};
        if (operand != kStandardInput && stat(operand.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (const int err = frames_in_folder(operand, inputs, plain); err != 0) {
                result.plan.frames.push_back({operand, "", err});
            }
        } else {
            inputs.push_back(operand);  // a file, standard input, or a name whose failure is reported when it is read
            plain.push_back(0);
        }
    }

    if (std::string error = check_streams(options, inputs, result.plan.frames.size()); !error.empty()) {
        result.error = std::move(error);
        return result;
    }
    if (options.to_stdout) {
        if (!inputs.empty()) result.plan.frames.push_back({inputs.front(), ""});
        result.ok = true;
        return result;
    }

    std::unordered_map<std::string, std::string> resolved_folders;
    std::unordered_map<std::string, size_t> input_at;
    for (size_t i = 0; i < inputs.size(); ++i) {
        // A name listed as a regular file is no link: it is not looked up again to see.
        input_at.emplace(canonical(folder_of(inputs[i]), base_of(inputs[i]), resolved_folders, plain[i] == 0), i);
    }

    std::unordered_map<std::string, size_t> output_of;    // canonical output -> frame
    std::unordered_map<std::string, size_t> folder_seen;  // folder -> its index
    Plan& plan = result.plan;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& in = inputs[i];
        const std::string folder = options.output_folder.empty() ? folder_of(in) : options.output_folder;
        const std::string name = output_name(base_of(in), options.png, options.dng);
        const std::string key = canonical(folder, name, resolved_folders, false);
        const auto [at, fresh] = output_of.emplace(key, i);
        if (!fresh) {
            result.error = inputs[at->second] + " and " + in + " would both be written to " + join(folder, name);
            return result;
        }
        if (input_at.count(key) != 0) {
            result.error = in + " would be written over the frame " + inputs[input_at[key]];
            return result;
        }
        struct stat st {};
        if (options.skip_existing && lstat(join(folder, name).c_str(), &st) == 0) {
            ++plan.skipped;
            continue;
        }
        const auto [seen, first] = folder_seen.emplace(folder, plan.output_folders.size());
        if (first) plan.output_folders.push_back(folder);
        plan.frames.push_back({in, join(folder, name), 0, seen->second});
    }
    if (!options.manifest.empty()) {
        // The manifest is written last, over whatever is at its name: never a frame or a picture.
        const std::string key =
            canonical(folder_of(options.manifest), base_of(options.manifest), resolved_folders, false);
        const std::string follow =
            canonical(folder_of(options.manifest), base_of(options.manifest), resolved_folders, true);
        if (input_at.count(follow) != 0 || input_at.count(key) != 0) {
            result.error = "--manifest " + options.manifest + " is the frame " +
                           inputs[input_at.count(key) != 0 ? input_at[key] : input_at[follow]];
            return result;
        }
        if (output_of.count(key) != 0) {
            result.error = "--manifest " + options.manifest + " is the picture of " + inputs[output_of[key]];
            return result;
        }
    }
    result.ok = true;
    return result;
}

int make_folders(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const auto slash = path.find_last_of('/', path.find_last_not_of('/'));
    if (slash != std::string::npos && slash > 0) {
        const int err = make_folders(path.substr(0, slash));
        if (err != 0) return err;
    }
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return 0;
    return errno;
}

}  // namespace batch
