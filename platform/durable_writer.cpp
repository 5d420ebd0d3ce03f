// The durable writer. An output is built as an unnamed file in its folder,
// flushed, and only then given its name, so a process that dies first leaves
// nothing; where the file system has no unnamed files, an exclusive, locked
// temporary file with a random name stands in. Every step is taken relative
// to the folder's descriptor and none follows a link at a name.

#include "platform/durable_writer.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "platform/writer_parts.h"

namespace platform {
namespace parts {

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

namespace {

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
            const int injected = note(FileStep::lock_named);
            const int lock_err = injected != 0 ? injected : lock_whole_file(fd);
            if (!writer_keeps(lock_err) || !still_named(fd, out.folder, name)) {
                // A sweep took the file in the moment before the lock: it removes it,
                // or has removed it already. Another name, then.
                close(fd);
                fd = -1;
                err = EEXIST;
            }
        }
        if (fd >= 0) note(FileStep::open_named);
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
    if (const int injected = note(FileStep::fsync_file)) return injected;
    return fsync(out.fd) == 0 ? 0 : errno;
}

// Names the unnamed output: straight at its name when that is free, else at a
// fresh temporary name that then moves over whatever is at the name.
int name_unnamed(Output& out, const OutputOptions& options, bool flushed) {
    if (!out.existed || !options.replace) {
        int err = note(FileStep::link);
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
            err = note(FileStep::link);
            if (err == 0) err = link_unnamed(out.fd, out.folder, name);
            settle_pending(slot, err == 0);
            if (err == 0) {
                out.slot = slot;
                out.temp = std::move(name);
            }
        }
        if (err == EEXIST) continue;
        if (err != 0) return err;
        if (const int injected = note(FileStep::rename)) return injected;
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
int name_temp(Output& out, const OutputOptions& options, bool flushed) {
    if (const int injected = note(FileStep::rename)) return injected;
    int err = options.replace && flushed ? EEXIST : rename_exclusive(out);
    if (err == EEXIST && options.replace) {
        if (!flushed && (err = flush_contents(out)) != 0) return err;
        if (!flushed && (err = note(FileStep::rename)) != 0) return err;
        err = renameat(out.folder, out.temp.c_str(), out.folder, out.name.c_str()) == 0 ? 0 : errno;
    }
    if (err != 0) return err;
    disarm_pending(out.slot);
    out.temp.clear();
    out.slot = -1;
    return 0;
}

// syncfs itself, as the seam lets it answer: -1 with errno set on failure.
int sync_whole_file_system(int fd) {
    if (const int injected = note(FileStep::syncfs)) {
        errno = injected;
        return -1;
    }
    return syncfs(fd);
}

}  // namespace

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

int open_folder_for(const std::string& path, Output& out) {
    out.folder = open_output_folder(folder_of(path));
    if (out.folder < 0) return errno;
    out.own_folder = true;
    out.name = base_of(path);
    return 0;
}

int open_output(bool replace, OddFile odd, uint32_t mode_limit, Output& out) {
    if (out.name.empty() || out.name == "." || out.name == ".." || out.name.find('/') != std::string::npos) {
        return out.name.empty() ? ENOENT : EINVAL;
    }
    struct stat st {};
    // A file that must not be replaced needs no look at its name first: the
    // name is only ever taken while it is free, and a taken one fails with
    // EEXIST then (the caller that writes many has looked already).
    const bool look = replace || odd != OddFile::refuse;
    out.existed = look && fstatat(out.folder, out.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (out.existed && !replace) return EEXIST;
    if (out.existed && S_ISDIR(st.st_mode)) return EISDIR;
    const bool link = out.existed && S_ISLNK(st.st_mode);
    if (out.existed && !S_ISREG(st.st_mode) && !link) {
        if (odd == OddFile::refuse) return kNotRegularFile;
        // A device or FIFO cannot be replaced: write it as it is.
        out.fd = -1;
        const int fd = open_beneath(out.folder, out.name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
        if (fd < 0) return errno;
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        out.fd = fd;
        out.direct = true;
        note(FileStep::open_direct);
        return 0;
    }
    int err = EOPNOTSUPP;
    if (!unnamed_files_refused()) {
        out.fd = open_beneath(out.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        err = out.fd >= 0 ? 0 : errno;
        // Locked while no one else can see it, so it is never found unlocked once named.
        if (err == 0) lock_whole_file(out.fd);
        if (err == 0) note(FileStep::open_unnamed);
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

int finish_output(Output& out, const OutputOptions& options) {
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
        err = note(FileStep::fsync_folder);
        if (err == 0 && fsync(out.folder) != 0 && errno != EBADF) err = errno;
    }
    drop_output(out);
    return err;
}

int write_all(int fd, const uint8_t* in, size_t count, size_t& moved) {
    moved = 0;
    if (const int injected = note(FileStep::write)) return injected;
    while (moved < count) {
        ssize_t n = write(fd, in + moved, count - moved);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        moved += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace parts

int open_output_folder(const std::string& path) {
    // Read access lets the folder be flushed; a folder that may only be
    // written and searched is still written into.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

int write_file_in(int folder, const std::string& name, std::span<const uint8_t> bytes, const OutputOptions& options) {
    parts::Output out;
    out.folder = folder;
    try {
        out.name = name;
        int err = parts::open_output(options.replace, parts::OddFile::refuse, options.mode_limit, out);
        if (err != 0) return err;
        size_t moved = 0;
        err = parts::write_all(out.fd, bytes.data(), bytes.size(), moved);
        if (err == 0 && options.modified != nullptr) {
            const timespec times[2] = {{0, UTIME_OMIT}, *options.modified};
            if (futimens(out.fd, times) != 0) err = errno;
        }
        if (err != 0) {
            parts::drop_output(out);
            return err;
        }
        return parts::finish_output(out, options);
    } catch (const std::bad_alloc&) {
        // A name could not be built: the temporary file goes, the name stays as it was.
        parts::drop_output(out);
        return ENOMEM;
    }
}

int write_whole_file(const std::string& path, std::span<const uint8_t> bytes, const OutputOptions& options) {
    const int folder = open_output_folder(parts::folder_of(path));
    if (folder < 0) return errno;
    const int err = write_file_in(folder, parts::base_of(path), bytes, options);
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

int flush_file_system(int folder) {
    // A folder open for its path alone (its user may not read it) is opened
    // again to be flushed, which may be refused.
    const int flags = fcntl(folder, F_GETFL);
    if (flags >= 0 && (flags & O_PATH) != 0) {
        const int dir = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return errno;
        const int err = parts::sync_whole_file_system(dir) == 0 ? 0 : errno;
        close(dir);
        return err;
    }
    return parts::sync_whole_file_system(folder) == 0 ? 0 : errno;
}

int flush_file_system(const std::string& folder) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    const int err = flush_file_system(dir);
    close(dir);
    return err;
}

}  // namespace platform
