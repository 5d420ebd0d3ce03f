// The memory the process can count on, with the control groups' limits read
// from a fake root.

#include "platform/memory_limits.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

// The memory a process can count on stays within the room its address-space
// limit leaves, in a child that sets one.
TEST(MemoryLimits, AvailableMemoryHeedsTheAddressSpaceLimit) {
    if (testing_support::kUnderEmulator) GTEST_SKIP() << "the emulator keeps the address-space limit to itself";
    EXPECT_GT(platform::available_memory(), uint64_t{0});
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit r{};
        getrlimit(RLIMIT_AS, &r);
        // 64 MiB above what the child holds now.
        const long pages = sysconf(_SC_PAGESIZE);
        unsigned long long size = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%llu", &size) != 1) size = 0;
            std::fclose(f);
        }
        r.rlim_cur = size * static_cast<unsigned long long>(pages) + (rlim_t{64} << 20);
        if (setrlimit(RLIMIT_AS, &r) != 0) _exit(2);
        const uint64_t room = platform::available_memory();
        _exit(room <= (uint64_t{64} << 20) && room > (uint64_t{48} << 20) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

namespace {

struct GroupFile {
    const char* path;  // under the fake control-group root
    const char* text;  // nullptr: the file is not there
};

struct GroupCase {
    const char* name;
    const char* self_cgroup;  // as /proc/self/cgroup reads
    std::vector<GroupFile> files;
    uint64_t room;
};

constexpr uint64_t kNone = UINT64_MAX;

}  // namespace

// The control groups' limits as the files of a fake root hold them: "max" and
// anything that is not a number mean no limit known, a use past the limit
// leaves no room, and a parent's limit holds its children.
TEST(MemoryLimits, ControlGroupRoomFromTheGroupsFiles) {
    const std::vector<GroupCase> cases = {
        {"v2 max", "0::/a\n", {{"a/memory.max", "max\n"}, {"a/memory.current", "4096\n"}}, kNone},
        {"v2 number", "0::/a\n", {{"a/memory.max", "1000000\n"}, {"a/memory.current", "400000\n"}}, 600000},
        {"v2 garbage", "0::/a\n", {{"a/memory.max", "lots\n"}, {"a/memory.current", "1\n"}}, kNone},
        {"v2 empty", "0::/a\n", {{"a/memory.max", ""}, {"a/memory.current", "1\n"}}, kNone},
        {"v2 blank line", "0::/a\n", {{"a/memory.max", " \n"}, {"a/memory.current", "1\n"}}, kNone},
        {"v2 negative", "0::/a\n", {{"a/memory.max", "-5\n"}, {"a/memory.current", "1\n"}}, kNone},
        {"v2 suffix", "0::/a\n", {{"a/memory.max", "12k\n"}, {"a/memory.current", "1\n"}}, kNone},
        {"v2 past 64 bits",
         "0::/a\n",
         {{"a/memory.max", "18446744073709551616\n"}, {"a/memory.current", "1\n"}},
         kNone},
        {"v2 usage garbage", "0::/a\n", {{"a/memory.max", "1000\n"}, {"a/memory.current", "x\n"}}, kNone},
        {"v2 usage past the limit", "0::/a\n", {{"a/memory.max", "1000\n"}, {"a/memory.current", "5000\n"}}, 0},
        {"v2 parent's limit",
         "0::/a/b\n",
         {{"a/memory.max", "9000\n"},
          {"a/memory.current", "1000\n"},
          {"a/b/memory.max", "max\n"},
          {"a/b/memory.current", "500\n"}},
         8000},
        {"v2 hybrid layout",
         "0::/a\n",
         {{"unified/a/memory.max", "7000\n"}, {"unified/a/memory.current", "2000\n"}},
         5000},
        {"v1 number",
         "4:memory:/a\n0::/\n",
         {{"memory/a/memory.limit_in_bytes", "300000\n"}, {"memory/a/memory.usage_in_bytes", "100000\n"}},
         200000},
        {"v1 unlimited",
         "4:cpu,memory:/a\n",
         {{"memory/a/memory.limit_in_bytes", "9223372036854771712\n"}, {"memory/a/memory.usage_in_bytes", "100\n"}},
         9223372036854771612},
        {"v1 other controller", "4:cpu:/a\n", {{"memory/a/memory.limit_in_bytes", "300\n"}}, kNone},
        // A container's mount shows only its own group: the path is not there.
        {"v1 container",
         "4:memory:/docker/abc\n",
         {{"memory/memory.limit_in_bytes", "50000\n"}, {"memory/memory.usage_in_bytes", "20000\n"}},
         30000},
        {"both versions, the least",
         "4:memory:/a\n0::/a\n",
         {{"memory/a/memory.limit_in_bytes", "3000\n"},
          {"memory/a/memory.usage_in_bytes", "1000\n"},
          {"a/memory.max", "2500\n"},
          {"a/memory.current", "1000\n"}},
         1500},
        {"no groups", "", {}, kNone},
        {"malformed lines", "garbage\n4:memory\n0::relative\n", {{"memory.max", "10\n"}}, kNone},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir root;
        for (const GroupFile& f : c.files) {
            const std::string path = root.file(f.path);
            for (size_t slash = path.find('/', root.path().size() + 1); slash != std::string::npos;
                 slash = path.find('/', slash + 1)) {
                mkdir(path.substr(0, slash).c_str(), 0700);
            }
            const std::string text = f.text;
            ASSERT_TRUE(testing_support::write_file(path, std::vector<uint8_t>(text.begin(), text.end())));
        }
        EXPECT_EQ(platform::control_group_room(root.path(), c.self_cgroup), c.room);
    }
}

TEST(MemoryLimits, RoomUnderALimitAlreadyPassedIsNone) {
    EXPECT_EQ(platform::room_under(1000, 400), 600u);
    EXPECT_EQ(platform::room_under(1000, 1000), 0u);
    EXPECT_EQ(platform::room_under(1000, 1001), 0u);
    EXPECT_EQ(platform::room_under(0, UINT64_MAX), 0u);
}
