// Directory listing through a directory descriptor: entries are examined with fstatat relative to it, so the
// process's working directory is never changed, and paths of any length are built in growable strings.
#include "ZOKDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ZOKFile.h"
#include "ZOKFileUtils.h"
#include "ZOKLog.h"

namespace {

// Whether the process could enter the directory (its effective ids, as chdir checks them).
bool CanEnter(const char* p) {
    return faccessat(AT_FDCWD, p, X_OK, AT_EACCESS) == 0;
}

// realpath of an existing directory that the process may enter, or an empty string.
bool Resolve(const char* p, ZOKString& out) {
    // realpath returns malloc'ed memory, hence free and not delete[]. The caller passes out empty,
    // so the length test below catches a copy that could not be allocated.
    char* r = realpath(p, nullptr);
    if (!r) return false;
    struct stat st;
    bool ok = stat(r, &st) == 0 && S_ISDIR(st.st_mode) && CanEnter(r);
    if (ok) out = r;
    free(r);
    return ok && out.Length() > 0;
}

}  // namespace

ZOKDir::ZOKDir(const char* p) : entries(nullptr), count(0), subdirs(0), sortMode(0) {
    if (!p || !Open(p)) GoCWD();
}

ZOKDir::~ZOKDir() {
    Clear();
}

void ZOKDir::Clear() {
    delete[] entries;
    entries = nullptr;
    count = 0;
    subdirs = 0;
}

