// Pack-file windows over arbitrary files and window bounds, with their own stream or on a shared descriptor,
// driven by a list of reads, writes, line reads and seeks. Aborts when a byte outside [start, end) is delivered or
// overwritten.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZOKLog.h"
#include "ZOKPackFile.h"

namespace {

unsigned U32(const uint8_t* p) {
    return (unsigned)p[0] | (unsigned)p[1] << 8 | (unsigned)p[2] << 16 | (unsigned)p[3] << 24;
}

int Backing() {
    static int fd = -1;
    if (fd < 0) fd = memfd_create("fuzz_packfile", 0);
    return fd;
}

void Check(bool ok) {
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (ZOK::SetLogLevel(0), true);
    (void)quiet;
    const size_t HEAD = 10, OP = 5;
    if (size < HEAD) return 0;
    unsigned nops = data[8] % 24;
    unsigned mode = data[9] & 3;
    if (size < HEAD + nops * OP) return 0;
    const uint8_t* ops = data + HEAD;
    const uint8_t* content = ops + nops * OP;
    size_t csize = size - HEAD - nops * OP;
    unsigned start = U32(data), end = U32(data + 4);
    // Mostly bounds near the content, sometimes the raw (often huge) values.
    if (!(start & 0x80000000u)) start %= (unsigned)csize + 8;
    if (!(end & 0x80000000u)) end %= (unsigned)csize + 8;

    int fd = Backing();
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    if (csize && pwrite(fd, content, csize, 0) != (ssize_t)csize) return 0;
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);

    // Bit 2 of the mode byte: a read-only window on a shared descriptor, which may also be empty.
    const bool shared = data[9] & 4;
    ZOKPackFile f(path, start, end, mode, "member");
    if (shared) {
        ZOKSharedFile* sf = ZOKSharedFile::Open(path);
        if (!sf) return 0;
        f.Open(sf, start, end, "member");
        sf->Release();
    }
    if (f.GetState() == ZOKResFile::STATE_OK) {
        unsigned s = f.GetStart(), e = f.GetEnd();
        Check((shared ? s <= e : s < e) && e <= csize);
        std::vector<unsigned char> buf(csize + 16);
        // What the file should hold: the content plus what the window's writes stored.
        std::vector<unsigned char> shadow(content, content + csize);
        for (unsigned k = 0; k < nops; ++k) {
            const uint8_t* op = ops + k * OP;
            int arg = (int)U32(op + 1);
            unsigned before = f.GetPos();
            Check(before <= e - s);
            switch (op[0] % 7) {
                case 0: {
                    // Small counts, or a huge one that would wrap pos + count. The buffer holds the whole file, so
                    // any count is safe unless a read leaves the window.
                    unsigned want = (op[1] & 0x80) ? (unsigned)arg : (unsigned)(arg & 0xFF);
                    unsigned got = f.Read(buf.data(), want);
                    Check(got <= e - s - before);
                    // An empty file (empty shared windows exist) has no shadow bytes to compare.
                    if (got) Check(memcmp(buf.data(), shadow.data() + s + before, got) == 0);
                    break;
                }
                case 1: {
                    unsigned n = (unsigned)(arg & 0xFF);
                    unsigned char junk[256];
                    memset(junk, 0xA5, sizeof(junk));
                    unsigned put = f.Write(junk, n);
                    Check(put <= e - s - before);
                    if (put) memset(shadow.data() + s + before, 0xA5, put);
                    break;
                }
                case 2:
                    f.Seek(arg, op[1] % 3);
                    break;
                case 3: {
                    char line[64];
                    unsigned max = (unsigned)(arg & 0x3F) + 1;
                    unsigned r = f.GetLine(line, max, (char)op[2]);
                    if (r) Check(strlen(line) < max);
                    Check(f.GetPos() <= e - s);
                    break;
                }
                case 4: {
                    ZOKString line;
                    f.GetLine(line, (op[1] & 1) ? ZOKString::ALL : (unsigned)(arg & 0xFF), (char)op[2]);
                    Check(line.Length() <= e - s - before);
                    break;
                }
                case 5:
                    f.SeekStart();
                    break;
                default:
                    f.SeekEnd();
                    break;
            }
            Check(f.GetPos() <= e - s);
        }
        f.Flush();
        f.Close();
        // Nothing outside the window may have changed, and inside it exactly what was written.
        std::vector<unsigned char> now(csize);
        if (csize) Check(pread(fd, now.data(), csize, 0) == (ssize_t)csize);
        if (csize) Check(memcmp(now.data(), shadow.data(), csize) == 0);
    }
    return 0;
}
