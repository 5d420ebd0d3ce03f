// Converts one frame: reads it, develops it through the public library,
// encodes the picture and writes it into its output folder's descriptor (or
// to standard output).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "batch/failure_lines.h"
#include "batch/frame_reading.h"
#include "batch/runner.h"
#include "platform/files.h"
#include "zuvaimg/zuvaimg.h"

namespace batch {
namespace {

// Writes all of `bytes`; 0 or an errno value.
int write_all(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += static_cast<size_t>(n);
    }
    return 0;
}

constexpr const char* kExists = "exists (use --force)";

std::string base_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Closes a descriptor opened for one frame.
class OwnedFolder {
public:
    explicit OwnedFolder(int fd) : fd_(fd) {}
    ~OwnedFolder() {
        if (fd_ >= 0) close(fd_);
    }
    OwnedFolder(const OwnedFolder&) = delete;
    OwnedFolder& operator=(const OwnedFolder&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Writes the picture's file to standard output or into its folder; "" or the failure's reason.
std::string write_picture(const Options& options, const Frame& frame, int folder, const std::string& name,
                          std::span<const uint8_t> file, const struct stat& frame_file, Digest* digest) {
    if (file.empty()) return "cannot encode the picture";
    if (options.to_stdout) {
        const int err = write_all(STDOUT_FILENO, file);
        return err == 0 ? "" : text_of({"cannot write standard output: ", error_text(err)});
    }
    platform::OutputOptions out;
    out.replace = options.force;
    out.defer_flush = true;
    // No more readable than its frame: a picture of a frame others may not read
    // is not for them either.
    out.mode_limit = platform::mode_limit_of(frame_file.st_mode);
    // The picture carries its frame's time, as a copy would.
    out.modified = &frame_file.st_mtim;
    const int err = platform::write_file_in(folder, name, file, out);
    if (err == EEXIST && !options.force) return options.skip_existing ? std::string(kSkippedFrame) : kExists;
    if (err == platform::kNotRegularFile)
        return text_of({"cannot write ", shown(frame.output), ": not a regular file"});
    if (err != 0) return text_of({"cannot write ", shown(frame.output), ": ", error_text(err)});
    if (digest != nullptr) *digest = sha256_of(file);
    return "";
}

std::string convert_one(const Options& options, const Frame& frame, WorkerBuffers& kept, int folder, Digest* digest) {
    if (frame.unlisted != 0) return text_of({"cannot read: ", error_text(frame.unlisted)});
    const OwnedFolder own(!options.to_stdout && folder < 0 ? platform::open_output_folder(folder_of(frame.output))
                                                           : -1);
    if (!options.to_stdout && folder < 0) {
        if (own.fd() < 0) return text_of({"cannot write ", shown(frame.output), ": ", error_text(errno)});
        folder = own.fd();
    }
    const std::string name = base_of(frame.output);
    struct stat st {};
    // Spare the work when the picture would not be written anyway.
    if (!options.to_stdout && !options.force && fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return options.skip_existing ? std::string(kSkippedFrame) : kExists;
    }
    zuvaimg::FrameKind kind = zuvaimg::FrameKind::vga;
    size_t bytes = 0;
    struct stat frame_file {};
    std::vector<uint8_t>& buffer = kept.frame;
    std::string reason = read_frame(options, frame, buffer, kind, bytes, frame_file);
    if (!reason.empty()) return reason;
    const bool library = kind == zuvaimg::FrameKind::library;
    if (options.dng && !zuvaimg::dng_refusal(kind).empty()) {
        return text_of({"cannot encode: ", zuvaimg::dng_refusal(kind)});
    }
    const std::span<const uint8_t> raw(buffer.data(), bytes);
    const auto [width, height] = zuvaimg::sides_of(kind);
    if (!library && !options.png && !options.dng) {
        // A VGA frame's BMP file is developed straight into the worker's kept
        // buffer: no picture between, no fresh memory for either.
        if (const std::optional<zuvaimg::Error> error = zuvaimg::develop_vga_bmp(raw, width, height, kept.picture)) {
            return text_of({"cannot develop: ", zuvaimg::describe(*error)});
        }
        return write_picture(options, frame, folder, name, kept.picture, frame_file, digest);
    }
    zuvaimg::Result developed = library ? zuvaimg::develop_library_frame(raw, options.white_balance, options.half)
                                        : zuvaimg::develop_vga(raw, width, height);
    if (!developed) return text_of({"cannot develop: ", developed.error()});
    // A regular file's time goes into a PNG's tIME chunk and a DNG master.
    const std::optional<int64_t> modified =
        S_ISREG(frame_file.st_mode) ? std::optional<int64_t>(frame_file.st_mtim.tv_sec) : std::nullopt;
    // A DNG master records its frame's file name, without the folders.
    const std::string original = frame.input == kStandardInput ? std::string() : base_of(frame.input);
    const std::vector<uint8_t> file = options.dng
                                          ? zuvaimg::encode_dng(raw, width, height, *developed, {original, modified})
                                      : options.png ? zuvaimg::encode_png(*developed, modified)
                                                    : zuvaimg::encode_bmp(*developed);
    return write_picture(options, frame, folder, name, file, frame_file, digest);
}

}  // namespace

std::string_view convert_frame(const Options& options, const Frame& frame, WorkerBuffers& kept, int folder,
                               Digest* digest) {
    std::string& scratch = kept.scratch;
    try {
        scratch = convert_one(options, frame, kept, folder, digest);
        if (scratch == kSkippedFrame) return kSkippedFrame;
        if (scratch == kStoppedFrame) return kStoppedFrame;
        return scratch;
    } catch (const std::bad_alloc&) {
        // One frame that memory cannot be found for fails; the run goes on.
        kept = {};
        return "cannot develop: out of memory";
    }
}

}  // namespace batch
