// Listing and sorting a directory of 10,000 files, beside a bare readdir + fstatat pass over the same directory
// and std::sort of the same names.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZOKDir.h"
#include "ZOKFileUtils.h"
#include "ZOKLog.h"

namespace {

// Also the item count reported by BM_GetFileList.
const int FILES = 10000;

// The directory is made once per run and removed at exit.
const std::string& BenchDir() {
    static std::string path;
    if (path.empty()) {
        char tmpl[] = "/tmp/zokbench_dir.XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        path = tmpl;
        // With this descriptor openat can take bare names, and no path has to be built for each
        // file.
        int fd = open(tmpl, O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < FILES; ++i) {
            // Scrambled names and sizes, so that no key comes out in directory order.
            char name[64];
            // The multiplier is odd, so the product modulo 2^32 differs for each i and no two
            // names clash. For i = 1 it is 0x9e3779b1, giving file_9e3779b1.dat.
            unsigned k = (unsigned)i * 2654435761u;
            snprintf(name, sizeof(name), "file_%08x.%s", k, (i % 3) ? "dat" : "txt");
            int f = openat(fd, name, O_WRONLY | O_CREAT, 0644);
            if (f < 0) abort();
            // Sets the size without writing data, from 0 to 4999 bytes; i = 1 gets 761.
            if (ftruncate(f, (off_t)(k % 5000)) != 0) abort();
            close(f);
        }
        close(fd);
        // The lambda needs no capture because path is static, which lets it convert to the plain
        // function pointer atexit wants. path was constructed before this call, so it still exists
        // when the handler runs. Contents are removed before the directory itself.
        atexit([] {
            nftw(
                path.c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return remove(f); }, 16,
                FTW_DEPTH | FTW_PHYS);
        });
    }
    return path;
}

void BM_ZOKDir_Open(benchmark::State& state) {
    const std::string& dir = BenchDir();
    ZOKDir d(dir.c_str());
    for (auto _ : state) {
        // Lists the directory again each time through the same object.
        bool ok = d.Open(dir.c_str());
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)d.NbFiles());
}

// The system calls any listing with sizes and dates has to make.
void BM_Peer_ReaddirFstatat(benchmark::State& state) {
    const std::string& dir = BenchDir();
    size_t n = 0;
    for (auto _ : state) {
        // fdopendir takes over the descriptor, so closedir closes it and no separate close may
        // follow. Until then fstatat can use it for names relative to the directory.
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        DIR* d = fdopendir(fd);
        std::vector<std::string> names;
        std::vector<struct stat> stats;
        while (struct dirent* e = readdir(d)) {
            struct stat st;
            // Reports a symbolic link itself and not its target. The entries "." and ".." pass as
            // well, so n comes to 10002.
            if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            names.emplace_back(e->d_name);
            stats.push_back(st);
        }
        closedir(d);
        n = names.size();
        benchmark::DoNotOptimize(names.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)n);
}

// The argument is a set of sort flags handed to Sort unchanged.
void BM_ZOKDir_Sort(benchmark::State& state) {
    ZOKDir d(BenchDir().c_str());
    int mode = (int)state.range(0);
    for (auto _ : state) {
        d.Sort(mode);
        benchmark::DoNotOptimize(d.GetItem(0)->index);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)d.NbFiles());
}

void BM_Peer_StdSortNames(benchmark::State& state) {
    ZOKDir d(BenchDir().c_str());
    std::vector<unsigned> idx(d.NbFiles());
    for (auto _ : state) {
        // Restores the listing order before each sort; without it, later iterations would sort
        // names already in order.
        for (unsigned i = 0; i < idx.size(); ++i)
            idx[i] = i;
        // Moves only indices; the comparison looks up both names and ignores case.
        std::sort(idx.begin(), idx.end(),
                  [&](unsigned a, unsigned b) { return strcasecmp(d.FileName(a), d.FileName(b)) < 0; });
        benchmark::DoNotOptimize(idx.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)idx.size());
}

void BM_GetFileList(benchmark::State& state) {
    const std::string& dir = BenchDir();
    unsigned n = 0;
    for (auto _ : state) {
        char** list = nullptr;
        // The list is allocated by the call and must be released with the count it returned, so
        // both steps are timed.
        n = ZOKFileUtils::GetFileList(list, dir.c_str(), "*.txt", ZOKFileUtils::FL_NODOTS);
        ZOKFileUtils::FreeFileList(list, n);
    }
    // Counts all files and not the 3334 matches, because every entry has to be tested against the
    // pattern.
    state.SetItemsProcessed(state.iterations() * FILES);
}

}  // namespace

BENCHMARK(BM_ZOKDir_Open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_ReaddirFstatat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFileList)->Unit(benchmark::kMillisecond);
// One run per key, plus one that combines name order with the reverse and directories-first flags.
BENCHMARK(BM_ZOKDir_Sort)
    ->Arg(ZOKFileProvider::SORT_NAME)
    ->Arg(ZOKFileProvider::SORT_SIZE)
    ->Arg(ZOKFileProvider::SORT_EXT)
    ->Arg(ZOKFileProvider::SORT_NAME | ZOKFileProvider::SORT_REVERSE | ZOKFileProvider::SORT_DIRSFIRST)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_StdSortNames)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
