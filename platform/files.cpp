// POSIX implementation of the host file calls. An output is built as an unnamed
// file in its folder, flushed, and only then given its name, so a process that
// dies first leaves nothing. Where the file system has no unnamed files, an
// exclusive temporary file with a random name stands in, removed when a signal
// ends the process. Every temporary file is locked by its writer for its life,
// so one found unlocked later is known to be a leftover. Devices, FIFOs and the
// like are written directly.

#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/fault_seam.h"

namespace {

// ---- Test seam of the writer (set only by tests, before any output is written).

std::vector<platform::FileStep>* g_steps = nullptr;
void (*g_step_hook)(platform::FileStep) = nullptr;
bool g_refuse_unnamed = false;
std::vector<uint64_t>* g_supplied_names = nullptr;
platform::FileStep g_failing_step = platform::FileStep::open_unnamed;
int g_failing_err = 0;

// Records the step; returns the errno value a test makes it fail with, or 0.
int note(platform::FileStep step) {
    if (g_steps != nullptr) g_steps->push_back(step);
    if (g_step_hook != nullptr) g_step_hook(step);
    return step == g_failing_step ? g_failing_err : 0;
}

// ---- Named temporary files in use, kept where a signal handler can reach them.

// A slot goes free -> filling -> armed -> free as its owner uses it. It is
// filling from just before the file is made under its name until the owner
// knows whether that worked, so a handler on another thread that sees it waits
// (the owner, with the signals held, is never the handler's thread) and then
// takes an armed slot (-> taken) for good, since the process then ends.
enum SlotState : int { slot_free, slot_filling, slot_armed, slot_taken };
struct PendingName {
    std::atomic<int> state{slot_free};
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};
constexpr int kPendingSlots = 256;
// Constant-initialised, so the table lies in zeroed memory that no page of is
// touched before a slot is used (a dynamic initialiser would fault in 1 MiB at
// every start).
constinit PendingName g_pending[kPendingSlots];

// Set once a handler has begun removing the temporary files: from then on no
// new one is made, so none can appear behind the handler's sweep of the slots.
std::atomic<bool> g_ending{false};
constexpr int kNoSlot = -1;       // the name is too long to be one anyway
constexpr int kRefusedSlot = -2;  // the process is ending: make no file

// Keeps the name of a file about to be made; returns the slot, kNoSlot, or
// kRefusedSlot. Waits for a free slot when all are in use (each is held only
// while one file is written). Called with the cleanup signals held.
int claim_pending(int folder, const std::string& name) {
    if (name.size() > NAME_MAX) return kNoSlot;
    for (;;) {
        for (int i = 0; i < kPendingSlots; ++i) {
            int expected = slot_free;
            if (!g_pending[i].state.compare_exchange_strong(expected, slot_filling)) continue;
            // After the claim, so that a handler either sees this slot filling
            // (and waits for it) or has already said the process is ending.
            if (g_ending.load()) {
                g_pending[i].state.store(slot_free);
                return kRefusedSlot;
            }
            g_pending[i].folder = folder;
            std::memcpy(g_pending[i].name, name.c_str(), name.size() + 1);
            return i;
        }
        if (g_ending.load()) return kRefusedSlot;
        const timespec pause{0, 100000};
        nanosleep(&pause, nullptr);
    }
}

// Whether the claimed name now stands for a file of ours (armed) or not (free).
void settle_pending(int slot, bool made) {
    if (slot >= 0) g_pending[slot].state.store(made ? slot_armed : slot_free);
}

void disarm_pending(int slot) {
    if (slot < 0) return;
    int expected = slot_armed;
    g_pending[slot].state.compare_exchange_strong(expected, slot_free);
}

void remove_and_reraise(int sig) {
    // The interrupted code may be about to read errno (if the signal is held
    // somewhere, the handler returns into it before the process ends).
    const int saved = errno;
    platform::remove_pending_temp_files();
    // Only now does the signal get its default action back, which ends the
    // process once the handler returns and the signal is unblocked. Reset on
    // entry (SA_RESETHAND), it would leave a moment, while the kernel enters the
    // handler, in which a second one (a second Ctrl-C) ends the process at once
    // with the files still there.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    errno = saved;
}

// The signals whose default action ends the process and that a handler can
// take: each removes the named temporary files first.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE, SIGXFSZ};

// Installs the cleanup on those signals the first time a named temporary file
// is used, except those the program handles or ignores itself.
void install_cleanup_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : kCleanupSignals) {
            struct sigaction old {};
            if (sigaction(sig, nullptr, &old) != 0) continue;
            if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
            struct sigaction act {};
            act.sa_handler = remove_and_reraise;
            sigemptyset(&act.sa_mask);
            for (int other : kCleanupSignals) sigaddset(&act.sa_mask, other);
            act.sa_flags = 0;
            sigaction(sig, &act, nullptr);
        }
    });
}

