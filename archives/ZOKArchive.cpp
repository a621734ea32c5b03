// The archive base: the in-memory directory, its name index, the provider
// operations and the editing steps shared by both formats.
#include "ZOKArchive.h"

#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include <sys/stat.h>

#include "ZOKArchIO_int.h"
#include "ZOKFileUtils.h"
#include "ZOKLog.h"
#include "ZOKPackFile.h"

namespace {

// Index slots hold directory positions, so this value could clash with a real one only in a
// directory of 4294967296 entries.
const unsigned EMPTY_SLOT = 0xFFFFFFFFu;

// 32-bit FNV-1a: each byte is XORed in, then multiplied. The unsigned char cast keeps bytes above
// 127 from being sign-extended, so the hash does not depend on whether plain char is signed.
unsigned HashName(const char* s) {
    unsigned h = 2166136261u;
    for (; *s; ++s)
        h = (h ^ (unsigned char)*s) * 16777619u;
    return h;
}

// A name that stays below the extraction directory: relative, no ".." part, not a directory name.
bool StaysInside(const char* name) {
    if (!*name || *name == '/') return false;
    const char* part = name;
    for (;;) {
        const char* end = strchr(part, '/');
        size_t len = end ? (size_t)(end - part) : strlen(part);
        // Only a part that is exactly ".." is refused: "a/../b" fails at its second part, while
        // "..a/b" passes.
        if (len == 2 && part[0] == '.' && part[1] == '.') return false;
        // The last part is empty when the name ends in a slash, as in "maps/", which would name a
        // directory and not a file.
        if (!end) return len > 0;
        part = end + 1;
    }
}

}  // namespace

ArchiveEntry* ArchiveEntry::Make(const char* name, unsigned maxLen, unsigned size, unsigned start, unsigned date,
                                 unsigned index) {
    ArchiveEntry* e = new (std::nothrow) ArchiveEntry();
    if (!e) return nullptr;
    // The constructor leaves the name null, so deleting the half-built entry is harmless when the
    // copy fails.
    if (!e->SetEntryName(name, maxLen)) {
        delete e;
        return nullptr;
    }
    e->size = size;
    e->start = start;
    e->date = date;
    e->index = index;
    return e;
}

bool ArchiveEntry::SetEntryName(const char* newName, unsigned maxLen) {
    // strnlen reads at most maxLen bytes, so the source needs no terminator when it fills its
    // whole field. A null name becomes an empty string, which keeps name non-null for strcmp and
    // HashName.
    size_t len = newName ? strnlen(newName, maxLen) : 0;
    char* copy = new (std::nothrow) char[len + 1];
    if (!copy) return false;
    if (len) memcpy(copy, newName, len);
    copy[len] = 0;
    // The old name is freed only once the copy is complete, so a failed allocation keeps it, and
    // newName may point into the old name.
    delete[] name;
    name = copy;
    return true;
}

ZOKArchive::ZOKArchive(int fmt) : archName(nullptr), format(fmt), indexValid(false), shared(nullptr) {}

ZOKArchive::~ZOKArchive() {
    // Gives up the archive's own reference only; member windows still open hold theirs and keep
    // reading.
    DropShared();
    delete[] archName;
    for (ArchiveEntry* e : directory)
        delete e;
}

const char* ZOKArchive::Name() const {
    return archName;
}

unsigned ZOKArchive::NbFiles() const {
    return (unsigned)directory.size();
}

ZOKResFile* ZOKArchive::OpenFile(const char* name) const {
    int i = FindFile(name);
    return i < 0 ? nullptr : OpenResFile((unsigned)i);
}

ZOKResFile* ZOKArchive::OpenFile(const ZOKFileProvider::iterator& it) const {
    return OpenResFile(it.Index());
}

bool ZOKArchive::CopyFile(const char* name, const char* dest) const {
    int i = FindFile(name);
    return i >= 0 && ExtractFile((unsigned)i, dest);
}

