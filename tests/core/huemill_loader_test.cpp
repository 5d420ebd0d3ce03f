// The loader of the colour library: which files it binds, where it looks and
// that the binding is kept for the process.

#include "core/huemill_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int16_t no_process_color(const uint8_t* /*raw*/, uint8_t* /*picture*/) { return 0; }

// A library lacking one of its entry points.
constexpr HuemillCalls kMissing = {no_process_color, nullptr};

}  // namespace

// The loader opens absolute paths only, and only a library with both entry points.
TEST(HuemillLoader, BindsOnlyACompleteLibraryByAbsolutePath) {
    HuemillCalls calls;
    EXPECT_FALSE(load_huemill_from("libhuemill.so", calls));
    EXPECT_FALSE(load_huemill_from("./libhuemill.so", calls));
    EXPECT_FALSE(load_huemill_from("", calls));
    EXPECT_FALSE(load_huemill_from("/nonexistent-folder/libhuemill.so", calls));
    // A real shared library without the two entry points.
    Dl_info info{};
    double (*cosine)(double) = std::cos;
    ASSERT_NE(dladdr(reinterpret_cast<void*>(cosine), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    EXPECT_FALSE(load_huemill_from(info.dli_fname, calls));
    EXPECT_EQ(calls.process_color, nullptr);

    ASSERT_TRUE(load_huemill_from(std::string(ZUVA_BIN_DIR) + "/libhuemill.so", calls));
    EXPECT_NE(calls.process_color, nullptr);
    EXPECT_NE(calls.white_balance, nullptr);
}

// A library with only one of the two entry points is refused, either way.
TEST(HuemillLoader, RefusesALibraryWithOneEntryPoint) {
    for (const char* path : {ZUVA_ONLY_PROCESSCOLOR_LIBRARY, ZUVA_ONLY_WHITEBALANCE_LIBRARY}) {
        SCOPED_TRACE(path);
        void* opened = dlopen(path, RTLD_NOW | RTLD_LOCAL);  // a library dlopen takes
        ASSERT_NE(opened, nullptr) << dlerror();
        dlclose(opened);
        HuemillCalls calls;
        EXPECT_FALSE(load_huemill_from(path, calls));
        EXPECT_EQ(calls.process_color, nullptr);
        EXPECT_EQ(calls.white_balance, nullptr);
    }
}

// Relative names are refused also from the folder that holds a library, where
// dlopen would find one.
TEST(HuemillLoader, RefusesRelativeNamesInTheLibrarysFolder) {
    char here[PATH_MAX];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(ZUVA_BIN_DIR), 0);
    HuemillCalls calls;
    const bool plain = load_huemill_from("libhuemill.so", calls);
    const bool dotted = load_huemill_from("./libhuemill.so", calls);
    const bool up = load_huemill_from("../bin/libhuemill.so", calls);
    // What dlopen itself would do here: the names do lead to a library.
    void* direct = dlopen("./libhuemill.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_EQ(chdir(here), 0);
    EXPECT_FALSE(plain);
    EXPECT_FALSE(dotted);
    EXPECT_FALSE(up);
    EXPECT_EQ(calls.process_color, nullptr);
    ASSERT_NE(direct, nullptr);
    dlclose(direct);
}

TEST(HuemillLoader, LooksBesideTheExecutableThenInTheLibraryFolder) {
    char bin[PATH_MAX];
    ASSERT_NE(realpath(ZUVA_BIN_DIR, bin), nullptr);
    char beside[PATH_MAX];
    ASSERT_NE(realpath(huemill_path_beside_executable().c_str(), beside), nullptr);
    EXPECT_EQ(std::string(beside), std::string(bin) + "/libhuemill.so");
    // Then the installation's private folder, found from the program's folder.
    const std::string installed = huemill_path_in_install_libdir();
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed.front(), '/');
    const std::string beside_path = huemill_path_beside_executable();
    EXPECT_TRUE(
        installed.starts_with(beside_path.substr(0, beside_path.size() - std::string(kHuemillFileName).size())));
    EXPECT_TRUE(installed.ends_with("/zuvaimg/libhuemill.so"));
    EXPECT_EQ(huemill_search_paths(), (std::vector<std::string>{huemill_path_beside_executable(), installed}));

    // The test program sits beside the built library, so it loads; the result is kept.
    const HuemillCalls* calls = huemill_calls();
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(huemill_calls(), calls);
    EXPECT_EQ(calls->white_balance(nullptr, 1), 0);
    set_huemill_override(&kMissing);
    EXPECT_EQ(huemill_calls(), nullptr);
    set_huemill_override(nullptr);
    EXPECT_EQ(huemill_calls(), calls);
}
