#include "ZOKSafeSave_int.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ZOKFile.h"

namespace {

// Follows a chain of symbolic links to the path that a save must replace; false on a loop.
bool ResolveLinks(std::string& path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char target[4096];
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return false;
        target[n] = 0;
        if (target[0] == '/') {
            path = target;
        } else {
            size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
    }
    return false;
}

// Creates an exclusive temporary file beside path; the name is unique per process, call and attempt.
// On failure errno tells why the directory refused it.
bool OpenTemporary(const std::string& path, ZOKFile& file, std::string& tmp) {
    static unsigned counter = 0;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Room for the suffix within the longest file name a directory takes (255 bytes).
    if (base.size() > 200) base.resize(200);
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[64];
        snprintf(suffix, sizeof suffix, ".%ld.%u.%lx.tmp", static_cast<long>(getpid()), ++counter,
                 static_cast<unsigned long>(ts.tv_nsec) + static_cast<unsigned long>(attempt) * 7919u);
        tmp = dir + "." + base + suffix;
        if (file.Open(tmp.c_str(), ZOKResFile::READ | ZOKResFile::WRITE | ZOKResFile::CREATE)) return true;
        const int why = errno;
        struct stat st;
        if (lstat(tmp.c_str(), &st) != 0) {  // not a name clash: the directory refuses
            errno = why;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// Whether the file's own permissions let this process write it, as an in-place save would need.
bool MayWrite(const std::string& path) {
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Everything written reached the disk.
bool Commit(FILE* fp) {
    return fflush(fp) == 0 && !ferror(fp) && fsync(fileno(fp)) == 0;
}

// The writer claimed success and the stream agrees.
bool WriteAll(ZOKResFile& file, const std::function<bool(ZOKResFile&)>& write) {
    return write(file) && file.GetState() == ZOKResFile::STATE_OK;
}

// For a target that cannot be replaced by a rename: the data goes to an anonymous staging file first, and the
// target is overwritten only once the whole data is there, then cut to the new length.
bool SaveInPlace(const std::string& path, const std::function<bool(ZOKResFile&)>& write) {
    ZOKFile staged;
    std::string tmp;
    if (!OpenTemporary(std::string(P_tmpdir) + "/zoksave", staged, tmp)) return false;
    unlink(tmp.c_str());
    if (!WriteAll(staged, write)) return false;
    staged.Flush();
    staged.SeekStart();

    ZOKFile out(path.c_str(), ZOKResFile::READ | ZOKResFile::WRITE);
    if (out.GetState() != ZOKResFile::STATE_OK) return false;
    char buf[16384];
    unsigned total = 0;
    for (;;) {
        const unsigned n = staged.Read(buf, sizeof buf);
        if (n > 0 && out.Write(buf, n) != n) return false;
        total += n;
        if (n < sizeof buf) break;
    }
    if (!staged.Eof()) return false;
    FILE* fp = out.GetFILE();
    return out.GetState() == ZOKResFile::STATE_OK && fflush(fp) == 0 && ftruncate(fileno(fp), total) == 0 && Commit(fp);
}

}  // namespace

bool ZOKFileUtils::SafeSave(const char* name, const std::function<bool(ZOKResFile&)>& write) {
    if (!name || !*name) return false;
    std::string path = name;
    if (!ResolveLinks(path)) return false;

    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        // Devices, pipes and the like cannot be replaced: they are written in place.
        ZOKFile file(path.c_str(), ZOKResFile::READ | ZOKResFile::WRITE | ZOKResFile::TRUNC);
        if (!WriteAll(file, write)) return false;
        FILE* fp = file.GetFILE();
        return fflush(fp) == 0 && !ferror(fp);
    }
    // A rename would replace a file that its permissions protect from being written.
    if (exists && !MayWrite(path)) return false;
    // A rename would also split a file known under several names; those are rewritten in place.
    if (exists && st.st_nlink > 1) return SaveInPlace(path, write);

    ZOKFile file;
    std::string tmp;
    if (!OpenTemporary(path, file, tmp)) {
        const bool refused = errno == EACCES || errno == EPERM;
        return exists && refused && SaveInPlace(path, write);
    }
    FILE* fp = file.GetFILE();
    if (exists) {
        // Keep the target's permissions and, where allowed, its owner and group.
        int r = fchown(fileno(fp), st.st_uid, st.st_gid);
        if (r != 0) r = fchown(fileno(fp), static_cast<uid_t>(-1), st.st_gid);
        (void)r;  // an owner we may not give away stays ours
        r = fchmod(fileno(fp), st.st_mode & 07777);
        (void)r;
    }

    bool ok = WriteAll(file, write) && Commit(fp);
    file.Close();
    if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
    unlink(tmp.c_str());
    return false;
}
