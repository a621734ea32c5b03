// Language files from arbitrary bytes, loaded by path and by listing. Every string handed out ends inside the
// data block; a file that fails to load keeps the language before it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "ZOKLog.h"
#include "ZOKTranslator.h"

namespace {

char g_dir[] = "/tmp/zokfuzzlang.XXXXXX";

void RemoveDir() {
    unlink((std::string(g_dir) + "/in.lng").c_str());
    unlink((std::string(g_dir) + "/base.lng").c_str());
    rmdir(g_dir);
}

// A directory of this process holding the two input files, removed at exit.
std::string Dir() {
    static const bool made = mkdtemp(g_dir) && atexit(RemoveDir) == 0;
    if (!made) abort();
    return g_dir;
}

bool Write(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (ZOK::SetLogLevel(0), true);
    (void)quiet;
    if (size > (1u << 20)) return 0;
    const std::string base = Dir() + "/base.lng", in = Dir() + "/in.lng";
    static const unsigned char known[] = {'L', 'a', 'n', 'G', 0, 2, 'B', 0, 1, 0, 0, 0,   24,  0, 0,
                                          0,   26,  0,   0,   0, 3, 0,   0, 0, 3, 0, 'o', 'k', 0};
    if (!Write(base, known, sizeof known) || !Write(in, data, size)) abort();

    ZOKTranslator* t = ZOKTranslator::Singleton();
    if (!t->Load(base.c_str())) abort();
    if (!t->Load(in.c_str())) {
        if (strcmp(t->GetString(0), "ok") != 0) abort();
    }
    for (unsigned i = 0; i < t->GetStringCount(); ++i) {
        const char* s = t->GetString(i);
        if (s) (void)strlen(s);
    }
    t->PrintInfo(true);
    if (t->Init(Dir().c_str(), ".lng") > 0) {
        for (unsigned i = 0; i < t->GetLangCount(); ++i)
            (void)strlen(t->GetLangName(i));
        t->LoadName(t->GetLangName(t->GetLangCount() - 1));
        t->PrintInfo(true);
    }
    delete t;
    return 0;
}
