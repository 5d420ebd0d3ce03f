// The pieces the writer's files share, for the host layer alone: the test
// seam's hook, the table of named temporary files a signal handler removes,
// the writer's locks and names, and one output on its way into place.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/durable_writer.h"
#include "platform/writer_seam.h"

namespace platform::parts {

// ---- Test seam (writer_seam.cpp).

// Records the step; returns the errno value a test makes it fail with, or 0.
int note(FileStep step);
bool unnamed_files_refused();
// The next value a test supplied for a temporary name; false when none is left.
bool supplied_name_value(uint64_t& value);

// ---- Named temporary files and signals (temp_files.cpp).

constexpr int kNoSlot = -1;       // the name is too long to be one anyway
constexpr int kRefusedSlot = -2;  // the process is ending: make no file

// Keeps the name of a file about to be made in `folder`; returns the slot,
// kNoSlot, or kRefusedSlot. Called with the cleanup signals held.
int claim_pending(int folder, const std::string& name);
// Whether the claimed name now stands for a file of ours (armed) or not (free).
void settle_pending(int slot, bool made);
void disarm_pending(int slot);
// Installs the cleanup on the signals that end the process, once.
void install_cleanup_handlers();

// Keeps the cleanup signals away while a temporary name is created and
// recorded, so a handler never runs on the thread that is filling a slot.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

// An exclusive lock on the open file itself; 0 or an errno value.
int lock_whole_file(int fd);
// Whether the writer may go on with a file after trying to lock it.
bool writer_keeps(int lock_err);
// Whether the open file is still the one at `name` in `folder`.
bool still_named(int fd, int folder, const std::string& name);
// The name a temporary file made from `value` has in its folder.
std::string temp_leaf(uint64_t value);
bool next_name_value(uint64_t& value);
inline constexpr int kNameAttempts = 64;

// ---- The durable writer (durable_writer.cpp).

std::string folder_of(const std::string& path);
std::string base_of(const std::string& path);
// Opens `name` in the folder without following a link, never outside it.
int open_beneath(int folder, const char* name, int flags, mode_t mode);

struct Output {
    int fd = -1;
    int folder = -1;          // the folder the file is made in
    bool own_folder = false;  // `folder` was opened for this output alone
    std::string name;         // the file this becomes, in the folder
    std::string temp;         // named temporary file in the folder; empty for an unnamed one
    int slot = -1;            // where `temp` is kept for the signal handler
    bool direct = false;      // a device or FIFO, written in place (host calls only)
    bool existed = false;     // a file was at the name when the output was opened
};

// How an output treats what it finds at its name that is no regular file.
enum class OddFile : uint8_t {
    refuse,         // kNotRegularFile; a link is replaced like a file
    write_in_place  // a device or FIFO is written as it is (the host calls, through links)
};

// Opens the folder of `path` for one output of its own.
int open_folder_for(const std::string& path, Output& out);
// Opens the output in out.folder under out.name (set by the caller).
int open_output(bool replace, OddFile odd, uint32_t mode_limit, Output& out);
// Closes the output and removes its temporary file; the name stays as it was.
void drop_output(Output& out);
// Flushes, names and closes the output; on failure drops it and leaves the name as it was.
int finish_output(Output& out, const OutputOptions& options);
// Writes all of `count` bytes, `moved` telling how many went; 0 or an errno value.
int write_all(int fd, const uint8_t* in, size_t count, size_t& moved);

}  // namespace platform::parts
