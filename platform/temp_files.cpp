// The writer's temporary files. A named one is kept, from just before it is
// made, in a table a signal handler can reach, so a signal that ends the
// process removes it first; each is locked by its writer for its life, so one
// found unlocked (and long untouched) later is known to be a leftover.

#include "platform/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/durable_writer.h"
#include "platform/writer_parts.h"

namespace platform {
namespace {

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

void remove_and_reraise(int sig) {
    // The interrupted code may be about to read errno (if the signal is held
    // somewhere, the handler returns into it before the process ends).
    const int saved = errno;
    remove_pending_temp_files();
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

}  // namespace

namespace parts {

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

SignalsHeld::SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}
SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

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

// The name a temporary file made from `value` has in its folder.
std::string temp_leaf(uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string name = ".zuvaimg-";
    for (int i = 0; i < 16; ++i) name += digits[(value >> (4 * i)) & 15];
    name += ".tmp";
    return name;
}

bool next_name_value(uint64_t& value) {
    if (supplied_name_value(value)) return true;
    return getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value);
}

}  // namespace parts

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
        const int fd = parts::open_beneath(folder, e->d_name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
        if (fd < 0) continue;
        // A live writer holds the lock for the file's life; taking it proves the
        // writer gone. A writer that has just made the file and not yet locked it
        // finds the lock taken, or its name gone, and gives the name up.
        struct stat held {
        }, now{};
        if (parts::lock_whole_file(fd) == 0 && fstat(fd, &held) == 0 &&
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

std::string temp_name_for(const std::string& folder, uint64_t value) { return folder + "/" + parts::temp_leaf(value); }

}  // namespace platform
