// Files of the host: open, read and write a 32-bit count in one call, close.
// A file opened for creation is built as a temporary file in its folder and only
// takes the named file's place when committed, so a failed write loses nothing.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

using HFILE = int32_t;
inline constexpr HFILE HFILE_ERROR = -1;

inline constexpr uint16_t OF_READ = 0x0000;
inline constexpr uint16_t OF_WRITE = 0x0001;
inline constexpr uint16_t OF_CREATE = 0x1000;

HFILE OpenFile(const char* path, uint16_t style);
// Move `count` bytes, looping over partial transfers; return the count moved
// (short at end of file or on error, HFILE_ERROR if nothing could be moved).
// The host's names for these calls, which the conversion code uses as they stand.
int32_t _hread(HFILE file, void* buffer, int32_t count);         // NOLINT(bugprone-reserved-identifier)
int32_t _hwrite(HFILE file, const void* buffer, int32_t count);  // NOLINT(bugprone-reserved-identifier)
// Closes the file. A created file that was not committed is discarded: its
// temporary file is removed and the named file stays as it was.
HFILE _lclose(HFILE file);  // NOLINT(bugprone-reserved-identifier): the host's name

namespace platform {
// Fills each of the descriptors 0, 1 and 2 that is closed, so that no file
// opened later takes a standard stream's number (and receives what the program
// writes there). The filler is a descriptor no read or write succeeds on (EBADF,
// as on the closed one), so the stream still behaves as closed; /dev/null where
// that cannot be had. Call first in main, before anything is opened. False when
// one could not be filled; the program must then not go on.
bool fill_closed_standard_streams();

// Ignores SIGPIPE and SIGXFSZ for the process: a write to a reader that went
// away, or past the file size limit, then fails with EPIPE or EFBIG and is
// reported like any other failed write instead of ending the process.
void ignore_write_signals();

// Finishes a file opened with OF_CREATE: flushes it to stable storage, puts it in
// place of the named file, closes it and flushes the folder. On any failure the
// temporary file is removed, the handle closed, and false returned.
bool commit_and_close(HFILE file);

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

// Removes the named temporary files of writes still in progress, and makes
// sure no new one is made. Safe to call from a signal handler; meant for one
// that is about to end the process.
void remove_pending_temp_files();

// Removes the temporary files in the folder open as `folder` that a writer
// killed outright (a SIGKILL, a crash) left there: those whose writer's lock is
// gone and that nothing has written to for kStaleSeconds, so that a live
// writer's file is kept where its lock cannot be seen (another host writing
// into a share, a file system without locks). Returns how many it removed.
inline constexpr int64_t kStaleSeconds = 3600;
int remove_stale_temp_files(int folder);
int remove_stale_temp_files(const std::string& folder);

// Test seam: while set, files are read from and created in this map (path to
// contents) instead of the file system. Created files appear on commit.
using MemoryFiles = std::map<std::string, std::vector<uint8_t>>;
void use_memory_files(MemoryFiles* files);

// Test seam of the writer: the steps an output goes through, in order.
enum class FileStep : uint8_t {
    open_unnamed,  // unnamed temporary file created in the folder
    open_named,    // named temporary file created exclusively, and locked
    lock_named,    // between the exclusive create and the lock of a named temporary file
    open_direct,   // a device or FIFO opened to be written in place
    write,         // bytes written to the file
    fsync_file,    // the file's contents flushed
    link,          // the unnamed file given a name
    rename,        // the temporary name moved over the output's
    fsync_folder,  // the folder flushed, making the name durable
    syncfs,        // flush_file_system: the whole file system flushed
};
// While set, every step of every output is appended here.
void record_file_steps(std::vector<FileStep>* log);
// While set, called at every step of every output, just before the step is taken.
void watch_file_steps(void (*hook)(FileStep step));
// While true, unnamed temporary files are treated as unsupported by the file system.
void refuse_unnamed_files(bool refuse);
// While set, temporary names are made from these values, front first, before
// the random source is used.
void supply_temp_names(std::vector<uint64_t>* values);
// While `err` is not 0, the step (write, fsync_file, link, rename, fsync_folder
// or syncfs) fails with that errno value instead of being taken; lock_named
// makes the lock's own result that value.
void fail_file_step(FileStep step, int err);
// The temporary name a value gives in `folder`.
std::string temp_name_for(const std::string& folder, uint64_t value);
}  // namespace platform
