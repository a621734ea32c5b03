// Linux file utilities. Listings work through directory descriptors, so the working directory never changes.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <mntent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ZOKFile.h"
#include "ZOKFileUtils.h"
#include "ZOKString.h"
#include "ZOKText.h"

namespace ZOKFileUtils {

bool FileExist(const char* name) {
    struct stat st;
    // stat follows links, so a link whose target is gone counts as not existing.
    return name && *name && stat(name, &st) == 0;
}

bool IsDir(const char* name) {
    struct stat st;
    return name && *name && stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsHidden(const char* name) {
    // Tests the first character of the whole string, so pass a bare name, not a path.
    return name && name[0] == '.';
}

unsigned FileSize(const char* name) {
    struct stat st;
    if (!name || stat(name, &st) != 0) return 0xFFFFFFFFu;
    return (unsigned)st.st_size;
}

bool FileRemove(const char* name) {
    // Removes a link itself rather than its target; directories are refused.
    return name && unlink(name) == 0;
}

bool FileRename(const char* from, const char* to, bool overwrite) {
    if (!from || !to) return false;
    if (overwrite) return rename(from, to) == 0;
    // One call that refuses an existing target, so nothing can appear between a test and the rename.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    // These two codes mean that the flag or the call is not supported. Other errors, such as an
    // existing target, are final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: the classic test, then rename.
    if (FileExist(to)) return false;
    return rename(from, to) == 0;
}

// Moves the data in blocks of at most 4000 bytes: a size of 10000 takes requests of 4000, 4000 and
// 2000. The total counts bytes written, so after a short write the source stands further on than
// the total tells.
unsigned CopyData(ZOKResFile* from, ZOKResFile* to, unsigned size) {
    if (!from || !to || size == 0) return 0;
    unsigned char buf[4000];
    unsigned total = 0, remaining = size;
    while (remaining) {
        unsigned want = remaining < sizeof(buf) ? remaining : (unsigned)sizeof(buf);
        unsigned got = from->Read(buf, want);
        // The source has ended or refuses to read; without this exit remaining would never reach
        // 0.
        if (got == 0) break;
        unsigned put = to->Write(buf, got);
        total += put;
        remaining -= got;
        if (put < got) break;  // the target refuses every later write
    }
    return total;
}

bool FileCopy(const char* from, const char* to, bool overwrite) {
    if (!from || !*from || !to || !*to) return false;
    if (!overwrite && FileExist(to)) return false;
    ZOKFile src(from, ZOKResFile::READ);
    if (src.GetState() != ZOKResFile::STATE_OK) return false;
    // Opening the target empties it: copying a file onto itself would destroy the source first.
    struct stat ss, ts;
    // Asks the open descriptor, so the comparison concerns the very file being read. Device and
    // inode together identify it, whatever path or link leads there.
    if (fstat(fileno(src.GetFILE()), &ss) != 0) return false;
    if (stat(to, &ts) == 0 && ts.st_dev == ss.st_dev && ts.st_ino == ss.st_ino) return false;
    // The end position serves as the size; the source must return to its start before the copy.
    src.SeekEnd();
    unsigned size = src.GetPos();
    src.SeekStart();
    // CREATE makes the open itself refuse a target that appeared after the test above.
    ZOKFile dst(to, overwrite ? ZOKResFile::WRITE : ZOKResFile::WRITE | ZOKResFile::CREATE);
    if (dst.GetState() != ZOKResFile::STATE_OK) return false;
    unsigned done = CopyData(&src, &dst, size);
    // An empty source passes: zero bytes copied equals a size of zero.
    bool ok = done == size && dst.GetState() == ZOKResFile::STATE_OK;
    // Bytes may still sit in the stdio buffer, so a full disk may show only here, while the result
    // can still report it.
    if (ok && fflush(dst.GetFILE()) != 0) ok = false;
    return ok;
}

unsigned GetFileList(char**& list, const char* dir, const char* pattern, unsigned flags) {
    list = nullptr;
    if (!dir || !*dir || !pattern || !*pattern) return 0;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    // On success the directory stream takes over fd, and closedir closes both; only the failure
    // path closes fd itself.
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return 0;
    }
    // FNM_PERIOD requires a leading dot to be matched literally: "*" skips ".profile" even without
    // FL_NOHIDDEN, while ".*" finds it. FNM_NOESCAPE makes a backslash an ordinary character.
    int fnflags = FNM_PATHNAME | FNM_NOESCAPE | FNM_PERIOD;
    if (flags & FL_NOCASE) fnflags |= FNM_CASEFOLD;
    char** names = nullptr;
    unsigned count = 0, cap = 0;
    bool failed = false;
    while (struct dirent* de = readdir(d)) {
        const char* n = de->d_name;
        struct stat st;
        // The name is resolved relative to fd, and links are followed: a link to a directory is
        // filtered as a directory, and a dangling link is left out.
        if (fstatat(fd, n, &st, 0) != 0) continue;
        if (flags & FL_NOLINKS) {
            struct stat lst;
            // The first call described the link's target, so a second one that does not follow
            // links is needed to recognise the link.
            if (fstatat(fd, n, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode)) continue;
        }
        if ((flags & FL_NOHIDDEN) && n[0] == '.') continue;
        bool isDir = S_ISDIR(st.st_mode);
        if (isDir) {
            if (flags & FL_NODIRS) continue;
            if ((flags & FL_NODOTS) && (!strcmp(n, ".") || !strcmp(n, ".."))) continue;
        } else if (flags & FL_NOFILES) {
            continue;
        }
        if (fnmatch(pattern, n, fnflags) != 0) continue;
        if (count == cap) {
            // Capacity runs 32, 64, 128 and so on. Only the pointers move to the new array; the
            // name copies stay where they are.
            unsigned ncap = cap ? cap * 2 : 32;
            char** grown = new (std::nothrow) char*[ncap];
            if (!grown) {
                failed = true;
                break;
            }
            if (count) memcpy(grown, names, count * sizeof(char*));
            delete[] names;
            names = grown;
            cap = ncap;
        }
        char* copy = ZOKString::StringCopy(n);
        if (!copy) {
            failed = true;
            break;
        }
        names[count++] = copy;
    }
    closedir(d);
    // A partial list is never handed out: the names gathered so far are freed, list stays null,
    // and 0 is returned as for no match.
    if (failed) {
        FreeFileList(names, count);
        return 0;
    }
    list = names;
    return count;
}

void FreeFileList(char**& list, unsigned count) {
    if (list)
        for (unsigned i = 0; i < count; ++i)
            delete[] list[i];
    delete[] list;
    list = nullptr;
}

bool IsRoot(const char* path) {
    return path && path[0] == '/' && path[1] == 0;
}
bool IsAbsolute(const char* path) {
    return path && path[0] == '/';
}
bool IsRelative(const char* path) {
    // A null path counts as relative.
    return !IsAbsolute(path);
}

bool GetCWD(char* buf, unsigned size) {
    return buf && size && getcwd(buf, size) != nullptr;
}

char* GetCWD() {
    // With a null buffer glibc allocates the text by malloc, so it is copied into a new[] array
    // that callers can release with delete[].
    char* sys = getcwd(nullptr, 0);
    char* r = nullptr;
    if (sys) {
        size_t n = strlen(sys);
        r = new (std::nothrow) char[n + 1];
        if (r) memcpy(r, sys, n + 1);
        free(sys);
    }
    if (!r) {
        r = new (std::nothrow) char[1];
        if (r) r[0] = 0;
    }
    return r;
}

bool SetCWD(const char* path) {
    return path && *path && chdir(path) == 0;
}

char* GetExeDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return nullptr;
    // readlink writes no terminator; the size passed above leaves room for this one.
    buf[n] = 0;
    ssize_t cut = n - 1;
    // Finds the last slash, leaving index 0 aside: "/usr/bin/app" stops at 8 and gives "/usr/bin",
    // while "/app" runs down to 0 and gives "/".
    while (cut >= 1 && buf[cut] != '/')
        --cut;
    if (cut < 1) return ZOKString::StringCopy("/");
    return ZOKString::StringCopy(buf, 0, (unsigned)cut);
}

