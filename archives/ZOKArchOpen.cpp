// Archive recognition from the first bytes of a file. Signatures at offset 0,
// tested in this order: "ZOKA" (1), "PACK" (2), "rass" (7), "BIFFV1  " (4),
// the ZIP local header 50 4B 03 04 (8), "Copyright (c) 1997 Ensemble" (6);
// then the indexed layout (5): u16 count at 0 and u32 data size at 2 with
// count * 12 + size + 6 equal to the file size. Only 1 and 2 can be opened.
#include <cstring>
#include <new>

#include "ZOKArchIO_int.h"
#include "ZOKArchOpen.h"

namespace {

const size_t HEADER = 30;

struct Signature {
    const char* bytes;
    size_t len;
    int code;
};

const Signature SIGNATURES[] = {
    {"ZOKA", 4, ZOKArchive::ARCH_ZOK},       {"PACK", 4, ZOKArchive::ARCH_PAK},
    {"rass", 4, ZOKArchive::ARCH_RASS},      {"BIFFV1  ", 8, ZOKArchive::ARCH_BIFF},
    {"PK\x03\x04", 4, ZOKArchive::ARCH_ZIP}, {"Copyright (c) 1997 Ensemble", 27, ZOKArchive::ARCH_ENSEMBLE},
};

}  // namespace

int ZOKArchive::FindArchiveFormat(const char* path) {
    int fd = ZOKArchIO::OpenRead(path);
    if (fd < 0) return ARCH_UNKNOWN;
    // The unread tail stays zero, so a short file never matches a longer signature.
    unsigned char hdr[HEADER] = {0};
    size_t got = ZOKArchIO::ReadAt(fd, 0, hdr, sizeof hdr);
    int64_t size = ZOKArchIO::FileSize(fd);
    ZOKArchIO::Close(fd);
    if (got == 0) return ARCH_UNKNOWN;
    for (const Signature& s : SIGNATURES)
        if (memcmp(hdr, s.bytes, s.len) == 0) return s.code;
    unsigned count = (unsigned)hdr[0] | ((unsigned)hdr[1] << 8);
    unsigned data = (unsigned)hdr[2] | ((unsigned)hdr[3] << 8) | ((unsigned)hdr[4] << 16) | ((unsigned)hdr[5] << 24);
    unsigned expect = count * 12u + data + 6u;  // 32-bit arithmetic, as the layout's own readers do
    if (size >= 0 && expect == (unsigned)size) return ARCH_INDEXED;
    return ARCH_UNKNOWN;
}

ZOKArchive* ZOKArchive::OpenArchive(const char* path) {
    ZOKArchive* a = nullptr;
    switch (FindArchiveFormat(path)) {
        case ARCH_ZOK:
            a = new (std::nothrow) ZOKArchZOK();
            break;
        case ARCH_PAK:
            a = new (std::nothrow) ZOKArchPAK();
            break;
        default:
            return nullptr;
    }
    if (a && !a->Open(path)) {
        delete a;
        a = nullptr;
    }
    return a;
}
