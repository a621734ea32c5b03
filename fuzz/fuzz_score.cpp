// Score files from arbitrary bytes. A table that loads saves and loads back to the same rows, and every name
// stays within its field.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKScore.h"

// Feeds the input to the score loader as a memory file, then adds one more entry made from the
// same bytes before the save and reload, so the round trip also covers a row that did not come
// from the loader. Input the loader rejects ends the run quietly; a broken expectation calls
// abort, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (ZOK::SetLogLevel(0), true);
    (void)quiet;
    if (size == 0 || size > (1u << 20)) return 0;
    ZOKMemFile in(static_cast<unsigned>(size), ZOKResFile::READ, const_cast<uint8_t*>(data), false, nullptr);
    ZOKScore t(3);
    if (!t.Load(in)) return 0;
    for (unsigned i = 0; i < t.Size(); ++i)
        if (strnlen(t[i].name, sizeof t[i].name) >= sizeof t[i].name) abort();
    t.PrintInfo();
    ZOKScoreEntry e = {};
    memcpy(e.name, data, size < sizeof e.name ? size : sizeof e.name);
    e.score = static_cast<int>(size * 37);
    t.Add(&e);
    if (t.Size() == 0) return 0;

    // Sized for a 14-byte header and 28 bytes per row, so three rows need 98 bytes; a Save that
    // reports failure with this room aborts.
    std::vector<unsigned char> out(14 + 28 * static_cast<size_t>(t.Size()));
    ZOKMemFile file(static_cast<unsigned>(out.size()), ZOKResFile::READ | ZOKResFile::WRITE, out.data(), false,
                    nullptr);
    if (!t.Save(file, false)) abort();
    file.SeekStart();
    ZOKScore back(0);
    if (!back.Load(file) || back.Size() != t.Size() || back.GetSortOrder() != t.GetSortOrder()) abort();
    for (unsigned i = 0; i < t.Size(); ++i)
        if (strcmp(back[i].name, t[i].name) != 0 || back[i].score != t[i].score || back[i].level != t[i].level) abort();
    return 0;
}
