// PAK archives. All integers are unsigned 32-bit little-endian.
//
//   offset 0              "PACK"
//   offset 4              directory offset
//   offset 8              directory length in bytes (64 per entry; a remainder is ignored)
//   offset 12             member bytes (written back to back in directory order; other tools
//                         may store them in any order, and the directory anywhere)
//   directory offset      records of 64 bytes:
//                           0  name, zero-padded to 56 bytes (no terminator when 56 long;
//                              names from other tools may hold a "/" directory part)
//                          56  start (file offset of the member's first byte)
//                          60  size
//
// The records keep no dates. An empty archive is the 12 bytes "PACK", 12, 0.
#include "ZOKArchPAK.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "ZOKArchIO_int.h"

namespace {

const unsigned char SIGNATURE[4] = {'P', 'A', 'C', 'K'};
const char* const DESCRIPTION = "Id Software Quake 1/2 Archive.";
const unsigned RECORD = 64;

unsigned Get32(const unsigned char* p) {
    return (unsigned)p[0] | ((unsigned)p[1] << 8) | ((unsigned)p[2] << 16) | ((unsigned)p[3] << 24);
}

void Put32(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

bool WritePAK(const std::vector<ZOKArchive::Record>& recs, unsigned dirpos, unsigned char hdr[12],
              std::vector<unsigned char>& dir) {
    uint64_t bytes = (uint64_t)RECORD * recs.size();
    if (bytes > 0xFFFFFFFFull || (uint64_t)dirpos + bytes > 0xFFFFFFFFull) return false;
    dir.assign((size_t)bytes, 0);
    unsigned char* p = dir.data();
    for (const ZOKArchive::Record& r : recs) {
        size_t len = strnlen(r.name, ZOKArchPAK::NAME_MAX_LEN);
        memcpy(p, r.name, len);
        Put32(p + 56, r.start);
        Put32(p + 60, r.size);
        p += RECORD;
    }
    memcpy(hdr, SIGNATURE, 4);
    Put32(hdr + 4, dirpos);
    Put32(hdr + 8, (unsigned)bytes);
    return true;
}

}  // namespace

ZOKArchPAK::ZOKArchPAK() : ZOKArchive(ARCH_PAK), dirPos(0) {}

ZOKArchPAK::~ZOKArchPAK() {}

const char* ZOKArchPAK::FormatInfo() const {
    return DESCRIPTION;
}

bool ZOKArchPAK::Open(const char* path) {
    int fd = ZOKArchIO::OpenRead(path);
    if (fd < 0) return false;
    unsigned char hdr[12] = {0};
    size_t got = ZOKArchIO::ReadAt(fd, 0, hdr, sizeof hdr);
    int64_t size = ZOKArchIO::FileSize(fd);
    if (got < 4 || memcmp(hdr, SIGNATURE, 4) != 0 || size < 0) {
        ZOKArchIO::Close(fd);
        return false;
    }
    uint64_t dirOff = got >= 8 ? Get32(hdr + 4) : 0;
    uint64_t dirLen = got >= 12 ? Get32(hdr + 8) : 0;
    // 64-bit sums: an offset of 16 with a length of 0xFFFFFFF0 must not wrap into range.
    if (dirOff > (uint64_t)size || dirOff + dirLen > (uint64_t)size) {
        ZOKArchIO::Close(fd);
        return false;
    }
    unsigned count = (unsigned)(dirLen / RECORD);
    size_t bytes = (size_t)count * RECORD;
    unsigned char* buf = nullptr;
    bool ok = true;
    if (count) {
        buf = new (std::nothrow) unsigned char[bytes];
        ok = buf && ZOKArchIO::ReadAt(fd, dirOff, buf, bytes) == bytes;
    }
    ZOKArchIO::Close(fd);
    std::vector<ArchiveEntry*> fresh;
    if (ok) fresh.reserve(count);
    uint64_t end = 12;
    for (unsigned i = 0; ok && i < count; ++i) {
        const unsigned char* r = buf + (size_t)i * RECORD;
        unsigned start = Get32(r + 56), len = Get32(r + 60);
        ArchiveEntry* e = ArchiveEntry::Make(reinterpret_cast<const char*>(r), NAME_MAX_LEN, len, start, 0, i);
        if (!e)
            ok = false;
        else
            fresh.push_back(e);
        if ((uint64_t)start + len > end) end = (uint64_t)start + len;
    }
    delete[] buf;
    if (!ok) {
        for (ArchiveEntry* e : fresh)
            delete e;
        return false;
    }
    Replace(fresh, path);
    // Members past 4 GiB cannot be followed by anything: editing then refuses.
    dirPos = end > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned)end;
    return true;
}

bool ZOKArchPAK::Create(const char* path) {
    if (!CreateEmpty(path, WritePAK)) return false;
    dirPos = 12;
    return true;
}

void ZOKArchPAK::Close() {
    ZOKArchive::Close();
    dirPos = 12;
}

ZOKResFile* ZOKArchPAK::OpenResFile(unsigned i) const {
    return OpenMember(i);
}

int ZOKArchPAK::AddFile(const char* source, const char* name) {
    return AppendMember(source, name, NAME_MAX_LEN, false, dirPos, WritePAK);
}

bool ZOKArchPAK::RemoveFile(unsigned i) {
    return RebuildMember(i, nullptr, false, dirPos, WritePAK);
}

bool ZOKArchPAK::RenameFile(unsigned i, const char* name) {
    return RenameMember(i, name, NAME_MAX_LEN, dirPos, WritePAK);
}

bool ZOKArchPAK::UpdateFile(unsigned i, const char* source) {
    if (!source) return false;
    return RebuildMember(i, source, false, dirPos, WritePAK);
}

bool ZOKArchPAK::ExtractFile(unsigned i, const char* dest) const {
    return ExtractMember(i, dest, false);
}

bool ZOKArchPAK::WriteDirectory(ZOKResFile& file) {
    return WriteDirectoryTo(file, dirPos, WritePAK);
}
