// String tables from arbitrary bytes, in the text and binary forms. The first byte picks the format
// (0 detect, 1 text, 2 binary); a table that loads must survive a binary save and reload unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (ZOK::SetLogLevel(0), true);
    (void)quiet;
    if (size < 2) return 0;
    int format = data[0] % 3;
    std::vector<unsigned char> bytes(data + 1, data + size);
    ZOKMemFile in((unsigned)bytes.size(), ZOKResFile::READ, bytes.data(), false, nullptr);
    ZOKText t(1);
    if (!t.Load(in, format)) return 0;
    if (t.Length() == 0) return 0;
    size_t need = 8;
    for (unsigned i = 0; i < t.Size(); ++i)
        need += 4 + (t[i] ? strlen(t[i]) : 0);
    std::vector<unsigned char> out(need);
    ZOKMemFile mf((unsigned)need, ZOKResFile::READ | ZOKResFile::WRITE, out.data(), false, nullptr);
    if (!t.Save(mf, 1)) abort();
    mf.SeekStart();
    ZOKText back(1);
    if (!back.Load(mf, 0)) abort();
    unsigned last = t.Size();
    while (last > 0 && !t[last - 1])
        --last;
    if (back.Size() != last) abort();
    for (unsigned i = 0; i < last; ++i) {
        if ((t[i] == nullptr) != (back[i] == nullptr)) abort();
        if (t[i] && strcmp(t[i], back[i]) != 0) abort();
    }
    return 0;
}