// Keeps the cleanup signals away while a temporary name is created and
// recorded, so a handler never runs on the thread that is filling a slot.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kCleanupSignals) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

// ---- Locks that mark a temporary file as its writer's.

// An exclusive lock on the open file itself (not the process), held until the
// file is closed, which a killed writer's is at once.
int lock_whole_file(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// Whether the writer may go on with the file after trying to lock it: yes when
// locked, and yes where the file system has no such locks (a sweep cannot take
// them there either); no when another process holds the lock, which only a
// sweep that found the new file does.
bool writer_keeps(int lock_err) { return lock_err != EAGAIN && lock_err != EACCES; }

// Whether the open file is still the one at `name`: a sweep that took the file
// in the moment before its writer's lock, and has already removed it, leaves
// the writer holding a file no name leads to.
bool still_named(int fd, int folder, const std::string& name) {
    struct stat open_file {};
    struct stat at_name {};
    if (fstat(fd, &open_file) != 0 || fstatat(folder, name.c_str(), &at_name, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return open_file.st_nlink > 0 && open_file.st_dev == at_name.st_dev && open_file.st_ino == at_name.st_ino;
}

// Whether `name` is one a temporary file of this writer could have.
bool is_temp_name(const char* name) {
    constexpr char kLead[] = ".zuvaimg-";
    constexpr size_t kLeadLen = sizeof kLead - 1;
    if (std::strncmp(name, kLead, kLeadLen) != 0 || std::strlen(name) != kLeadLen + 16 + 4) return false;
    for (size_t i = kLeadLen; i < kLeadLen + 16; ++i) {
        const char c = name[i];
        if ((c < '0' || c > '9') && (c < 'a' || c > 'f')) return false;
    }
    return std::strcmp(name + kLeadLen + 16, ".tmp") == 0;
}

// ---- Names and paths.

std::string folder_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links to the file they finally name (which need not exist).
bool resolve_links(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char buf[PATH_MAX];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
        if (n < 0) return false;
        std::string link(buf, static_cast<size_t>(n));
        if (link.empty() || link[0] != '/') {
            std::string relative = folder_of(path);
            relative += '/';
            relative += link;
            link = std::move(relative);
        }
        path = std::move(link);
    }
    return false;  // a loop of links
}

// The name a temporary file made from `value` has in its folder.
std::string temp_leaf(uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string name = ".zuvaimg-";
    for (int i = 0; i < 16; ++i) name += digits[(value >> (4 * i)) & 15];
    name += ".tmp";
    return name;
}

bool next_name_value(uint64_t& value) {
    if (g_supplied_names != nullptr && !g_supplied_names->empty()) {
        value = g_supplied_names->front();
        g_supplied_names->erase(g_supplied_names->begin());
        return true;
    }
    return getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value);
}

constexpr int kNameAttempts = 64;

// Opens `name` in the folder without following a link on the way, and never
// outside the folder: openat2 with both refusals where the kernel has it, else
// openat with O_NOFOLLOW (the same for a name of one component).
int open_beneath(int folder, const char* name, int flags, mode_t mode) {
    static std::atomic<bool> no_openat2{false};
    if (!no_openat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW);
        how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        const long fd = syscall(SYS_openat2, folder, name, &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
        no_openat2.store(true, std::memory_order_relaxed);
    }
    return openat(folder, name, flags | O_NOFOLLOW, mode);
}

// ---- One output file on its way into place.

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

// Opens without blocking, so a FIFO with no peer cannot hang the run, then
// switches back to blocking transfers.
int open_without_waiting(const char* path, int access) {
    int fd = open(path, access | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool unnamed_files_unsupported(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

int open_named_temp(Output& out) {
    install_cleanup_handlers();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        uint64_t value = 0;
        if (!next_name_value(value)) return errno != 0 ? errno : EIO;
        std::string name = temp_leaf(value);
        const SignalsHeld held;
        const int slot = claim_pending(out.folder, name);
        if (slot == kRefusedSlot) return EINTR;
        // Exclusive, and never through a link: a file already at the name is not ours.
        int fd = open_beneath(out.folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        int err = fd >= 0 ? 0 : errno;
        if (fd >= 0) {
            const int injected = note(platform::FileStep::lock_named);
            const int lock_err = injected != 0 ? injected : lock_whole_file(fd);
            if (!writer_keeps(lock_err) || !still_named(fd, out.folder, name)) {
                // A sweep took the file in the moment before the lock: it removes it,
                // or has removed it already. Another name, then.
                close(fd);
                fd = -1;
                err = EEXIST;
            }
        }
        if (fd >= 0) note(platform::FileStep::open_named);
        settle_pending(slot, fd >= 0);
        if (fd >= 0) {
            out.fd = fd;
            out.slot = slot;
            out.temp = std::move(name);
            return 0;
        }
        if (err != EEXIST) return err;
    }
    return EEXIST;
}

void drop_output(Output& out) {
    if (out.fd >= 0) close(out.fd);
    out.fd = -1;
    if (!out.temp.empty()) {
        unlinkat(out.folder, out.temp.c_str(), 0);
        disarm_pending(out.slot);
        out.temp.clear();
        out.slot = -1;
    }
    if (out.own_folder && out.folder >= 0) close(out.folder);
    out.folder = -1;
    out.own_folder = false;
}

// Opens the folder of `path` for one output of its own.
int open_folder_for(const std::string& path, Output& out) {
    out.folder = platform::open_output_folder(folder_of(path));
    if (out.folder < 0) return errno;
    out.own_folder = true;
    out.name = base_of(path);
    return 0;
}

// How an output treats what it finds at its name that is no regular file.
enum class OddFile : uint8_t {
    refuse,         // kNotRegularFile; a link is replaced like a file
    write_in_place  // a device or FIFO is written as it is (the host calls, through links)
};

// Opens the output in out.folder under out.name (set by the caller).
int open_output(bool replace, OddFile odd, uint32_t mode_limit, Output& out) {
    if (out.name.empty() || out.name == "." || out.name == ".." || out.name.find('/') != std::string::npos) {
        return out.name.empty() ? ENOENT : EINVAL;
    }
    struct stat st {};
    out.existed = fstatat(out.folder, out.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (out.existed && !replace) return EEXIST;
    if (out.existed && S_ISDIR(st.st_mode)) return EISDIR;
    const bool link = out.existed && S_ISLNK(st.st_mode);
    if (out.existed && !S_ISREG(st.st_mode) && !link) {
        if (odd == OddFile::refuse) return platform::kNotRegularFile;
        // A device or FIFO cannot be replaced: write it as it is.
        out.fd = -1;
        const int fd = open_beneath(out.folder, out.name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
        if (fd < 0) return errno;
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        out.fd = fd;
        out.direct = true;
        note(platform::FileStep::open_direct);
        return 0;
    }
    int err = EOPNOTSUPP;
    if (!g_refuse_unnamed) {
        out.fd = open_beneath(out.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        err = out.fd >= 0 ? 0 : errno;
        // Locked while no one else can see it, so it is never found unlocked once named.
        if (err == 0) lock_whole_file(out.fd);
        if (err == 0) note(platform::FileStep::open_unnamed);
    }
    if (err != 0 && unnamed_files_unsupported(err)) err = open_named_temp(out);
    if (err != 0) return err;
    // A replaced file keeps its permission bits (a replaced link has none to
    // keep); a new one has 0666 under the umask. Either within the limit.
    struct stat made {};
    if (fstat(out.fd, &made) != 0) err = errno;
    const uint32_t want = (out.existed && !link ? st.st_mode : made.st_mode) & 07777 & mode_limit;
    if (err == 0 && want != (made.st_mode & 07777) && fchmod(out.fd, want) != 0) err = errno;
    if (err != 0) {
        drop_output(out);
        return err;
    }
    return 0;
}

// Gives the unnamed file `fd` the name `name` in `folder`; fails with EEXIST if it is taken.
int link_unnamed(int fd, int folder, const std::string& name) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, proc, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    // No /proc: name the descriptor itself (needs the privilege to do so).
    if (linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

int flush_contents(Output& out) {
    if (const int injected = note(platform::FileStep::fsync_file)) return injected;
    return fsync(out.fd) == 0 ? 0 : errno;
}

// Names the unnamed output: straight at its name when that is free, else at a
// fresh temporary name that then moves over whatever is at the name.
int name_unnamed(Output& out, const platform::OutputOptions& options, bool flushed) {
    if (!out.existed || !options.replace) {
        int err = note(platform::FileStep::link);
        if (err == 0) err = link_unnamed(out.fd, out.folder, out.name);
        if (err != EEXIST || !options.replace) return err;
        // A file appeared at the name meanwhile; it is replaced like any other.
        if (!flushed && (err = flush_contents(out)) != 0) return err;
    }
    install_cleanup_handlers();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        uint64_t value = 0;
        if (!next_name_value(value)) return errno != 0 ? errno : EIO;
        std::string name = temp_leaf(value);
        int err = 0;
        {
            const SignalsHeld held;
            const int slot = claim_pending(out.folder, name);
            if (slot == kRefusedSlot) return EINTR;
            err = note(platform::FileStep::link);
            if (err == 0) err = link_unnamed(out.fd, out.folder, name);
            settle_pending(slot, err == 0);
            if (err == 0) {
                out.slot = slot;
                out.temp = std::move(name);
            }
        }
        if (err == EEXIST) continue;
        if (err != 0) return err;
        if (const int injected = note(platform::FileStep::rename)) return injected;
        if (renameat(out.folder, out.temp.c_str(), out.folder, out.name.c_str()) != 0) return errno;
        disarm_pending(out.slot);
        out.temp.clear();
        out.slot = -1;
        return 0;
    }
    return EEXIST;
}

// Moves the named temporary file to its name only while that is free; EEXIST otherwise.
int rename_exclusive(const Output& out) {
    if (renameat2(out.folder, out.temp.c_str(), out.folder, out.name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    // No exclusive rename on this file system: a hard link refuses a taken name too.
    if (linkat(out.folder, out.temp.c_str(), out.folder, out.name.c_str(), 0) != 0) return errno;
    unlinkat(out.folder, out.temp.c_str(), 0);
    return 0;
}

// Moves the named temporary file to its name. Unflushed contents take only a
// free name: a file that appeared at the name meanwhile is replaced like any
// other, once the contents are flushed.
int name_temp(Output& out, const platform::OutputOptions& options, bool flushed) {
    if (const int injected = note(platform::FileStep::rename)) return injected;
    int err = options.replace && flushed ? EEXIST : rename_exclusive(out);
    if (err == EEXIST && options.replace) {
        if (!flushed && (err = flush_contents(out)) != 0) return err;
        if (!flushed && (err = note(platform::FileStep::rename)) != 0) return err;
        err = renameat(out.folder, out.temp.c_str(), out.folder, out.name.c_str()) == 0 ? 0 : errno;
    }
    if (err != 0) return err;
    disarm_pending(out.slot);
    out.temp.clear();
    out.slot = -1;
    return 0;
}

// Flushes, names and closes the output; on failure drops it and leaves the name as it was.
int finish_output(Output& out, const platform::OutputOptions& options) {
    if (out.direct) {
        int err = close(out.fd) == 0 ? 0 : errno;
        out.fd = -1;
        drop_output(out);
        return err;
    }
    // The contents reach the disk before the name does, so the name never stands
    // for a file that a crash could leave empty.
    const bool flush = !options.defer_flush || out.existed;
    int err = flush ? flush_contents(out) : 0;
    if (err == 0) err = out.temp.empty() ? name_unnamed(out, options, flush) : name_temp(out, options, flush);
    if (err != 0) {
        drop_output(out);
        return err;
    }
    err = close(out.fd) == 0 ? 0 : errno;
    out.fd = -1;
    if (err == 0 && !options.defer_flush) {
        // Make the new name itself durable. A folder that was opened without
        // the right to read it cannot be flushed and is passed over; a flush
        // that fails is an I/O error to report, though the new file already
        // has its name.
        err = note(platform::FileStep::fsync_folder);
        if (err == 0 && fsync(out.folder) != 0 && errno != EBADF) err = errno;
    }
    drop_output(out);
    return err;
}

// syncfs itself, as the seam lets it answer: -1 with errno set on failure.
int sync_whole_file_system(int fd) {
    if (const int injected = note(platform::FileStep::syncfs)) {
        errno = injected;
        return -1;
    }
    return syncfs(fd);
}

int write_all(int fd, const uint8_t* in, size_t count, size_t& moved) {
    moved = 0;
    if (const int injected = note(platform::FileStep::write)) return injected;
    while (moved < count) {
        ssize_t n = write(fd, in + moved, count - moved);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        moved += static_cast<size_t>(n);
    }
    return 0;
}

// ---- Handles of the host file calls.

struct OpenEntry {
    Output out;  // fd -1 for a file of the in-memory seam
    bool creating = false;
    const std::vector<uint8_t>* memory_in = nullptr;
    size_t memory_pos = 0;
    std::vector<uint8_t> memory_out;
    bool memory_created = false;
};

std::unordered_map<HFILE, OpenEntry>& open_files() {
    static std::unordered_map<HFILE, OpenEntry> table;
    return table;
}
HFILE g_next_file = 3;
platform::MemoryFiles* g_memory = nullptr;

HFILE add_entry(OpenEntry entry) {
    HFILE h = g_next_file++;
    if (g_next_file == INT32_MAX) g_next_file = 3;
    open_files()[h] = std::move(entry);
    platform::adjust_live_files(1);
    return h;
}

OpenEntry* find(HFILE h) {
    auto it = open_files().find(h);
    return it == open_files().end() ? nullptr : &it->second;
}

void forget(HFILE h) {
    open_files().erase(h);
    platform::adjust_live_files(-1);
}

HFILE open_in_memory(const char* path, uint16_t style) {
    OpenEntry e;
    if ((style & OF_CREATE) != 0) {
        e.memory_created = true;
        e.out.name = path;
        return add_entry(std::move(e));
    }
    auto it = g_memory->find(path);
    if (it == g_memory->end()) return HFILE_ERROR;
    e.memory_in = &it->second;
    return add_entry(std::move(e));
}

}  // namespace

HFILE OpenFile(const char* path, uint16_t style) {
    platform::count_open();
    if (path == nullptr) return HFILE_ERROR;
    if (g_memory != nullptr) return open_in_memory(path, style);
    OpenEntry e;
    if ((style & OF_CREATE) != 0) {
        // The handle's entry is made first, so that no failure after the file is
        // opened can leave its temporary file behind.
        const HFILE h = add_entry(OpenEntry{});
        OpenEntry* entry = find(h);
        entry->creating = true;
        int err = 0;
        try {
            // The user names this file as a shell's redirection does: a link is
            // followed, and a device or FIFO is written as it is.
            std::string target = path;
            err = target.empty() ? ENOENT : resolve_links(target) ? open_folder_for(target, entry->out) : ELOOP;
            if (err == 0) err = open_output(true, OddFile::write_in_place, 07777, entry->out);
        } catch (const std::bad_alloc&) {
            drop_output(entry->out);
            err = ENOMEM;
        }
        if (err == 0) return h;
        forget(h);
        return HFILE_ERROR;
    }
    if ((style & 3) != OF_READ) return HFILE_ERROR;
    e.out.fd = open_without_waiting(path, O_RDONLY);
    if (e.out.fd < 0) return HFILE_ERROR;
    return add_entry(std::move(e));
}

int32_t _hread(HFILE file, void* buffer, int32_t count) {
    const bool short_one = platform::next_read_short();
    OpenEntry* e = find(file);
    if (e == nullptr || count < 0 || (count > 0 && buffer == nullptr)) return HFILE_ERROR;
    int32_t want = (short_one && count > 0) ? count - 1 : count;
    auto* out = static_cast<uint8_t*>(buffer);
    if (e->memory_in != nullptr) {
        const size_t left = e->memory_in->size() - e->memory_pos;
        const auto n = static_cast<int32_t>(std::min<size_t>(left, static_cast<size_t>(want)));
        std::copy_n(e->memory_in->data() + e->memory_pos, n, out);
        e->memory_pos += static_cast<size_t>(n);
        return n;
    }
    if (e->out.fd < 0) return HFILE_ERROR;
    int32_t moved = 0;
    while (moved < want) {
        ssize_t n = read(e->out.fd, out + moved, static_cast<size_t>(want - moved));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return moved > 0 ? moved : HFILE_ERROR;
        if (n == 0) break;
        moved += static_cast<int32_t>(n);
    }
    return moved;
}

int32_t _hwrite(HFILE file, const void* buffer, int32_t count) {
    const bool short_one = platform::next_write_short();
    OpenEntry* e = find(file);
    if (e == nullptr || count < 0 || (count > 0 && buffer == nullptr)) return HFILE_ERROR;
    int32_t want = (short_one && count > 0) ? count - 1 : count;
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (e->memory_created) {
        e->memory_out.insert(e->memory_out.end(), in, in + want);
        return want;
    }
    if (e->out.fd < 0) return HFILE_ERROR;
    size_t moved = 0;
    write_all(e->out.fd, in, static_cast<size_t>(want), moved);
    if (moved == 0 && want > 0) return HFILE_ERROR;
    return static_cast<int32_t>(moved);
}

HFILE _lclose(HFILE file) {
    OpenEntry* e = find(file);
    if (e == nullptr) return HFILE_ERROR;
    int rc = 0;
    if (e->creating) {
        drop_output(e->out);
    } else if (e->out.fd >= 0) {
        rc = close(e->out.fd);
    }
    forget(file);
    return rc == 0 ? 0 : HFILE_ERROR;
}

namespace platform {

bool fill_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open, so the lowest free number is this one.
        // Left open across exec, as a standard stream is.
        int got = open("/", O_PATH | O_DIRECTORY);     // NOLINT(android-cloexec-open)
        if (got < 0) got = open("/dev/null", O_RDWR);  // NOLINT(android-cloexec-open)
        if (got != fd) {
            if (got >= 0) close(got);
            return false;
        }
    }
    return true;
}

void ignore_write_signals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

bool commit_and_close(HFILE file) {
    OpenEntry* e = find(file);
    if (e == nullptr) return false;
    if (e->memory_created) {
        (*g_memory)[e->out.name] = std::move(e->memory_out);
        forget(file);
        return true;
    }
    if (!e->creating) return _lclose(file) == 0;
    bool ok = false;
    try {
        ok = finish_output(e->out, OutputOptions{}) == 0;
    } catch (const std::bad_alloc&) {
        drop_output(e->out);
    }
    forget(file);
    return ok;
}

int open_output_folder(const std::string& path) {
    // Read access lets the folder be flushed; a folder that may only be
    // written and searched is still written into.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

int write_file_in(int folder, const std::string& name, std::span<const uint8_t> bytes, const OutputOptions& options) {
    Output out;
    out.folder = folder;
    try {
        out.name = name;
        int err = open_output(options.replace, OddFile::refuse, options.mode_limit, out);
        if (err != 0) return err;
        size_t moved = 0;
        err = write_all(out.fd, bytes.data(), bytes.size(), moved);
        if (err != 0) {
            drop_output(out);
            return err;
        }
        return finish_output(out, options);
    } catch (const std::bad_alloc&) {
        // A name could not be built: the temporary file goes, the name stays as it was.
        drop_output(out);
        return ENOMEM;
    }
}

int write_whole_file(const std::string& path, std::span<const uint8_t> bytes, const OutputOptions& options) {
    const int folder = open_output_folder(folder_of(path));
    if (folder < 0) return errno;
    const int err = write_file_in(folder, base_of(path), bytes, options);
    close(folder);
    return err;
}

uint32_t mode_limit_of(uint32_t frame_mode) {
    uint32_t limit = 07000;
    if ((frame_mode & S_IRUSR) != 0) limit |= S_IRWXU;
    if ((frame_mode & S_IRGRP) != 0) limit |= S_IRWXG;
    if ((frame_mode & S_IROTH) != 0) limit |= S_IRWXO;
    return limit;
}

int remove_stale_temp_files(int folder) {
    // A descriptor of its own, since the listing moves its offset.
    const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return 0;
    DIR* d = fdopendir(listed);
    if (d == nullptr) {
        close(listed);
        return 0;
    }
    timespec now_time{};
    clock_gettime(CLOCK_REALTIME, &now_time);
    int removed = 0;
    while (const dirent* e = readdir(d)) {
        if (!is_temp_name(e->d_name)) continue;
        struct stat before {};
        if (fstatat(folder, e->d_name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)) continue;
        // Where locks are not shared (another host, a second mount of the same
        // files) a live writer's lock cannot be seen: only a file untouched for
        // long is taken for a leftover.
        if (before.st_mtim.tv_sec > now_time.tv_sec - kStaleSeconds) continue;
        const int fd = open_beneath(folder, e->d_name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
        if (fd < 0) continue;
        // A live writer holds the lock for the file's life; taking it proves the
        // writer gone. A writer that has just made the file and not yet locked it
        // finds the lock taken, or its name gone, and gives the name up.
        struct stat held {
        }, now{};
        if (lock_whole_file(fd) == 0 && fstat(fd, &held) == 0 &&
            fstatat(folder, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
            now.st_ino == held.st_ino && held.st_mtim.tv_sec <= now_time.tv_sec - kStaleSeconds &&
            unlinkat(folder, e->d_name, 0) == 0) {
            ++removed;
        }
        close(fd);
    }
    closedir(d);
    return removed;
}

int remove_stale_temp_files(const std::string& folder) {
    const int fd = open_output_folder(folder);
    if (fd < 0) return 0;
    const int removed = remove_stale_temp_files(fd);
    close(fd);
    return removed;
}

int flush_file_system(int folder) {
    // A folder open for its path alone (its user may not read it) is opened
    // again to be flushed, which may be refused.
    const int flags = fcntl(folder, F_GETFL);
    if (flags >= 0 && (flags & O_PATH) != 0) {
        const int dir = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return errno;
        const int err = sync_whole_file_system(dir) == 0 ? 0 : errno;
        close(dir);
        return err;
    }
    return sync_whole_file_system(folder) == 0 ? 0 : errno;
}

int flush_file_system(const std::string& folder) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    const int err = flush_file_system(dir);
    close(dir);
    return err;
}

void remove_pending_temp_files() {
    const int saved = errno;  // a handler leaves the interrupted code's errno as it was
    g_ending.store(true);
    for (PendingName& p : g_pending) {
        // A name being made on another thread is settled within a system call.
        int expected = p.state.load();
        while (expected == slot_filling) expected = p.state.load();
        if (expected == slot_armed && p.state.compare_exchange_strong(expected, slot_taken)) {
            unlinkat(p.folder, p.name, 0);
        }
    }
    errno = saved;
}

void use_memory_files(MemoryFiles* files) { g_memory = files; }

void record_file_steps(std::vector<FileStep>* log) { g_steps = log; }
void watch_file_steps(void (*hook)(FileStep step)) { g_step_hook = hook; }
void refuse_unnamed_files(bool refuse) { g_refuse_unnamed = refuse; }
void supply_temp_names(std::vector<uint64_t>* values) { g_supplied_names = values; }
void fail_file_step(FileStep step, int err) {
    g_failing_step = step;
    g_failing_err = err;
}

std::string temp_name_for(const std::string& folder, uint64_t value) { return folder + "/" + temp_leaf(value); }

}  // namespace platform
