// The writer of output files: the order of its steps (contents flushed before
// they get a name), exclusive temporary names, refusal to replace, permissions
// on both the unnamed and the named path, and what an I/O error, a signal or a
// kill at each step leaves in the folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "host/files.h"
#include "platform/files.h"
#include "test_support.h"

using platform::FileStep;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::unnamed_files_work;
using testing_support::write_file;

namespace {

const std::vector<uint8_t> kNew = {'n', 'e', 'w', 1, 2, 3};
const std::vector<uint8_t> kOld(500, 0x4F);

// Sets up the writer's seam for one test and clears it afterwards.
class WriterSeam {
public:
    explicit WriterSeam(bool refuse_unnamed) {
        platform::refuse_unnamed_files(refuse_unnamed);
        platform::record_file_steps(&steps);
    }
    ~WriterSeam() {
        platform::fail_file_step(FileStep::write, 0);
        platform::refuse_unnamed_files(false);
        platform::record_file_steps(nullptr);
        platform::supply_temp_names(nullptr);
        platform::watch_file_steps(nullptr);
    }
    WriterSeam(const WriterSeam&) = delete;
    WriterSeam& operator=(const WriterSeam&) = delete;
    std::vector<FileStep> steps;
};

// Writes through the host file calls, as the zuvaimg command does.
bool write_through_handle(const std::string& path, const std::vector<uint8_t>& bytes) {
    HFILE f = OpenFile(path.c_str(), OF_CREATE | OF_WRITE);
    if (f == HFILE_ERROR) return false;
    if (_hwrite(f, bytes.data(), static_cast<int32_t>(bytes.size())) != static_cast<int32_t>(bytes.size())) {
        _lclose(f);
        return false;
    }
    return host::commit_and_close(f);
}

std::vector<std::string> sorted_entries(const TempDir& dir) {
    auto names = dir.entries();
    std::sort(names.begin(), names.end());
    return names;
}

struct StepCase {
    const char* name;
    bool named;     // the file system refuses unnamed files
    bool existing;  // an old file is replaced
    bool deferred;  // deferred durability
    std::vector<FileStep> steps;
    bool appears = false;  // a file appears at the target just before the output takes its name
};

// Puts a file at the watched path the first time the output is about to be named.
std::string g_appearing_path;
void make_file_appear(FileStep step) {
    if ((step != FileStep::link && step != FileStep::rename) || g_appearing_path.empty()) return;
    ASSERT_TRUE(write_file(g_appearing_path, kOld));
    g_appearing_path.clear();
}

}  // namespace

