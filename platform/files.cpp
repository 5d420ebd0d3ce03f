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
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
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
    char path[PATH_MAX] = {};
};
constexpr int kPendingSlots = 256;
// Constant-initialised, so the table lies in zeroed memory that no page of is
// touched before a slot is used (a dynamic initialiser would fault in 1 MiB at
// every start).
constinit PendingName g_pending[kPendingSlots];

// Set once a handler has begun removing the temporary files: from then on no
// new one is made, so none can appear behind the handler's sweep of the slots.
std::atomic<bool> g_ending{false};
constexpr int kNoSlot = -1;       // the name is too long to be a path anyway
constexpr int kRefusedSlot = -2;  // the process is ending: make no file

// Keeps the name of a file about to be made; returns the slot, kNoSlot, or
// kRefusedSlot. Waits for a free slot when all are in use (each is held only
// while one file is written). Called with the cleanup signals held.
int claim_pending(const std::string& path) {
    if (path.size() >= PATH_MAX) return kNoSlot;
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
            std::memcpy(g_pending[i].path, path.c_str(), path.size() + 1);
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
bool still_named(int fd, const std::string& name) {
    struct stat open_file {};
    struct stat at_name {};
    if (fstat(fd, &open_file) != 0 || lstat(name.c_str(), &at_name) != 0) return false;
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

bool next_name_value(uint64_t& value) {
    if (g_supplied_names != nullptr && !g_supplied_names->empty()) {
        value = g_supplied_names->front();
        g_supplied_names->erase(g_supplied_names->begin());
        return true;
    }
    return getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value);
}

constexpr int kNameAttempts = 64;

// ---- One output file on its way into place.

struct Output {
    int fd = -1;
    std::string target;    // the file this becomes (links resolved)
    std::string temp;      // named temporary file; empty for an unnamed one
    int slot = -1;         // where `temp` is kept for the signal handler
    bool direct = false;   // a device or FIFO, written in place
    bool existed = false;  // a file was at the target when the output was opened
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

int open_named_temp(const std::string& folder, Output& out) {
    install_cleanup_handlers();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        uint64_t value = 0;
        if (!next_name_value(value)) return errno != 0 ? errno : EIO;
        std::string name = platform::temp_name_for(folder, value);
        const SignalsHeld held;
        const int slot = claim_pending(name);
        if (slot == kRefusedSlot) return EINTR;
        // Exclusive, and never through a link: a file already at the name is not ours.
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        int err = fd >= 0 ? 0 : errno;
        if (fd >= 0 && (!writer_keeps(lock_whole_file(fd)) || !still_named(fd, name))) {
            // A sweep took the file in the moment before the lock: it removes it,
            // or has removed it already. Another name, then.
            close(fd);
            fd = -1;
            err = EEXIST;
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
        unlink(out.temp.c_str());
        disarm_pending(out.slot);
        out.temp.clear();
        out.slot = -1;
    }
}

int open_output(const std::string& path, bool replace, Output& out) {
    out.target = path;
    if (out.target.empty()) return ENOENT;
    if (!resolve_links(out.target)) return ELOOP;
    struct stat st {};
    out.existed = stat(out.target.c_str(), &st) == 0;
    if (out.existed && !replace) return EEXIST;
    if (out.existed && S_ISDIR(st.st_mode)) return EISDIR;
    if (out.existed && !S_ISREG(st.st_mode)) {
        // A device or FIFO cannot be replaced: write it as it is.
        out.fd = open_without_waiting(out.target.c_str(), O_WRONLY);
        if (out.fd < 0) return errno;
        out.direct = true;
        note(platform::FileStep::open_direct);
        return 0;
    }
    const std::string folder = folder_of(out.target);
    int err = EOPNOTSUPP;
    if (!g_refuse_unnamed) {
        out.fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        err = out.fd >= 0 ? 0 : errno;
        // Locked while no one else can see it, so it is never found unlocked once named.
        if (err == 0) lock_whole_file(out.fd);
        if (err == 0) note(platform::FileStep::open_unnamed);
    }
    if (err != 0 && unnamed_files_unsupported(err)) err = open_named_temp(folder, out);
    if (err != 0) return err;
    // A replaced file keeps its permission bits; a new one has 0666 under the umask.
    if (out.existed && fchmod(out.fd, st.st_mode & 07777) != 0) {
        err = errno;
        drop_output(out);
        return err;
    }
    return 0;
}

// Gives the unnamed file `fd` the name `path`; fails with EEXIST if it is taken.
int link_unnamed(int fd, const std::string& path) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    // No /proc: name the descriptor itself (needs the privilege to do so).
    if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

int flush_contents(Output& out) {
    if (const int injected = note(platform::FileStep::fsync_file)) return injected;
    return fsync(out.fd) == 0 ? 0 : errno;
}

// Names the unnamed output: straight at its target when that is free, else at
// a fresh temporary name that then moves over the target.
int name_unnamed(Output& out, const platform::OutputOptions& options, bool flushed) {
    if (!out.existed || !options.replace) {
        int err = note(platform::FileStep::link);
        if (err == 0) err = link_unnamed(out.fd, out.target);
        if (err != EEXIST || !options.replace) return err;
        // A file appeared at the target meanwhile; it is replaced like any other.
        if (!flushed && (err = flush_contents(out)) != 0) return err;
    }
    install_cleanup_handlers();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        uint64_t value = 0;
        if (!next_name_value(value)) return errno != 0 ? errno : EIO;
        std::string name = platform::temp_name_for(folder_of(out.target), value);
        int err = 0;
        {
            const SignalsHeld held;
            const int slot = claim_pending(name);
            if (slot == kRefusedSlot) return EINTR;
            err = note(platform::FileStep::link);
            if (err == 0) err = link_unnamed(out.fd, name);
            settle_pending(slot, err == 0);
            if (err == 0) {
                out.slot = slot;
                out.temp = std::move(name);
            }
        }
        if (err == EEXIST) continue;
        if (err != 0) return err;
        if (const int injected = note(platform::FileStep::rename)) return injected;
        if (rename(out.temp.c_str(), out.target.c_str()) != 0) return errno;
        disarm_pending(out.slot);
        out.temp.clear();
        out.slot = -1;
        return 0;
    }
    return EEXIST;
}

// Moves the named temporary file to its target only while that name is free;
// EEXIST otherwise.
int rename_exclusive(const Output& out) {
    if (renameat2(AT_FDCWD, out.temp.c_str(), AT_FDCWD, out.target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    // No exclusive rename on this file system: a hard link refuses a taken name too.
    if (link(out.temp.c_str(), out.target.c_str()) != 0) return errno;
    unlink(out.temp.c_str());
    return 0;
}

// Moves the named temporary file to its target. Unflushed contents take only a
// free name: a file that appeared at the target meanwhile is replaced like any
// other, once the contents are flushed.
int name_temp(Output& out, const platform::OutputOptions& options, bool flushed) {
    if (const int injected = note(platform::FileStep::rename)) return injected;
    int err = options.replace && flushed ? EEXIST : rename_exclusive(out);
    if (err == EEXIST && options.replace) {
        if (!flushed && (err = flush_contents(out)) != 0) return err;
        if (!flushed && (err = note(platform::FileStep::rename)) != 0) return err;
        err = rename(out.temp.c_str(), out.target.c_str()) == 0 ? 0 : errno;
    }
    if (err != 0) return err;
    disarm_pending(out.slot);
    out.temp.clear();
    out.slot = -1;
    return 0;
}

// Flushes, names and closes the output; on failure drops it and leaves the target as it was.
int finish_output(Output& out, const platform::OutputOptions& options) {
    if (out.direct) {
        int err = close(out.fd) == 0 ? 0 : errno;
        out.fd = -1;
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
        // Make the new name itself durable. A folder that cannot be opened to be
        // flushed is passed over; a flush that fails is an I/O error to report,
        // though the new file already has its name.
        err = note(platform::FileStep::fsync_folder);
        int dir = open(folder_of(out.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            if (err == 0 && fsync(dir) != 0) err = errno;
            close(dir);
        }
    }
    return err;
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
        e.out.target = path;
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
            err = open_output(path, true, entry->out);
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
        (*g_memory)[e->out.target] = std::move(e->memory_out);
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

int write_whole_file(const std::string& path, std::span<const uint8_t> bytes, const OutputOptions& options) {
    Output out;
    try {
        int err = open_output(path, options.replace, out);
        if (err != 0) return err;
        size_t moved = 0;
        err = write_all(out.fd, bytes.data(), bytes.size(), moved);
        if (err != 0) {
            drop_output(out);
            return err;
        }
        return finish_output(out, options);
    } catch (const std::bad_alloc&) {
        // A name could not be built: the temporary file goes, the target stays as it was.
        drop_output(out);
        return ENOMEM;
    }
}

int remove_stale_temp_files(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return 0;
    const int dir = dirfd(d);
    int removed = 0;
    while (const dirent* e = readdir(d)) {
        if (!is_temp_name(e->d_name)) continue;
        struct stat before {};
        if (fstatat(dir, e->d_name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)) continue;
        const int fd = openat(dir, e->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        // A live writer holds the lock for the file's life; taking it proves the
        // writer gone. A writer that has just made the file and not yet locked it
        // finds the lock taken, or its name gone, and gives the name up.
        struct stat held {
        }, now{};
        if (lock_whole_file(fd) == 0 && fstat(fd, &held) == 0 &&
            fstatat(dir, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
            now.st_ino == held.st_ino && unlinkat(dir, e->d_name, 0) == 0) {
            ++removed;
        }
        close(fd);
    }
    closedir(d);
    return removed;
}

int flush_file_system(const std::string& folder) {
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    int err = note(FileStep::syncfs);
    if (err == 0 && syncfs(dir) != 0) err = errno;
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
        if (expected == slot_armed && p.state.compare_exchange_strong(expected, slot_taken)) unlink(p.path);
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

std::string temp_name_for(const std::string& folder, uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string name = folder + "/.zuvaimg-";
    for (int i = 0; i < 16; ++i) name += digits[(value >> (4 * i)) & 15];
    name += ".tmp";
    return name;
}

}  // namespace platform
