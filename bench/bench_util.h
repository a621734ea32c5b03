// What the benchmark programs share: a scratch directory for the files they make at start-up, and running the tools
// that make them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <ftw.h>
#include <unistd.h>

namespace zokbench {

/** Runs a command that makes a fixture; says which one failed. */
inline bool Make(const std::string& cmd) {
    if (std::system(cmd.c_str()) == 0) return true;
    fprintf(stderr, "failed: %s\n", cmd.c_str());
    return false;
}

/** A directory of its own under /tmp, made on the first call and removed with its files when the program exits. */
inline const std::string& ScratchDir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/zokbench.XXXXXX";
        if (!mkdtemp(tmpl)) {
            perror("mkdtemp");
            exit(1);
        }
        dir = tmpl;
        atexit([] {
            nftw(
                dir.c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return remove(f); }, 16,
                FTW_DEPTH | FTW_PHYS);
        });
    }
    return dir;
}

/** The whole file, empty when it cannot be read; one read of its measured size, as the bare peers would. */
inline std::vector<unsigned char> ReadAll(const std::string& path) {
    std::vector<unsigned char> b;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return b;
    const long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
    if (size > 0 && fseek(f, 0, SEEK_SET) == 0) {
        b.resize((size_t)size);
        if (fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    }
    fclose(f);
    return b;
}

/** count places for a sprite of side sprite inside w x h, spread by a fixed random sequence. */
inline std::vector<std::pair<int, int>> SpritePositions(int count, int w, int h, int sprite) {
    std::vector<std::pair<int, int>> pos;
    unsigned s = 12345;
    for (int i = 0; i < count; i++) {
        s = s * 1103515245u + 12345u;
        const int x = (int)((s >> 8) % (unsigned)(w - sprite));
        s = s * 1103515245u + 12345u;
        const int y = (int)((s >> 8) % (unsigned)(h - sprite));
        pos.push_back({x, y});
    }
    return pos;
}

}  // namespace zokbench