TEST(OutputFile, ContentsAreFlushedBeforeTheyGetAName) {
    using S = FileStep;
    const StepCase cases[] = {
        {"new", false, false, false, {S::open_unnamed, S::write, S::fsync_file, S::link, S::fsync_folder}},
        {"replace",
         false,
         true,
         false,
         {S::open_unnamed, S::write, S::fsync_file, S::link, S::rename, S::fsync_folder}},
        {"named_new",
         true,
         false,
         false,
         {S::lock_named, S::open_named, S::write, S::fsync_file, S::rename, S::fsync_folder}},
        {"named_replace",
         true,
         true,
         false,
         {S::lock_named, S::open_named, S::write, S::fsync_file, S::rename, S::fsync_folder}},
        // Deferred: a new file is named unflushed; a replacement is still flushed first.
        {"deferred_new", false, false, true, {S::open_unnamed, S::write, S::link}},
        {"deferred_replace", false, true, true, {S::open_unnamed, S::write, S::fsync_file, S::link, S::rename}},
        {"deferred_named_new", true, false, true, {S::lock_named, S::open_named, S::write, S::rename}},
        {"deferred_named_replace",
         true,
         true,
         true,
         {S::lock_named, S::open_named, S::write, S::fsync_file, S::rename}},
        // Deferred, and a file appears at the name meanwhile: it is replaced only after the flush.
        {"deferred_new_appearing",
         false,
         false,
         true,
         {S::open_unnamed, S::write, S::link, S::fsync_file, S::link, S::rename},
         true},
        {"deferred_named_new_appearing",
         true,
         false,
         true,
         {S::lock_named, S::open_named, S::write, S::rename, S::fsync_file, S::rename},
         true},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.named && !unnamed_files_work()) continue;
        TempDir dir;
        const std::string out = dir.file("out.bmp");
        if (c.existing) {
            ASSERT_TRUE(write_file(out, kOld));
        }
        WriterSeam seam(c.named);
        if (c.appears) {
            g_appearing_path = out;
            platform::watch_file_steps(make_file_appear);
        }
        platform::OutputOptions options;
        options.defer_flush = c.deferred;
        EXPECT_EQ(platform::write_whole_file(out, kNew, options), 0);
        EXPECT_TRUE(g_appearing_path.empty());
        EXPECT_EQ(seam.steps, c.steps);
        EXPECT_EQ(read_file(out), kNew);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.bmp"});
        if (!c.deferred) {
            // The host file calls go through the same steps.
            seam.steps.clear();
            ASSERT_TRUE(write_through_handle(out, kNew));
            std::vector<FileStep> want = c.steps;
            if (!c.existing) {  // the first write left a file to replace
                const StepCase& replacing = cases[c.named ? 3 : 1];
                want = replacing.steps;
            }
            EXPECT_EQ(seam.steps, want);
        }
    }
    EXPECT_EQ(platform::flush_file_system("/tmp"), 0);
    EXPECT_EQ(platform::flush_file_system("/nonexistent-folder"), ENOENT);
    // The flush of a whole file system is a step of its own, which can fail.
    WriterSeam seam(false);
    platform::fail_file_step(FileStep::syncfs, EIO);
    EXPECT_EQ(platform::flush_file_system("/tmp"), EIO);
    platform::fail_file_step(FileStep::syncfs, 0);
    EXPECT_EQ(seam.steps, std::vector<FileStep>{FileStep::syncfs});
}

// An I/O error at any step is returned; the output is then the old file or
// absent, and nothing else is left. A failed flush of the folder comes after the
// name is given, so the new file stands but the caller hears of the failure.
TEST(OutputFile, FailureAtAnyStepIsReportedAndLeavesNothing) {
    const FileStep steps[] = {FileStep::write, FileStep::fsync_file, FileStep::link, FileStep::rename,
                              FileStep::fsync_folder};
    for (bool named : {false, true}) {
        if (!named && !unnamed_files_work()) continue;
        for (bool existing : {false, true}) {
            for (bool deferred : {false, true}) {
                for (FileStep step : steps) {
                    SCOPED_TRACE(testing::Message() << (named ? "named" : "unnamed") << " existing " << existing
                                                    << " deferred " << deferred << " step " << static_cast<int>(step));
                    TempDir dir;
                    const std::string out = dir.file("out.bmp");
                    if (existing) {
                        ASSERT_TRUE(write_file(out, kOld));
                    }
                    WriterSeam seam(named);
                    platform::fail_file_step(step, EIO);
                    platform::OutputOptions options;
                    options.defer_flush = deferred;
                    const int err = platform::write_whole_file(out, kNew, options);
                    platform::fail_file_step(step, 0);
                    const bool reached = std::find(seam.steps.begin(), seam.steps.end(), step) != seam.steps.end();
                    EXPECT_EQ(err, reached ? EIO : 0);
                    if (!reached || step == FileStep::fsync_folder) {
                        EXPECT_EQ(read_file(out), kNew);
                    } else if (existing) {
                        EXPECT_EQ(read_file(out), kOld);
                    } else {
                        EXPECT_FALSE(testing_support::file_exists(out));
                    }
                    auto names = dir.entries();
                    names.erase(std::remove(names.begin(), names.end(), "out.bmp"), names.end());
                    EXPECT_TRUE(names.empty()) << testing::PrintToString(names);
                }
            }
        }
    }
}

