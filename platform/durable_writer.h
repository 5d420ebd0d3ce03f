// The durable writer: a file's whole new contents written into a folder's
// descriptor, flushed, and only then given its name, so the name always
// stands for the old file or the complete new one.
#pragma once

#include <time.h>

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// How write_whole_file puts a finished file in place.
struct OutputOptions {
    // false: a file already at the path is left alone and the write fails with EEXIST.
    bool replace = true;
    // A new file is named without a flush of its own, and its folder is not
    // flushed; the caller makes it durable later with flush_file_system. A file
    // that replaces another is still flushed before it takes its place, so the
    // old contents are never traded for lost ones.
    bool defer_flush = false;
    // The permission bits the file may have at most (a new file has 0666 under
    // the umask, a replacing one those of the file it replaces).
    uint32_t mode_limit = 07777;
    // When set, the file's modification time, given before it has its name.
    const timespec* modified = nullptr;
};

// What write_file_in returns when the name is a device, a FIFO or a socket,
// which it neither writes through nor replaces. Not an errno value.
inline constexpr int kNotRegularFile = 0x10000;

// Opens a folder for write_file_in, following links in its path as they are
// now; later changes to the path do not move the descriptor. -1 with errno set.
int open_output_folder(const std::string& path);

// Writes `bytes` as the whole new contents of the file `name` (one name, no
// slash) in the folder open as `folder`, the way a file opened with OF_CREATE
// is written and committed. Every step is taken relative to the descriptor and
// none follows a link: a symbolic link at the name is replaced by the file
// itself, as any other file would be. Safe to call from several threads at
// once. Returns 0, or the errno value of the step that failed (or
// kNotRegularFile); the name is then as it was.
int write_file_in(int folder, const std::string& name, std::span<const uint8_t> bytes, const OutputOptions& options);

// write_file_in on the folder and name of `path`, the folder opened for this one write.
int write_whole_file(const std::string& path, std::span<const uint8_t> bytes, const OutputOptions& options);

// Bits a picture of a file with mode `frame_mode` may have: a class of users
// (owner, group, others) that may not read the frame gets no access at all.
uint32_t mode_limit_of(uint32_t frame_mode);

// Flushes everything written to the file system that holds the folder open as
// `folder` (one call for all the deferred files there). Returns 0 or an errno value.
int flush_file_system(int folder);
int flush_file_system(const std::string& folder);

}  // namespace platform