void ZOKArchive::PrintInfo() const {
    ZOK::LOG("Archive %s (%d entries)\n", archName ? archName : "", (int)directory.size());
    for (const ArchiveEntry* e : directory)
        ZOK::LOG("  %-40s   %6d bytes   date=%10d   R(%3d)\n", e->name, (int)e->size, (int)e->date, (int)e->index);
    ZOK::LOG("\n");
}

// i must be below NbFiles(): this and the size and date getters index the directory unchecked,
// unlike OpenMember and ExtractMember. The pointer stays valid until the member is renamed or
// removed, or the archive is closed.
const char* ZOKArchive::FileName(unsigned i) const {
    return directory[i]->name;
}
unsigned ZOKArchive::FileSize(unsigned i) const {
    return directory[i]->size;
}
unsigned ZOKArchive::FileDate(unsigned i) const {
    return directory[i]->date;
}
// Directory entries hold no permissions, links or subdirectories, so the answers from here to
// IsFileDir are the same for every index.
bool ZOKArchive::FileAccess(unsigned, unsigned) const {
    return true;
}
bool ZOKArchive::IsFileHidden(unsigned) const {
    return false;
}
bool ZOKArchive::IsFile(unsigned) const {
    return true;
}
bool ZOKArchive::IsFileLink(unsigned) const {
    return false;
}
bool ZOKArchive::IsFileDir(unsigned) const {
    return false;
}
// The archive keeps ownership of the entry; CompareFunc relies on items being ArchiveEntry objects
// when it casts them back.
ZOKSortableItem* ZOKArchive::GetItem(unsigned i) const {
    return directory[i];
}

int ZOKArchive::CompareFunc(const ZOKSortableItem* ia, const ZOKSortableItem* ib) const {
    const ArchiveEntry* a = static_cast<const ArchiveEntry*>(ia);
    const ArchiveEntry* b = static_cast<const ArchiveEntry*>(ib);
    return CompareByKey(a->name, a->size, a->date, b->name, b->size, b->date);
}

// Fills the hash table from the directory, with linear probing. It is const and works on mutable
// fields so that FindFile can build the table on the first lookup after a change.
void ZOKArchive::BuildIndex() const {
    size_t n = directory.size();
    size_t cap = 16;
    // The capacity is a power of two, so a mask can replace the modulo, and at least twice the
    // entry count, so free slots remain to end every probe. 8 entries get 16 slots, 9 entries get
    // 32.
    while (cap < 2 * n)
        cap *= 2;
    indexSlots.assign(cap, EMPTY_SLOT);
    size_t mask = cap - 1;
    for (size_t i = 0; i < n; ++i) {
        const char* name = directory[i]->name;
        for (size_t s = HashName(name) & mask;; s = (s + 1) & mask) {
            unsigned at = indexSlots[s];
            if (at == EMPTY_SLOT) {
                indexSlots[s] = (unsigned)i;
                break;
            }
            if (strcmp(directory[at]->name, name) == 0) break;  // the earlier entry wins
        }
    }
    indexValid = true;
}

// The slots store positions, not names, so any code that changes a name or the order of the
// directory must call InvalidateIndex, or lookups would follow stale positions.
int ZOKArchive::FindFile(const char* name) const {
    if (!name || directory.empty()) return -1;
    if (!indexValid) BuildIndex();
    size_t mask = indexSlots.size() - 1;
    for (size_t s = HashName(name) & mask;; s = (s + 1) & mask) {
        unsigned at = indexSlots[s];
        // BuildIndex would have put the name in this slot at the latest, so a free slot proves
        // that it is absent.
        if (at == EMPTY_SLOT) return -1;
        if (strcmp(directory[at]->name, name) == 0) return (int)at;
    }
}

unsigned ZOKArchive::TotalSize() const {
    unsigned total = 0;
    for (const ArchiveEntry* e : directory)
        total += e->size;
    return total;
}

void ZOKArchive::DropShared() const {
    if (shared) shared->Release();
    shared = nullptr;
}