TEST(OutputFile, TemporaryNameIsCreatedExclusively) {
    // A file or link already at the first name is never opened; the next name is used.
    for (bool named : {true, false}) {
        if (!named && !unnamed_files_work()) continue;
        for (bool as_link : {false, true}) {
            SCOPED_TRACE(std::string(named ? "named" : "unnamed") + (as_link ? " link" : " file"));
            TempDir dir;
            const std::string out = dir.file("out.bmp"), victim = dir.file("victim");
            ASSERT_TRUE(write_file(out, kOld));  // replacing: the unnamed path links at a temporary name too
            ASSERT_TRUE(write_file(victim, {7, 7, 7}));
            std::vector<uint64_t> names = {0x1111, 0x2222};
            const std::string taken = platform::temp_name_for(dir.path(), 0x1111);
            if (as_link) {
                ASSERT_EQ(symlink("victim", taken.c_str()), 0);
            } else {
                ASSERT_TRUE(write_file(taken, {9, 9}));
            }
            WriterSeam seam(named);
            platform::supply_temp_names(&names);
            EXPECT_EQ(platform::write_whole_file(out, kNew, {}), 0);
            EXPECT_TRUE(names.empty());  // both names were drawn
            EXPECT_EQ(read_file(out), kNew);
            EXPECT_EQ(read_file(victim), (std::vector<uint8_t>{7, 7, 7}));
            if (!as_link) {
                EXPECT_EQ(read_file(taken), (std::vector<uint8_t>{9, 9}));
            }
            EXPECT_FALSE(testing_support::file_exists(platform::temp_name_for(dir.path(), 0x2222)));
            EXPECT_EQ(dir.entries().size(), 3u);
        }
    }
}

TEST(OutputFile, KeepsAnExistingFileWhenAskedTo) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named);
        TempDir dir;
        const std::string out = dir.file("out.bmp");
        ASSERT_TRUE(write_file(out, kOld));
        WriterSeam seam(named);
        platform::OutputOptions keep;
        keep.replace = false;
        EXPECT_EQ(platform::write_whole_file(out, kNew, keep), EEXIST);
        EXPECT_EQ(read_file(out), kOld);
        EXPECT_EQ(platform::write_whole_file(dir.file("fresh.bmp"), kNew, keep), 0);
        EXPECT_EQ(read_file(dir.file("fresh.bmp")), kNew);
        EXPECT_EQ(sorted_entries(dir), (std::vector<std::string>{"fresh.bmp", "out.bmp"}));
        // Nor is a link, a FIFO or a folder at the name touched, and no temporary file stays.
        ASSERT_EQ(symlink("out.bmp", dir.file("link.bmp").c_str()), 0);
        ASSERT_EQ(mkfifo(dir.file("fifo.bmp").c_str(), 0644), 0);
        ASSERT_EQ(mkdir(dir.file("folder.bmp").c_str(), 0755), 0);
        for (const char* name : {"link.bmp", "fifo.bmp", "folder.bmp"}) {
            EXPECT_EQ(platform::write_whole_file(dir.file(name), kNew, keep), EEXIST) << name;
        }
        EXPECT_EQ(read_file(out), kOld);
        EXPECT_EQ(sorted_entries(dir),
                  (std::vector<std::string>{"fifo.bmp", "folder.bmp", "fresh.bmp", "link.bmp", "out.bmp"}));
        EXPECT_EQ(platform::write_whole_file(dir.file("missing/x.bmp"), kNew, {}), ENOENT);
        EXPECT_EQ(platform::write_whole_file(dir.path(), kNew, {}), EISDIR);
    }
}