const char* GetUserDocDir() {
    static char home[4096];
    static bool done = false;
    // HOME is looked up on the first call only, so later changes to it go unnoticed. The result
    // points to the static buffer and must not be freed.
    if (!done) {
        done = true;
        home[0] = 0;
        const char* h = getenv("HOME");
        // A value cut to the buffer would name another directory: treat an over-long one as unset.
        if (h && strlen(h) < sizeof(home)) strcpy(home, h);
    }
    return home;
}

const char* GetUserAppDir() {
    return GetUserDocDir();
}

ZOKText* GetCDROMDirs() {
    FILE* mt = setmntent("/etc/mtab", "r");
    if (!mt) return nullptr;
    ZOKText* list = new (std::nothrow) ZOKText(3);
    unsigned found = 0;
    if (list) {
        while (struct mntent* m = getmntent(mt)) {
            if (m->mnt_type && m->mnt_dir && !strcmp(m->mnt_type, "iso9660"))
                list->SetString(found++, m->mnt_dir, 0, ZOKString::ALL);
        }
    }
    endmntent(mt);
    // Also reached when the list could not be allocated; deleting null does nothing.
    if (found == 0) {
        delete list;
        return nullptr;
    }
    return list;
}

bool DirCreate(const char* path) {
    // Creates the last component only: a missing parent or an existing path gives false.
    return path && *path && mkdir(path, 0700) == 0;
}

const char* FileName(const char* path) {
    if (!path) return nullptr;
    const char* s = strrchr(path, '/');
    // A path ending in a slash gives an empty name, not null.
    return s ? s + 1 : path;
}

const char* FileExtension(const char* name) {
    if (!name || !strcmp(name, ".") || !strcmp(name, "..")) return nullptr;
    size_t n = strlen(name);
    // Index 0 is never tested, so ".profile" has no extension; "a.tar.gz" gives "gz" and "name."
    // gives an empty text.
    for (size_t i = n; i-- > 1;)
        if (name[i] == '.') return name + i + 1;
    return nullptr;
}

ZOKText* DrivesList() {
    return nullptr;
}

int DriveType(const char*) {
    return 0;
}

}  // namespace ZOKFileUtils
