// Native archive format. All integers are unsigned 32-bit little-endian.
//
//   offset 0              "ZOKA"
//   offset 4              directory position (first record; at least 12 when there are entries)
//   offset 8              entry count
//   offset 12             member bytes, back to back in directory order
//   directory position    entry count records of 44 bytes:
//                           0  name, at most 31 bytes, zero-terminated and zero-padded to 32
//                          32  size
//                          36  start (file offset of the member's first byte)
//                          40  date (seconds since 1970-01-01 UTC)
//
// An empty archive is the 12 bytes "ZOKA", 12, 0; bytes after the directory are ignored.
#include "ZOKArchZOK.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "ZOKArchIO_int.h"

namespace {

const unsigned char SIGNATURE[4] = {'Z', 'O', 'K', 'A'};
const char* const DESCRIPTION = "ZOK Archive v1.00";
const unsigned RECORD = 44;

unsigned Get32(const unsigned char* p) {
    return (unsigned)p[0] | ((unsigned)p[1] << 8) | ((unsigned)p[2] << 16) | ((unsigned)p[3] << 24);
}

void Put32(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

bool WriteZOK(const std::vector<ZOKArchive::Record>& recs, unsigned dirpos, unsigned char hdr[12],
              std::vector<unsigned char>& dir) {
    uint64_t n = recs.size();
    if (n > 0xFFFFFFFFu || (uint64_t)dirpos + RECORD * n > 0xFFFFFFFFull) return false;
    if (n > 0 && dirpos < 12) return false;
    dir.assign((size_t)(RECORD * n), 0);
    unsigned char* p = dir.data();
    for (const ZOKArchive::Record& r : recs) {
        size_t len = strnlen(r.name, ZOKArchZOK::NAME_MAX_LEN);
        memcpy(p, r.name, len);
        Put32(p + 32, r.size);
        Put32(p + 36, r.start);
        Put32(p + 40, r.date);
        p += RECORD;
    }
    memcpy(hdr, SIGNATURE, 4);
    Put32(hdr + 4, dirpos);
    Put32(hdr + 8, (unsigned)n);
    return true;
}

}  // namespace

ZOKArchZOK::ZOKArchZOK() : ZOKArchive(ARCH_ZOK), dirPos(0) {}

ZOKArchZOK::~ZOKArchZOK() {}

const char* ZOKArchZOK::FormatInfo() const {
    return DESCRIPTION;
}

bool ZOKArchZOK::Open(const char* path) {
    int fd = ZOKArchIO::OpenRead(path);
    if (fd < 0) return false;
    unsigned char hdr[12] = {0};
    size_t got = ZOKArchIO::ReadAt(fd, 0, hdr, sizeof hdr);
    if (got < 4 || memcmp(hdr, SIGNATURE, 4) != 0) {
        ZOKArchIO::Close(fd);
        return false;
    }
    // Header values the file is too short to hold count as 0.
    unsigned dirpos = got >= 8 ? Get32(hdr + 4) : 0;
    unsigned count = got >= 12 ? Get32(hdr + 8) : 0;
    std::vector<ArchiveEntry*> fresh;
    if (count == 0) {
        ZOKArchIO::Close(fd);
        Replace(fresh, path);
        dirPos = 12;
        return true;
    }
    int64_t size = ZOKArchIO::FileSize(fd);
    uint64_t dirBytes = (uint64_t)RECORD * count;
    if (size < 0 || dirpos < 12 || dirpos > (uint64_t)size || dirBytes > (uint64_t)size - dirpos) {
        ZOKArchIO::Close(fd);
        return false;
    }
    unsigned char* buf = new (std::nothrow) unsigned char[(size_t)dirBytes];
    bool ok = buf && ZOKArchIO::ReadAt(fd, dirpos, buf, (size_t)dirBytes) == dirBytes;
    ZOKArchIO::Close(fd);
    if (ok) fresh.reserve(count);
    for (unsigned i = 0; ok && i < count; ++i) {
        const unsigned char* r = buf + (size_t)i * RECORD;
        ArchiveEntry* e = ArchiveEntry::Make(reinterpret_cast<const char*>(r), NAME_MAX_LEN, Get32(r + 32),
                                             Get32(r + 36), Get32(r + 40), i);
        if (!e)
            ok = false;
        else
            fresh.push_back(e);
    }
    delete[] buf;
    if (!ok) {
        for (ArchiveEntry* e : fresh)
            delete e;
        return false;
    }
    Replace(fresh, path);
    dirPos = dirpos;
    return true;
}

bool ZOKArchZOK::Create(const char* path) {
    if (!CreateEmpty(path, WriteZOK)) return false;
    dirPos = 12;
    return true;
}

void ZOKArchZOK::Close() {
    ZOKArchive::Close();
    dirPos = 12;
}

ZOKResFile* ZOKArchZOK::OpenResFile(unsigned i) const {
    return OpenMember(i);
}

int ZOKArchZOK::AddFile(const char* source, const char* name) {
    return AppendMember(source, name, NAME_MAX_LEN, true, dirPos, WriteZOK);
}

bool ZOKArchZOK::RemoveFile(unsigned i) {
    return RebuildMember(i, nullptr, true, dirPos, WriteZOK);
}

bool ZOKArchZOK::RenameFile(unsigned i, const char* name) {
    return RenameMember(i, name, NAME_MAX_LEN, dirPos, WriteZOK);
}

bool ZOKArchZOK::UpdateFile(unsigned i, const char* source) {
    if (!source) return false;
    return RebuildMember(i, source, true, dirPos, WriteZOK);
}

bool ZOKArchZOK::ExtractFile(unsigned i, const char* dest) const {
    return ExtractMember(i, dest, false);
}

bool ZOKArchZOK::WriteDirectory(ZOKResFile& file) {
    return WriteDirectoryTo(file, dirPos, WriteZOK);
}