TEST(OutputFile, PermissionsOnBothPaths) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named);
        TempDir dir;
        WriterSeam seam(named);
        const mode_t old_mask = umask(027);
        EXPECT_EQ(platform::write_whole_file(dir.file("new.bmp"), kNew, {}), 0);
        umask(old_mask);
        ASSERT_TRUE(write_file(dir.file("kept.bmp"), kOld));
        ASSERT_EQ(chmod(dir.file("kept.bmp").c_str(), 0604), 0);
        EXPECT_EQ(platform::write_whole_file(dir.file("kept.bmp"), kNew, {}), 0);
        struct stat st {};
        ASSERT_EQ(stat(dir.file("new.bmp").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        ASSERT_EQ(stat(dir.file("kept.bmp").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
    }
}

namespace {

FileStep g_kill_step;
int g_kill_signal;

void kill_at_step(FileStep step) {
    if (step == g_kill_step) raise(g_kill_signal);
}

struct KillCase {
    int signal;
    bool named;
};

}  // namespace

// A child process writes an output and is sent a signal just before one of the
// writer's steps. Afterwards the output is the old file or the complete new
// one, and nothing else is in the folder. A kill that cannot be handled is safe
// only with unnamed files (but for the moment between naming a replacement and
// moving it over the old file); the named path is cleaned on SIGINT and SIGTERM.
TEST(OutputFile, SignalAtAnyStepLeavesNoTemporaryFile) {
    const KillCase cases[] = {
        {SIGKILL, false}, {SIGTERM, false}, {SIGINT, false}, {SIGTERM, true}, {SIGINT, true},
    };
    const FileStep steps[] = {FileStep::open_unnamed, FileStep::open_named, FileStep::write,       FileStep::fsync_file,
                              FileStep::link,         FileStep::rename,     FileStep::fsync_folder};
    for (const KillCase& c : cases) {
        if (!c.named && !unnamed_files_work()) continue;
        for (FileStep step : steps) {
            for (bool existing : {false, true}) {
                SCOPED_TRACE(testing::Message() << "signal " << c.signal << (c.named ? " named" : " unnamed")
                                                << " step " << static_cast<int>(step) << " existing " << existing);
                TempDir dir;
                const std::string out = dir.file("out.bmp");
                if (existing) {
                    ASSERT_TRUE(write_file(out, kOld));
                }
                const pid_t pid = fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    platform::refuse_unnamed_files(c.named);
                    g_kill_step = step;
                    g_kill_signal = c.signal;
                    platform::watch_file_steps(kill_at_step);
                    _exit(write_through_handle(out, kNew) ? 0 : 1);
                }
                int status = 0;
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
                const auto contents = read_file(out);
                if (testing_support::file_exists(out)) {
                    EXPECT_TRUE(contents == kNew || (existing && contents == kOld));
                } else {
                    EXPECT_FALSE(existing);
                }
                auto names = dir.entries();
                names.erase(std::remove(names.begin(), names.end(), "out.bmp"), names.end());
                if (c.signal == SIGKILL && existing && step == FileStep::rename && names.size() == 1) {
                    // The one window nothing can close: a replacement has its
                    // temporary name and is killed before the rename.
                    EXPECT_EQ(read_file(dir.file(names[0])), kNew);
                    names.clear();
                }
                EXPECT_TRUE(names.empty()) << testing::PrintToString(names);
                if (WIFSIGNALED(status)) {
                    EXPECT_EQ(WTERMSIG(status), c.signal);
                } else {
                    // The step never came on this path: the write ran to its end.
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                    EXPECT_EQ(contents, kNew);
                }
            }
        }
    }
}

namespace {

// At the step, the writing thread has SIGTERM sent to the process and gives the
// other thread, which takes it, time to act before the writer goes on.
void signal_other_thread_at_step(FileStep step) {
    if (step != g_kill_step) return;
    kill(getpid(), SIGTERM);
    timespec pause{0, 200 * 1000 * 1000};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

}  // namespace

// As in a program with worker threads: the writer holds the signals, so another
// thread takes SIGTERM and its cleanup runs while the temporary name is just
// being made. The name is still found and removed.
TEST(OutputFile, SignalOnAnotherThreadWhileTheNameIsMade) {
    for (FileStep step : {FileStep::open_named, FileStep::link}) {
        const bool named = step == FileStep::open_named;
        if (!named && !unnamed_files_work()) continue;
        SCOPED_TRACE(static_cast<int>(step));
        TempDir dir;
        const std::string out = dir.file("out.bmp");
        ASSERT_TRUE(write_file(out, kOld));  // replacing: the unnamed path links at a temporary name
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            platform::refuse_unnamed_files(named);
            g_kill_step = step;
            platform::watch_file_steps(signal_other_thread_at_step);
            bool ok = false;
            std::thread writer([&] { ok = platform::write_whole_file(out, kNew, {}) == 0; });
            writer.join();
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        const auto contents = read_file(out);
        EXPECT_TRUE(contents == kNew || contents == kOld);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.bmp"});
    }
}

TEST(OutputFile, CleanupLeavesAProgramsOwnSignalHandling) {
    // An ignored SIGTERM (as under nohup-like launchers) stays ignored.
    TempDir dir;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGTERM, SIG_IGN);
        platform::refuse_unnamed_files(true);
        const bool ok = write_through_handle(dir.file("a.bmp"), kNew);
        struct sigaction now {};
        sigaction(SIGTERM, nullptr, &now);
        _exit(ok && now.sa_handler == SIG_IGN ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

namespace {

// What a sweep does in the moment between a named temporary file's exclusive
// create and its writer's lock: takes the lock itself, or has removed the name.
enum class Sweep : uint8_t { locks, removes };
Sweep g_sweep;
std::string g_swept;  // the first name, the one swept; cleared once swept
int g_sweep_fd = -1;

void sweep_before_the_lock(FileStep step) {
    if (step != FileStep::lock_named || g_swept.empty()) return;
    if (g_sweep == Sweep::locks) {
        g_sweep_fd = open(g_swept.c_str(), O_WRONLY | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        if (g_sweep_fd < 0 || fcntl(g_sweep_fd, F_OFD_SETLK, &lock) != 0) ADD_FAILURE() << "could not lock";
    } else {
        unlink(g_swept.c_str());
    }
    g_swept.clear();
}

}  // namespace

// A sweep meeting a named temporary file between its create and its lock, at
// that moment exactly: the writer finds the lock taken (EAGAIN) or its name
// gone, gives that name up for the next, and the output is still written.
TEST(OutputFile, NamedTemporarySweptBeforeItsLockIsGivenUp) {
    for (const Sweep sweep : {Sweep::locks, Sweep::removes}) {
        SCOPED_TRACE(sweep == Sweep::locks ? "lock taken" : "name removed");
        TempDir dir;
        const std::string out = dir.file("out.bmp");
        std::vector<uint64_t> names = {0x1111, 0x2222};
        WriterSeam seam(true);
        platform::supply_temp_names(&names);
        g_sweep = sweep;
        g_swept = platform::temp_name_for(dir.path(), 0x1111);
        platform::watch_file_steps(sweep_before_the_lock);
        EXPECT_EQ(platform::write_whole_file(out, kNew, {}), 0);
        EXPECT_TRUE(g_swept.empty());
        EXPECT_TRUE(names.empty());  // the second name was drawn
        EXPECT_EQ(read_file(out), kNew);
        const std::string first = platform::temp_name_for(dir.path(), 0x1111);
        if (sweep == Sweep::locks) {
            // The sweep holding it removes it; the writer left it untouched and empty.
            EXPECT_TRUE(testing_support::file_exists(first));
            EXPECT_TRUE(read_file(first).empty());
            close(g_sweep_fd);
            unlink(first.c_str());
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.bmp"});
    }
}
