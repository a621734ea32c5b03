// Runs a fuzz target over files and directories of inputs, for builds without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

// Defined by the one fuzz target linked with this runner.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int RunFile(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> data;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    fclose(f);
    // The return value carries no verdict: a target reports a failed check by aborting, which ends
    // the whole replay.
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return 0;
}

static int Run(const std::string& path, int& count) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "missing %s\n", path.c_str());
        return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
        ++count;
        return RunFile(path);
    }
    DIR* d = opendir(path.c_str());
    if (!d) return 1;
    int bad = 0;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // Following "." or ".." would make the recursion revisit the same directories without end.
        if (name == "." || name == "..") continue;
        // Failures are or-ed together, so one unreadable entry does not stop the rest but still
        // shows in the exit status.
        bad |= Run(path + "/" + name, count);
    }
    closedir(d);
    return bad;
}

int main(int argc, char** argv) {
    int bad = 0, count = 0;
    for (int i = 1; i < argc; ++i) bad |= Run(argv[i], count);
    // Also the edge inputs every parser must survive.
    LLVMFuzzerTestOneInput(nullptr, 0);
    // One zero byte, next to the null pointer with size 0 above; neither is included in count.
    const uint8_t one = 0;
    LLVMFuzzerTestOneInput(&one, 1);
    printf("replayed %d inputs\n", count);
    return bad;
}
