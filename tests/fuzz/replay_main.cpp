// Replays fuzz inputs without libFuzzer: every file in the folders given on the
// command line goes once through the harness, so the corpus and past crashers
// run as an ordinary regression test in every build.

#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int replay_folder(const std::string& folder) {
    int count = 0;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return 0;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    closedir(d);
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) continue;
        std::vector<uint8_t> bytes;
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    int total = 0;
    for (int i = 1; i < argc; ++i) total += replay_folder(argv[i]);
    std::printf("replayed %d inputs\n", total);
    return total > 0 ? 0 : 1;
}
