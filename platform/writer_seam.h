// Test seam of the durable writer: the steps an output goes through, a hook at
// each, failures to inject and temporary names to use. Off unless a test sets it.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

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
}  // namespace platform