// Builds a local list and replaces entries, count and subdirs only once reading has succeeded, so
// a failure keeps the previous listing. path is not touched here: Open and GoCWD set it after a
// true result.
bool ZOKDir::ReadDir(const char* absPath) {
    if (!absPath || !*absPath) return false;
    int fd = open(absPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    if (!d) {
        // fdopendir takes over fd only on success, when closedir closes it; after a failure it
        // must be closed here.
        close(fd);
        return false;
    }
    ZOKDirEntry* list = nullptr;
    unsigned n = 0, cap = 0, dirs = 0;
    bool failed = false;
    while (struct dirent* de = readdir(d)) {
        const char* nm = de->d_name;
        struct stat st;
        if (fstatat(fd, nm, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ZOK::LOG("ZOKDir::GetContent: stat=-1 on %s\n", nm);
            continue;
        }
        unsigned extra = 0;
        if (S_ISLNK(st.st_mode)) {
            // The first call examined the link itself. This one follows it, so mode, size and date
            // are the target's and ATTR_LINK alone records the link. A link whose target is
            // missing is left out.
            if (fstatat(fd, nm, &st, 0) != 0) {
                ZOK::LOG("ZOKDir::GetContent: stat=-1 on %s\n", nm);
                continue;
            }
            extra = ZOKDirEntry::ATTR_LINK;
        }
        if (n == cap) {
            // Room doubles: 64, 128, 256. Each name pointer moves to the new array and is cleared
            // in the old one, so no two entries hold it when the old array is deleted.
            unsigned ncap = cap ? cap * 2 : 64;
            ZOKDirEntry* grown = new (std::nothrow) ZOKDirEntry[ncap];
            if (!grown) {
                failed = true;
                break;
            }
            for (unsigned k = 0; k < n; ++k) {
                grown[k].index = list[k].index;
                grown[k].name = list[k].name;
                grown[k].attributes = list[k].attributes;
                grown[k].size = list[k].size;
                grown[k].date = list[k].date;
                list[k].name = nullptr;
            }
            delete[] list;
            list = grown;
            cap = ncap;
        }
        ZOKDirEntry& e = list[n];
        e.name = ZOKString::StringCopy(nm);
        if (!e.name) {
            failed = true;
            break;
        }
        e.attributes = (unsigned)st.st_mode | extra | (nm[0] == '.' ? ZOKDirEntry::ATTR_HIDDEN : 0u);
        e.size = (unsigned)st.st_size;
        e.date = (unsigned)st.st_mtime;
        e.index = n;
        // A link to a directory counts too, as do "." and "..", on which IsEmpty relies.
        if (S_ISDIR(st.st_mode)) ++dirs;
        ++n;
    }
    closedir(d);
    if (failed) {
        delete[] list;
        return false;
    }
    Clear();
    entries = list;
    count = n;
    subdirs = dirs;
    // GetItem hands out elements of entries, so the new list must be in place before sorting.
    if (sortMode != 0) Sort(sortMode);
    return true;
}

// Builds an absolute path, resolves it, reads it and changes path last, so a failed read keeps
// both the old directory and its list. With "/home" shown, "docs" becomes "/home/docs".
bool ZOKDir::Open(const char* p) {
    if (!p || !*p) return false;
    if (!strcmp(p, ".")) {
        if (path.Length())
            Update();
        else
            GoCWD();
        return true;
    }
    ZOKString full;
    if (ZOKFileUtils::IsAbsolute(p)) {
        full = p;
    } else {
        // Relative names are taken from the directory being shown, else from the working directory.
        if (path.Length() && ZOKFileUtils::IsDir(path.Str())) {
            full = path;
        } else {
            char* cwd = ZOKFileUtils::GetCWD();
            full = cwd;
            delete[] cwd;
            if (!full.Length()) return false;
        }
        // The root already ends in a slash: "/" and "etc" must give "/etc", not "//etc".
        if (!ZOKFileUtils::IsRoot(full.Str())) full += "/";
        full += p;
    }
    ZOKString abs;
    if (!Resolve(full.Str(), abs)) return false;
    if (!ReadDir(abs.Str())) return false;
    path = abs;
    return true;
}

void ZOKDir::Update() {
    // A directory that can no longer be entered keeps its old list, as a failed Open does.
    if (path.Length() && CanEnter(path.Str())) ReadDir(path.Str());
}

bool ZOKDir::GoCWD() {
    char* cwd = ZOKFileUtils::GetCWD();
    bool ok = cwd && *cwd && ReadDir(cwd);
    if (ok) path = cwd;
    delete[] cwd;
    return ok;
}

bool ZOKDir::GoRoot() {
    return Open("/");
}

void ZOKDir::GoUp() {
    if (!path.Length() || ZOKFileUtils::IsRoot(path.Str())) return;
    int cut = path.RFind('/');
    if (cut < 0) return;
    ZOKString up(path);
    // Cuts at the last slash but keeps the root: "/usr/lib" has it at 4 and becomes "/usr"; "/usr"
    // has it at 0 and becomes "/".
    up.Delete(cut == 0 ? 1u : (unsigned)cut, ZOKString::ALL);
    Open(up.Str());
}

bool ZOKDir::IsEmpty() const {
    // The two entries are "." and "..", both directories. Without a listing count is 0, which is
    // not reported as empty.
    return count == 2 && subdirs == 2;
}

const char* ZOKDir::Name() const {
    return path.Length() ? path.Str() : nullptr;
}

// Only joins text and does not ask whether the file exists, so CopyFile can name a target still to
// be created. out is written only when the result is true.
bool ZOKDir::FullPath(const char* nm, ZOKString& out) const {
    if (!nm || !*nm) return false;
    if (ZOKFileUtils::IsAbsolute(nm)) {
        out = nm;
        return true;
    }
    // Without a directory a relative name has nothing to be taken from.
    if (!path.Length()) return false;
    out = path;
    if (!ZOKFileUtils::IsRoot(path.Str())) out += "/";
    out += nm;
    return true;
}

// The caller owns the returned stream and must delete it. One that did not open is deleted here
// and reported as null.
ZOKResFile* ZOKDir::OpenFile(const char* nm) const {
    ZOKString full;
    if (!FullPath(nm, full)) return nullptr;
    ZOKFile* f = new (std::nothrow) ZOKFile(full.Str(), ZOKResFile::READ);
    if (f && f->GetState() != ZOKResFile::STATE_OK) {
        delete f;
        f = nullptr;
    }
    return f;
}

ZOKResFile* ZOKDir::OpenFile(const iterator& it) const {
    unsigned i = it.Index();
    if (i >= count) return nullptr;
    return OpenFile(entries[i].name);
}

bool ZOKDir::CopyFile(const char* from, const char* to) const {
    ZOKString src, dst;
    if (!FullPath(from, src) || !FullPath(to, dst)) return false;
    ZOKFile in(src.Str(), ZOKResFile::READ);
    if (in.GetState() != ZOKResFile::STATE_OK) return false;
    // Opening the target empties it: refuse a copy of a file onto itself.
    struct stat ss, ts;
    // Device and inode together identify a file, so a hard or symbolic link to the source is
    // caught too. If the target does not exist, stat fails and the copy goes on.
    if (fstat(fileno(in.GetFILE()), &ss) != 0) return false;
    if (stat(dst.Str(), &ts) == 0 && ts.st_dev == ss.st_dev && ts.st_ino == ss.st_ino) return false;
    in.SeekEnd();
    unsigned size = in.GetPos();
    in.SeekStart();
    ZOKFile out(dst.Str(), ZOKResFile::WRITE);
    if (out.GetState() != ZOKResFile::STATE_OK) return false;
    unsigned done = ZOKFileUtils::CopyData(&in, &out, size);
    // Flushing here lets a write error in the buffered bytes still turn the result into false.
    return done == size && out.GetState() == ZOKResFile::STATE_OK && fflush(out.GetFILE()) == 0;
}

void ZOKDir::PrintInfo() const {
    ZOK::LOG("Path: %s\nTotal entries : %d  (%d subdirs)\n", path.Length() ? path.Str() : "", (int)count, (int)subdirs);
    for (unsigned i = 0; i < count; ++i)
        ZOK::LOG("  %-40s   %6d bytes   date=%10d   R(%3d)\n", entries[i].name, (int)entries[i].size,
                 (int)entries[i].date, (int)entries[i].index);
    ZOK::LOG("\n");
}

// An index past the end gives null here and 0 in the numeric getters below, so the tests built on
// FileAttributes answer false.
const char* ZOKDir::FileName(unsigned i) const {
    return i < count ? entries[i].name : nullptr;
}
unsigned ZOKDir::FileSize(unsigned i) const {
    return i < count ? entries[i].size : 0;
}
unsigned ZOKDir::FileDate(unsigned i) const {
    return i < count ? entries[i].date : 0;
}
unsigned ZOKDir::FileAttributes(unsigned i) const {
    return i < count ? entries[i].attributes : 0;
}

bool ZOKDir::FileAccess(unsigned i, unsigned mask) const {
    // Every bit of mask must be set: 0x180 asks for owner read and owner write together.
    return i < count && (entries[i].attributes & mask) == mask;
}

bool ZOKDir::IsFileHidden(unsigned i) const {
    return (FileAttributes(i) & ZOKDirEntry::ATTR_HIDDEN) != 0;
}
bool ZOKDir::IsFileLink(unsigned i) const {
    return (FileAttributes(i) & ZOKDirEntry::ATTR_LINK) != 0;
}
bool ZOKDir::IsFileDir(unsigned i) const {
    return (FileAttributes(i) & 0x4000) != 0;
}
bool ZOKDir::IsFile(unsigned i) const {
    return (FileAttributes(i) & 0x8000) != 0;
}

// i must be below count. The pointer is valid only until the listing is replaced.
ZOKSortableItem* ZOKDir::GetItem(unsigned i) const {
    return &entries[i];
}

int ZOKDir::CompareFunc(const ZOKSortableItem* ia, const ZOKSortableItem* ib) const {
    const ZOKDirEntry* a = static_cast<const ZOKDirEntry*>(ia);
    const ZOKDirEntry* b = static_cast<const ZOKDirEntry*>(ib);
    // With directories first, name, size and date decide only between two entries of the same
    // kind.
    if (SortDirsFirst()) {
        bool da = (a->attributes & 0x4000) != 0, db = (b->attributes & 0x4000) != 0;
        if (da != db) return da ? -1 : 1;
    }
    return CompareByKey(a->name, a->size, a->date, b->name, b->size, b->date);
}
