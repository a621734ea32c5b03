// Both disk-file line readers over arbitrary bytes, through a temporary file.
// The first byte picks the delimiter and the second the line length limit (0: no limit).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "ZOKFile.h"

namespace {

const char* TempPath() {
    static char path[64] = "";
    if (!path[0]) {
        strcpy(path, "/tmp/zokfuzz_lines.XXXXXX");
        int fd = mkstemp(path);
        if (fd < 0) abort();
        close(fd);
        atexit([] { unlink(path); });
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char delim = size > 0 ? (data[0] & 1 ? '\n' : static_cast<char>(data[0])) : '\n';
    const unsigned limit = size > 1 ? data[1] : 80;
    const unsigned max = limit ? limit : ZOKString::ALL;
    const unsigned cmax = limit ? limit : static_cast<unsigned>(size) + 2;
    const char* path = TempPath();
    FILE* out = fopen(path, "wb");
    if (!out) abort();
    if (size && fwrite(data, 1, size, out) != size) abort();
    fclose(out);

    ZOKFile file(path, ZOKResFile::READ);
    if (file.GetState() != ZOKResFile::STATE_OK) abort();

    // Character version: the result counts the stored characters plus the terminator, within the buffer.
    char* buf = new char[cmax];
    unsigned calls = 0, r;
    if (file.GetLine(buf, 0, delim) != 0) abort();
    while ((r = file.GetLine(buf, cmax, delim)) > 0) {
        if (r > cmax || buf[r - 1] != 0) abort();
        if (++calls > size + 1) abort();  // every non-zero result consumed at least one byte
    }
    delete[] buf;

    // String version: the results add up to every byte of the file.
    file.SeekStart();
    ZOKString line;
    if (file.GetLine(line, 0, delim) != 0) abort();
    size_t total = 0;
    while ((r = file.GetLine(line, max, delim)) > 0) {
        if (r > max || line.Length() > r) abort();
        total += r;
    }
    if (total != size) abort();
    return 0;
}