void ZOKArchive::Close() {
    DropShared();
    delete[] archName;
    archName = nullptr;
    for (ArchiveEntry* e : directory)
        delete e;
    directory.clear();
    indexSlots.clear();
    indexValid = false;
}

// Later operations reopen the file by this name, so it is made absolute: a change of working
// directory must not redirect them. With "/work" current, "a.pak" becomes "/work/a.pak". An empty
// path or a failed allocation leaves the previous name in place.
void ZOKArchive::SetName(const char* path) {
    if (!path || !*path) return;
    std::string full;
    if (ZOKFileUtils::IsAbsolute(path)) {
        full = path;
    } else {
        char* cwd = ZOKFileUtils::GetCWD();
        // Without a readable working directory the relative path is the best name left.
        if (cwd && *cwd)
            full = std::string(cwd) + "/" + path;
        else
            full = path;
        delete[] cwd;
    }
    char* copy = new (std::nothrow) char[full.size() + 1];
    if (!copy) return;
    memcpy(copy, full.c_str(), full.size() + 1);
    delete[] archName;
    archName = copy;
    DropShared();  // members open from the file of the new name from now on
}

bool ZOKArchive::ExtractAllEntry(unsigned i, const char* prefix) const {
    const char* name = directory[i]->name;
    if (!StaysInside(name)) return false;
    std::string dest(prefix);
    // Subdirectories must already exist as real directories: a link could lead outside.
    for (const char* p = name; (p = strchr(p, '/')) != nullptr; ++p) {
        // For "maps/e1/a.bsp" this checks "maps" and then "maps/e1" below the prefix; the last
        // part is left to ExtractMember.
        std::string sub = dest + std::string(name, (size_t)(p - name));
        struct stat st;
        // lstat describes a link itself, where stat would follow it, so a link to a directory
        // fails the S_ISDIR test.
        if (lstat(sub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    dest += name;
    // The true asks for no link to be followed at the final part, which the loop above did not
    // check.
    return ExtractMember(i, dest.c_str(), true);
}

bool ZOKArchive::ExtractAll(const char* dir) const {
    if (!dir || !ZOKFileUtils::IsDir(dir)) return false;
    std::string prefix(dir);
    // Member names are appended directly, so without the slash "out" and "a.txt" would give
    // "outa.txt".
    if (prefix.back() != '/') prefix += '/';
    // Results of single members are dropped: true means the directory was usable, not that every
    // member was written.
    for (unsigned i = 0; i < directory.size(); ++i)
        ExtractAllEntry(i, prefix.c_str());
    return true;
}

void ZOKArchive::PrintContent() const {
    if (directory.empty()) {
        ZOK::LOG("No files in archive.\n");
        return;
    }
    const char* sep = "+------------------------------------------+------------+------------+------------------+";
    ZOK::LOG("%s\n", sep);
    ZOK::LOG("|                  Files                   |     Size   |    Start   |       Date       |\n");
    ZOK::LOG("%s\n", sep);
    for (const ArchiveEntry* e : directory) {
        time_t t = (time_t)e->date;
        struct tm tmv;
        memset(&tmv, 0, sizeof tmv);
        // A failed conversion may leave the fields partly set, so they are cleared again; the row
        // then shows day 0, month 1, year 1900.
        if (!localtime_r(&t, &tmv)) memset(&tmv, 0, sizeof tmv);
        ZOK::LOG("| %-40s | %10d | %10d | %2d/%2d/%4d %2d:%02d |\n", e->name, (int)e->size, (int)e->start, tmv.tm_mday,
                 tmv.tm_mon + 1, tmv.tm_year + 1900, tmv.tm_hour, tmv.tm_min);
    }
    ZOK::LOG("%s\n", sep);
    ZOK::LOG("  Total: %d files, %d bytes.\n", (int)directory.size(), (int)TotalSize());
}

bool ZOKArchive::CreateEmpty(const char* path, DirWriter writer) {
    if (!path || !*path) return false;
    unsigned char hdr[12];
    std::vector<unsigned char> dir;
    // Position 12 puts the empty directory right behind the header. The open archive is replaced
    // only after the new file exists, so a failure leaves it as it was.
    if (!writer(std::vector<Record>(), 12, hdr, dir) || !ZOKArchIO::CreateNew(path, hdr, sizeof hdr)) return false;
    std::vector<ArchiveEntry*> none;
    Replace(none, path);
    return true;
}

void ZOKArchive::Replace(std::vector<ArchiveEntry*>& fresh, const char* path) {
    // This is a virtual call: the formats' overrides also reset their dirPos to 12, so callers
    // must set dirPos after Replace, not before. It must precede the swap too, since it deletes
    // whatever directory holds, and SetName, since it clears the name.
    Close();
    directory.swap(fresh);
    SetName(path);
}

// The names point into the entries, so the records must not outlive a rename or removal.
std::vector<ZOKArchive::Record> ZOKArchive::Records() const {
    std::vector<Record> recs;
    recs.reserve(directory.size());
    for (const ArchiveEntry* e : directory)
        recs.push_back(Record{e->name, e->size, e->start, e->date});
    return recs;
}

// Returns a pointer into path, not a copy: "a\b/c.txt" gives "c.txt", and a path ending in a
// separator gives null. Only len applies the limit, so callers must copy len bytes and not read to
// the terminator.
const char* ZOKArchive::MemberName(const char* path, unsigned maxLen, unsigned& len) {
    if (!path || !*path) return nullptr;
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    if (!*base) return nullptr;
    len = (unsigned)strnlen(base, maxLen);
    return base;
}

int ZOKArchive::AppendMember(const char* source, const char* name, unsigned nameMax, bool keepDate, unsigned& dirpos,
                             DirWriter writer) {
    if (!archName || !source || !*source) return -1;
    unsigned len = 0;
    const char* base = MemberName(name ? name : source, nameMax, len);
    if (!base) return -1;
    // Writing at the directory position must not overwrite any member's bytes.
    for (const ArchiveEntry* e : directory)
        if ((unsigned long long)e->start + e->size > dirpos) return -1;
    unsigned index = (unsigned)directory.size();
    // The entry is made before the file is touched, so running out of memory here changes nothing
    // on disk.
    ArchiveEntry* entry = ArchiveEntry::Make(base, len, 0, dirpos, 0, index);
    if (!entry) return -1;
    // Borrows the entry's name, already cut to the limit; Append fills in the size, start and
    // date.
    Record added{entry->name, 0, 0, 0};
    if (!ZOKArchIO::Append(archName, Records(), dirpos, source, keepDate, added, writer)) {
        delete entry;
        return -1;
    }
    DropShared();
    entry->size = added.size;
    entry->start = added.start;
    entry->date = added.date;
    directory.push_back(entry);
    // The next member goes where this one ends: a start of 12 and a size of 100 give 112.
    dirpos = added.start + added.size;
    InvalidateIndex();
    return (int)index;
}

bool ZOKArchive::RenameMember(unsigned i, const char* name, unsigned nameMax, unsigned dirpos, DirWriter writer) {
    if (!archName || i >= directory.size()) return false;
    unsigned len = 0;
    const char* base = MemberName(name, nameMax, len);
    if (!base) return false;
    // The probe owns a terminated copy of the new name, cut to the limit, which the record can
    // borrow while the file is rewritten.
    ArchiveEntry* probe = ArchiveEntry::Make(base, len, 0, 0, 0, 0);
    if (!probe) return false;
    std::vector<Record> recs = Records();
    recs[i].name = probe->name;
    bool ok = ZOKArchIO::RewriteDirectory(archName, recs, dirpos, writer);
    if (ok) {
        DropShared();
        // The swap cannot fail and hands the old name to the probe, whose deletion frees it. When
        // the rewrite failed, that deletion frees the new name instead.
        std::swap(directory[i]->name, probe->name);
        InvalidateIndex();
    }
    delete probe;
    return ok;
}

bool ZOKArchive::RebuildMember(unsigned i, const char* source, bool keepDate, unsigned& dirpos, DirWriter writer) {
    if (!archName || i >= directory.size()) return false;
    // A null source means removal, so an empty path is refused here and not taken for one.
    if (source && !*source) return false;
    std::vector<Record> fresh;
    unsigned newDirpos = 0;
    // Nothing in memory changes before this succeeds, so a failure leaves the entries matching the
    // old file.
    if (!ZOKArchIO::Rebuild(archName, Records(), dirpos, i, source, keepDate, fresh, newDirpos, writer)) return false;
    // The file now holds the new directory; bring the entries in line with it. The path names a new file now.
    DropShared();
    if (!source) {
        // Erasing first makes positions agree with the new records: after removing member 1 of
        // three, the old member 2 is entry 1 and takes fresh[1].
        delete directory[i];
        directory.erase(directory.begin() + i);
    }
    for (size_t k = 0; k < directory.size(); ++k) {
        directory[k]->size = fresh[k].size;
        directory[k]->start = fresh[k].start;
        directory[k]->date = fresh[k].date;
        if (!source) directory[k]->index = (unsigned)k;  // an earlier sort's permutation no longer fits
    }
    dirpos = newDirpos;
    InvalidateIndex();
    return true;
}

bool ZOKArchive::ExtractMember(unsigned i, const char* dest, bool noFollow) const {
    if (!archName || i >= directory.size() || !dest || !*dest) return false;
    const ArchiveEntry* e = directory[i];
    return ZOKArchIO::Extract(archName, e->start, e->size, dest, noFollow);
}

ZOKResFile* ZOKArchive::OpenMember(unsigned i) const {
    if (!archName || i >= directory.size()) return nullptr;
    const ArchiveEntry* e = directory[i];
    // The sum needs 64 bits: a start of 0xFFFFFF00 with a size of 0x200 would wrap to 0x100,
    // before the start. Here it is clipped to 0xFFFFFFFF.
    unsigned long long end = (unsigned long long)e->start + e->size;
    if (end > 0xFFFFFFFFull) end = 0xFFFFFFFFull;  // the window is clipped to the file anyway
    // Stays null when the open fails, so the next call tries again.
    if (!shared) shared = ZOKSharedFile::Open(archName);
    ZOKPackFile* f;
    if (shared) {
        f = new (std::nothrow) ZOKPackFile(shared, e->start, (unsigned)end, e->name);
    } else {
        // Unreadable now: a window of its own tells why in the debug log.
        f = new (std::nothrow) ZOKPackFile(archName, e->start, (unsigned)end, ZOKResFile::READ, e->name);
    }
    // A window that did not open properly is deleted here, so callers need to test only for null.
    if (f && f->GetState() != ZOKResFile::STATE_OK) {
        delete f;
        f = nullptr;
    }
    return f;
}

bool ZOKArchive::WriteDirectoryTo(ZOKResFile& file, unsigned dirpos, DirWriter writer) const {
    unsigned char hdr[12];
    std::vector<unsigned char> dir;
    if (!writer(Records(), dirpos, hdr, dir)) return false;
    bool ok = true;
    if (!dir.empty()) {
        // Seek takes a signed offset: walk there in steps that fit.
        file.SeekStart();
        ok = file.GetState() == ZOKResFile::STATE_OK;
        unsigned left = dirpos;
        while (ok && left > 0) {
            // A position of 0xC0000000 does not fit a signed int and is reached in three steps of
            // 0x40000000.
            unsigned step = left > 0x40000000u ? 0x40000000u : left;
            ok = file.Seek((int)step, 1);
            left -= step;
        }
        // The short circuit keeps the records from being written at a wrong offset after a failed
        // seek.
        ok = ok && file.Write(dir.data(), (unsigned)dir.size()) == dir.size();
    }
    ok = file.Seek(0, 0) && ok;
    ok = file.Write(hdr, sizeof hdr) == sizeof hdr && ok;
    return ok;
}
