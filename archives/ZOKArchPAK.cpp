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

#include "ZOKArchIO_int.h"

namespace {

const unsigned char SIGNATURE[4] = {'P', 'A', 'C', 'K'};
const char* const DESCRIPTION = "Id Software Quake 1/2 Archive.";
const unsigned RECORD = 64;
const ZOKArchIO::RecordLayout LAYOUT = {RECORD, ZOKArchPAK::NAME_MAX_LEN, 60, 56, -1};

bool WritePAK(const std::vector<ZOKArchive::Record>& recs, unsigned dirpos, unsigned char hdr[12],
              std::vector<unsigned char>& dir) {
    if (!ZOKArchIO::PackRecords(recs, dirpos, LAYOUT, dir)) return false;
    ZOKArchIO::PutHeader(hdr, SIGNATURE, dirpos, (unsigned)dir.size());
    return true;
}

}  // namespace

ZOKArchPAK::ZOKArchPAK() : ZOKArchive(ARCH_PAK), dirPos(0) {}

ZOKArchPAK::~ZOKArchPAK() {}

const char* ZOKArchPAK::FormatInfo() const {
    return DESCRIPTION;
}

bool ZOKArchPAK::Open(const char* path) {
    unsigned off = 0, len = 0;
    uint64_t size = 0;
    int fd = ZOKArchIO::OpenHeader(path, SIGNATURE, off, len, size);
    if (fd < 0) return false;
    uint64_t dirOff = off, dirLen = len;
    // 64-bit sums: an offset of 16 with a length of 0xFFFFFFF0 must not wrap into range.
    if (dirOff > size || dirOff + dirLen > size) {
        ZOKArchIO::Close(fd);
        return false;
    }
    std::vector<ArchiveEntry*> fresh;
    bool ok = ZOKArchIO::ReadEntries(fd, dirOff, (unsigned)(dirLen / RECORD), LAYOUT, fresh);
    ZOKArchIO::Close(fd);
    if (!ok) return false;
    uint64_t end = 12;
    for (const ArchiveEntry* e : fresh)
        if ((uint64_t)e->start + e->size > end) end = (uint64_t)e->start + e->size;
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
