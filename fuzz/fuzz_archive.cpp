// Archive recognition and both formats' Open over arbitrary bytes, then the
// operations that trust the directory read: windows, lookups, sorting and a
// rebuild (which must refuse anything that does not tile the file).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <ftw.h>
#include <unistd.h>

#include "ZOKArchOpen.h"
#include "ZOKResFile.h"

namespace {

std::string g_dir;

void RemoveDir() {
    nftw(
        g_dir.c_str(), [](const char* f, const struct stat*, int, struct FTW*) { return remove(f); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// A private directory for the input, the source and the rebuilds' temporaries, removed at exit.
std::string Dir() {
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/zokfuzz-archive.XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        g_dir = tmpl;
        atexit(RemoveDir);
    }
    return g_dir;
}

void Exercise(ZOKArchive& a, const std::string& src) {
    unsigned n = a.NbFiles();
    for (unsigned i = 0; i < n && i < 8; ++i) {
        ZOKResFile* f = a.OpenResFile(i);
        if (f) {
            unsigned char buf[256];
            while (f->Read(buf, sizeof buf) == sizeof buf) {
            }
            delete f;
        }
        if (a.FindFile(a.FileName(i)) > (int)i) abort();  // the first match can never come later
    }
    a.Sort(ZOKFileProvider::SORT_EXT);
    a.Sort(ZOKFileProvider::SORT_SIZE | ZOKFileProvider::SORT_REVERSE);
    a.TotalSize();
    if (n > 0) {
        a.RenameFile(0, "renamed");
        a.UpdateFile(n - 1, src.c_str());
        a.RemoveFile(0);
    }
    a.AddFile(src.c_str(), "added");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = Dir() + "/input";
    std::string src = Dir() + "/source";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    f = fopen(src.c_str(), "wb");
    if (f) {
        fwrite("source bytes", 1, 12, f);
        fclose(f);
    }

    ZOKArchive::FindArchiveFormat(path.c_str());
    delete ZOKArchive::OpenArchive(path.c_str());
    {
        ZOKArchZOK z;
        if (z.Open(path.c_str())) Exercise(z, src);
    }
    f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    {
        ZOKArchPAK p;
        if (p.Open(path.c_str())) Exercise(p, src);
    }
    return 0;
}
