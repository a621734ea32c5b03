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

#include "ZOKArchIO_int.h"

namespace {

const unsigned char SIGNATURE[4] = {'Z', 'O', 'K', 'A'};
const char* const DESCRIPTION = "ZOK Archive v1.00";
const unsigned RECORD = 44;
const ZOKArchIO::RecordLayout LAYOUT = {RECORD, ZOKArchZOK::NAME_MAX_LEN, 32, 36, 40};

bool WriteZOK(const std::vector<ZOKArchive::Record>& recs, unsigned dirpos, unsigned char hdr[12],
              std::vector<unsigned char>& dir) {
    if (!recs.empty() && dirpos < 12) return false;
    if (!ZOKArchIO::PackRecords(recs, dirpos, LAYOUT, dir)) return false;
    ZOKArchIO::PutHeader(hdr, SIGNATURE, dirpos, (unsigned)recs.size());
    return true;
}

}  // namespace

ZOKArchZOK::ZOKArchZOK() : ZOKArchive(ARCH_ZOK), dirPos(0) {}

ZOKArchZOK::~ZOKArchZOK() {}

const char* ZOKArchZOK::FormatInfo() const {
    return DESCRIPTION;
}

bool ZOKArchZOK::Open(const char* path) {
    unsigned dirpos = 0, count = 0;
    uint64_t size = 0;
    int fd = ZOKArchIO::OpenHeader(path, SIGNATURE, dirpos, count, size);
    if (fd < 0) return false;
    std::vector<ArchiveEntry*> fresh;
    if (count == 0) {
        ZOKArchIO::Close(fd);
        Replace(fresh, path);
        dirPos = 12;
        return true;
    }
    uint64_t dirBytes = (uint64_t)RECORD * count;
    if (dirpos < 12 || dirpos > size || dirBytes > size - dirpos) {
        ZOKArchIO::Close(fd);
        return false;
    }
    bool ok = ZOKArchIO::ReadEntries(fd, dirpos, count, LAYOUT, fresh);
    ZOKArchIO::Close(fd);
    if (!ok) return false;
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
