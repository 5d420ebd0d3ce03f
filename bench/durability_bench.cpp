// Cost of durable output: write_bmp_file (temporary file, flush, rename, flush
// of the folder) against the same bytes written and renamed without flushing.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bmp_file.h"

namespace {

// Times a durable bitmap write against a plain write and rename of equally many bytes. Each
// benchmark makes its own scratch folder before the loop and removes it afterwards, so neither
// cost is timed. ZUVA_BENCH_DIR chooses the file system under test, on which the price of a flush
// depends.
std::string scratch_folder() {
    const char* base = std::getenv("ZUVA_BENCH_DIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/zuvaimg-bench-XXXXXX";
    // mkdtemp fills in the X's in place and returns a pointer into tmpl, so the result must be
    // copied into the returned string before tmpl goes away.
    const char* made = mkdtemp(tmpl.data());
    return made != nullptr ? made : "/tmp";
}

void BM_WriteBmpDurable(benchmark::State& state) {
    const std::string dir = scratch_folder();
    const std::string out = dir + "/out.bmp";
    const std::vector<uint8_t> dib(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        if (!write_bmp_file(out.c_str(), dib, static_cast<uint32_t>(dib.size()))) state.SkipWithError("write failed");
    }
    // The file has to go first, because rmdir removes only an empty folder.
    std::remove(out.c_str());
    rmdir(dir.c_str());
}
// Waiting for the disk uses hardly any CPU time, so wall time is what has to be measured.
BENCHMARK(BM_WriteBmpDurable)->Arg(921640)->Arg(230440)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteAndRenameNoFlush(benchmark::State& state) {
    const std::string dir = scratch_folder();
    const std::string out = dir + "/out.bmp", temp = dir + "/.tmp";
    // The 14 extra bytes match the file header that a BMP puts in front of the DIB.
    const std::vector<uint8_t> dib(static_cast<size_t>(state.range(0)) + 14, 0x5A);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop idiom
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // The tests run left to right: the rename is reached only after the whole buffer was
        // written and the file closed. A short write counts as a failure.
        if (fd < 0 || write(fd, dib.data(), dib.size()) != static_cast<ssize_t>(dib.size()) || close(fd) != 0 ||
            rename(temp.c_str(), out.c_str()) != 0) {
            state.SkipWithError("write failed");
        }
    }
    std::remove(out.c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_WriteAndRenameNoFlush)->Arg(921640)->Arg(230440)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
