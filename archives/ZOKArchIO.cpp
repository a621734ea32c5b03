// Checked file operations for the archive formats. Every write, flush and
// close is tested; an in-place edit saves the bytes it may overwrite and puts
// them back (and the old length) when any step fails, and a rebuild writes a
// private temporary that replaces the archive by rename only at the very end.
#include "ZOKArchIO_int.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZOKArchIO {

namespace {

// Carries out the disk side of archive editing on plain descriptors and keeps no state between
// calls. An edit takes the present records and a writer callback, which turns the changed records
// into a 12-byte header and a directory block before anything is written. Append and
// RewriteDirectory then go through EditInPlace and its Backup, while Rebuild copies the ranges
// around one member into a new file. New directory positions are summed in 64 bits and checked
// against the 32-bit limit before they are narrowed.
const uint64_t LIMIT32 = 0xFFFFFFFFull;
const size_t CHUNK = 64 * 1024;

// Sequential when off is negative, positioned otherwise.
ssize_t ReadSome(int fd, int64_t off, void* buf, size_t n) {
    for (;;) {
        // pread leaves the descriptor's position alone, so positioned and sequential reads do not
        // disturb each other. A signal that interrupts the call before any data arrives just leads
        // to another try.
        ssize_t r = off < 0 ? read(fd, buf, n) : pread(fd, buf, n, (off_t)off);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

// A short write is continued from where it stopped. With n of 0 buf is not looked at, so the null
// data() of an empty vector is acceptable.
bool WriteAll(int fd, int64_t off, const void* buf, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(buf);
    while (n > 0) {
        ssize_t w = off < 0 ? write(fd, p, n) : pwrite(fd, p, n, (off_t)off);
        if (w < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, since retrying it could loop forever.
        if (w <= 0) return false;
        p += w;
        n -= (size_t)w;
        if (off >= 0) off += w;
    }
    return true;
}

// Copies exactly n bytes; a source that ends early or fails makes it false.
bool Copy(int in, int64_t inOff, int out, int64_t outOff, uint64_t n) {
    if (n == 0) return true;
    unsigned char* buf = new (std::nothrow) unsigned char[CHUNK];
    if (!buf) return false;
    bool ok = true;
    while (n > 0) {
        // For n = 150000 the rounds ask for 65536, 65536 and 18928 bytes. A short read is fine,
        // because n drops by what really arrived.
        size_t want = n < CHUNK ? (size_t)n : CHUNK;
        ssize_t r = ReadSome(in, inOff, buf, want);
        if (r <= 0 || !WriteAll(out, outOff, buf, (size_t)r)) {
            ok = false;
            break;
        }
        n -= (uint64_t)r;
        // A negative offset must stay negative, as it selects sequential access for the whole
        // copy.
        if (inOff >= 0) inOff += r;
        if (outOff >= 0) outOff += r;
    }
    delete[] buf;
    return ok;
}

// fdatasync also flushes the metadata needed to read the data back, such as a changed file length.
bool Sync(int fd) {
    while (fdatasync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// The bytes of an archive that an in-place edit may overwrite, and its length.
class Backup {
  public:
    ~Backup() {
        for (Part& p : m_parts)
            delete[] p.data;
    }
    bool Init(int fd) {
        // Init has to succeed before Save or Restore: both rely on m_size being the length before
        // the edit, and Save casts it to unsigned.
        m_size = FileSize(fd);
        return m_size >= 0;
    }
    int64_t Size() const { return m_size; }
    // Saves [off, off + n) clipped to the file's length.
    bool Save(int fd, uint64_t off, uint64_t n) {
        if (off >= (uint64_t)m_size) return true;
        // In a file of 179 bytes, Save(47, 1176) keeps the 132 bytes from 47 to the end. What an
        // edit writes beyond the old length needs no copy, since Restore cuts it off.
        if (n > (uint64_t)m_size - off) n = (uint64_t)m_size - off;
        if (n == 0) return true;
        if (n > SIZE_MAX) return false;
        Part p;
        p.off = off;
        p.size = (size_t)n;
        p.data = new (std::nothrow) unsigned char[p.size];
        if (!p.data) return false;
        // A partial copy would be useless for a rollback, so a short read refuses the edit while
        // the file is still unchanged.
        if (ReadAt(fd, off, p.data, p.size) != p.size) {
            delete[] p.data;
            return false;
        }
        m_parts.push_back(p);
        return true;
    }
    // Puts the saved bytes back and cuts the file to its former length.
    bool Restore(int fd) const {
        bool ok = true;
        // The write stands before "&& ok" so that the remaining parts are still put back after one
        // of them fails.
        for (const Part& p : m_parts)
            ok = WriteAll(fd, (int64_t)p.off, p.data, p.size) && ok;
        while (ftruncate(fd, (off_t)m_size) != 0) {
            if (errno != EINTR) {
                ok = false;
                break;
            }
        }
        return Sync(fd) && ok;
    }
    // For use when the edited descriptor is already gone: the archive is opened again by name,
    // without truncation, and restored through the new descriptor.
    bool RestorePath(const char* path) const {
        int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        bool ok = Restore(fd);
        return Close(fd) && ok;
    }

  private:
    struct Part {
        uint64_t off;
        size_t size;
        unsigned char* data;
    };
    std::vector<Part> m_parts;
    int64_t m_size = -1;
};

// A unique, exclusively created file beside target, carrying target's owner and permissions.
int CreateTemp(const char* target, const struct stat& like, std::string& tmp) {
    const char* slash = strrchr(target, '/');
    std::string dir = slash ? std::string(target, (size_t)(slash - target)) : std::string(".");
    if (slash == target) dir = "";
    // The temporary sits in the target's own directory because rename cannot cross file systems.
    // "data/a.zok" gives "data/ZOKARCH.TMP.XXXXXX", a bare "a.zok" gives "./ZOKARCH.TMP.XXXXXX",
    // and "/a.zok" gives "/ZOKARCH.TMP.XXXXXX".
    tmp = dir + "/ZOKARCH.TMP.XXXXXX";
    // mkostemp replaces the X characters in place, so it needs a writable, zero-terminated copy of
    // the template.
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back(0);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    tmp = name.data();
    if (fchown(fd, like.st_uid, like.st_gid) != 0) {
        // Only root may give a file away; the permissions below still apply.
    }
    // The mode is set after the owner because changing the owner may clear the set-user-ID and
    // set-group-ID bits.
    if (fchmod(fd, like.st_mode & 07777) != 0) {
        close(fd);
        unlink(tmp.c_str());
        return -1;
    }
    return fd;
}

// Opens source and takes its size, refusing 4 GiB or more.
int OpenSource(const char* source, struct stat& st) {
    if (!source || !*source) return -1;
    int fd = OpenRead(source);
    if (fd < 0) return -1;
    // Sizes and offsets are stored in 32-bit fields, so 0xFFFFFFFF bytes is the largest source
    // accepted. On success the caller owns the descriptor.
    if (fstat(fd, &st) != 0 || st.st_size < 0 || (uint64_t)st.st_size > LIMIT32) {
        close(fd);
        return -1;
    }
    return fd;
}

// Device and inode together identify a file, so hard links and different spellings of a path are
// recognised as the same one.
bool Same(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A format's header and directory records, ready to be written.
struct Serialised {
    unsigned char hdr[12];
    std::vector<unsigned char> dir;
};

// The directory at dirpos, then the header that points to it.
bool WriteTail(int fd, unsigned dirpos, const Serialised& s) {
    return WriteAll(fd, dirpos, s.dir.data(), s.dir.size()) && WriteAll(fd, 0, s.hdr, sizeof s.hdr);
}

// An in-place edit that writes the header and at most [from, from + n): the bytes there and the
// file's length are saved first and put back when edit(fd) or the final close fails.
template <class Edit>
bool EditInPlace(const char* archive, uint64_t from, uint64_t n, Edit edit) {
    int fd;
    do {
        fd = open(archive, O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    Backup backup;
    // Both ranges are saved before the first write. Should they overlap, they hold the same old
    // bytes there, so the order of restoring them does not matter.
    if (!backup.Init(fd) || !backup.Save(fd, 0, 12) || !backup.Save(fd, from, n)) {
        close(fd);
        return false;
    }
    if (!edit(fd)) {
        backup.Restore(fd);
        close(fd);
        return false;
    }
    // Close may report a write error that came late, and the descriptor cannot be used afterwards,
    // so this rollback goes by path.
    if (!Close(fd)) {
        backup.RestorePath(archive);
        return false;
    }
    return true;
}

}  // namespace

int OpenRead(const char* path) {
    if (!path || !*path) return -1;
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool Close(int fd) {
    // An interrupted close is not repeated: on Linux the descriptor is released already, and its
    // number may by then belong to another file.
    return close(fd) == 0;
}

int64_t FileSize(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return (int64_t)st.st_size;
}

size_t ReadAt(int fd, uint64_t off, void* buf, size_t n) {
    unsigned char* p = static_cast<unsigned char*>(buf);
    size_t got = 0;
    while (got < n) {
        ssize_t r = ReadSome(fd, (int64_t)(off + got), p + got, n - got);
        // End of file and an error both end the loop; callers tell success by comparing the
        // returned count with n.
        if (r <= 0) break;
        got += (size_t)r;
    }
    return got;
}

bool SameFile(int fd, const char* path) {
    struct stat a, b;
    if (!path || fstat(fd, &a) != 0 || stat(path, &b) != 0) return false;
    return Same(a, b);
}

int OpenHeader(const char* path, const unsigned char signature[4], unsigned& first, unsigned& second, uint64_t& size) {
    int fd = OpenRead(path);
    if (fd < 0) return -1;
    unsigned char hdr[12] = {0};
    size_t got = ReadAt(fd, 0, hdr, sizeof hdr);
    int64_t len = FileSize(fd);
    // The signature needs 4 bytes that were really read. The output parameters are assigned only
    // after this check, so a failure leaves them as they were.
    if (got < 4 || memcmp(hdr, signature, 4) != 0 || len < 0) {
        close(fd);
        return -1;
    }
    // A file of 8 bytes yields its first value and 0 for the second.
    first = got >= 8 ? Get32(hdr + 4) : 0;
    second = got >= 12 ? Get32(hdr + 8) : 0;
    size = (uint64_t)len;
    return fd;
}

bool ReadEntries(int fd, uint64_t off, unsigned count, const RecordLayout& layout, std::vector<ArchiveEntry*>& out) {
    // The old pointers are dropped without being deleted, so out must not own entries on the way
    // in. On success the caller owns the new ones.
    out.clear();
    if (count == 0) return true;
    uint64_t bytes = (uint64_t)layout.length * count;
    if (bytes > SIZE_MAX) return false;
    unsigned char* buf = new (std::nothrow) unsigned char[(size_t)bytes];
    // The whole directory is read in one go, and one missing byte fails the call before any entry
    // is made.
    bool ok = buf && ReadAt(fd, off, buf, (size_t)bytes) == bytes;
    if (ok) out.reserve(count);
    for (unsigned i = 0; ok && i < count; ++i) {
        const unsigned char* r = buf + (size_t)i * layout.length;
        unsigned date = layout.dateAt < 0 ? 0 : Get32(r + layout.dateAt);
        // The name is passed with nameMax because a name that fills its field has no terminator.
        ArchiveEntry* e = ArchiveEntry::Make(reinterpret_cast<const char*>(r), layout.nameMax, Get32(r + layout.sizeAt),
                                             Get32(r + layout.startAt), date, i);
        if (!e)
            ok = false;
        else
            out.push_back(e);
    }
    delete[] buf;
    // A failure halfway leaves some entries built; they are deleted here so that the caller
    // receives either the full directory or nothing.
    if (!ok) {
        for (ArchiveEntry* e : out)
            delete e;
        out.clear();
    }
    return ok;
}

bool PackRecords(const std::vector<Rec>& recs, unsigned dirpos, const RecordLayout& layout,
                 std::vector<unsigned char>& dir) {
    uint64_t bytes = (uint64_t)layout.length * recs.size();
    // Checking the end of the directory, not just its start, keeps the whole archive addressable
    // in 32 bits. 10 records of 44 bytes need dirpos to be at most 4294967295 - 440.
    if ((uint64_t)dirpos + bytes > LIMIT32) return false;
    // Zero-filling first supplies the name padding, and the terminator where the field is longer
    // than nameMax.
    dir.assign((size_t)bytes, 0);
    unsigned char* p = dir.data();
    for (const Rec& r : recs) {
        memcpy(p, r.name, strnlen(r.name, layout.nameMax));
        Put32(p + layout.sizeAt, r.size);
        Put32(p + layout.startAt, r.start);
        if (layout.dateAt >= 0) Put32(p + layout.dateAt, r.date);
        p += layout.length;
    }
    return true;
}

bool CreateNew(const char* path, const void* data, size_t n) {
    if (!path || !*path) return false;
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, 0, data, n) && Sync(fd);
    ok = Close(fd) && ok;
    // O_EXCL guarantees that this call created the file, so removing it cannot destroy an older
    // one.
    if (!ok) unlink(path);
    return ok;
}

// Sizes 10, 20 and 5 must start at 12, 22 and 42, with dirpos 47. An empty list passes with any
// dirpos.
bool Tiled(const std::vector<Rec>& recs, unsigned dirpos) {
    uint64_t at = 12;
    for (const Rec& r : recs) {
        if (r.start != at) return false;
        at += r.size;
    }
    return recs.empty() || at == dirpos;
}

bool Append(const char* archive, const std::vector<Rec>& recs, unsigned dirpos, const char* source, bool keepDate,
            Rec& added, DirWriter writer) {
    if (!archive || !*archive) return false;
    struct stat sst;
    int src = OpenSource(source, sst);
    if (src < 0) return false;
    // Copying the archive into itself would read the bytes it is overwriting.
    uint64_t size = (uint64_t)sst.st_size;
    if ((uint64_t)dirpos + size > LIMIT32 || SameFile(src, archive)) {
        close(src);
        return false;
    }
    // The caller's record is completed before the file is touched, so its values count only when
    // the call returns true.
    added.size = (unsigned)size;
    added.start = dirpos;
    added.date = keepDate ? (unsigned)sst.st_mtime : 0;
    unsigned newDirpos = (unsigned)(dirpos + size);
    std::vector<Rec> newRecs(recs);
    newRecs.push_back(added);
    Serialised out;
    // The writer runs first, so a directory that does not fit is refused before the archive is
    // opened for writing. The new member overwrites the old directory, which is why the range
    // handed to EditInPlace starts at dirpos and covers both data and directory.
    bool ok = writer(newRecs, newDirpos, out.hdr, out.dir) &&
              EditInPlace(archive, dirpos, size + out.dir.size(),
                          [&](int fd) { return Copy(src, -1, fd, dirpos, size) && WriteTail(fd, newDirpos, out); });
    close(src);
    return ok;
}

bool RewriteDirectory(const char* archive, const std::vector<Rec>& recs, unsigned dirpos, DirWriter writer) {
    if (!archive || !*archive) return false;
    Serialised out;
    // The directory keeps its position, so no member bytes are written.
    return writer(recs, dirpos, out.hdr, out.dir) &&
           EditInPlace(archive, dirpos, out.dir.size(), [&](int fd) { return WriteTail(fd, dirpos, out); });
}

bool Rebuild(const char* archive, const std::vector<Rec>& recs, unsigned dirpos, unsigned i, const char* source,
             bool keepDate, std::vector<Rec>& newRecs, unsigned& newDirpos, DirWriter writer) {
    if (!archive || !*archive || i >= recs.size()) return false;
    // Only members stored back to back can be rebuilt by copying the ranges around one of them.
    if (!Tiled(recs, dirpos)) return false;

    const Rec& old = recs[i];
    uint64_t oldEnd = (uint64_t)old.start + old.size;
    int src = -1;
    uint64_t newSize = 0;
    struct stat sst;
    if (source) {
        src = OpenSource(source, sst);
        if (src < 0) return false;
        newSize = (uint64_t)sst.st_size;
    }
    // With sizes 10, 20 and 5 and dirpos 47, replacing the 20 bytes by 50 gives 47 - 20 + 50 = 77,
    // and removing them gives 27.
    uint64_t dp = (uint64_t)dirpos - old.size + newSize;
    if (dp > LIMIT32) {
        if (src >= 0) close(src);
        return false;
    }
    newRecs = recs;
    if (source) {
        newRecs[i].size = (unsigned)newSize;
        if (keepDate) newRecs[i].date = (unsigned)sst.st_mtime;
    } else {
        newRecs.erase(newRecs.begin() + i);
    }
    // After a removal the next member has moved into slot i, so shifting starts there; after a
    // replacement it starts one further on. In the example above the third member moves from 42 to
    // 72, or to 22.
    unsigned later = source ? i + 1 : i;
    for (size_t k = later; k < newRecs.size(); ++k)
        newRecs[k].start = (unsigned)(newRecs[k].start - old.size + newSize);
    newDirpos = (unsigned)dp;
    Serialised ser;
    if (!writer(newRecs, newDirpos, ser.hdr, ser.dir)) {
        if (src >= 0) close(src);
        return false;
    }

    int in = OpenRead(archive);
    struct stat ast;
    if (in < 0 || fstat(in, &ast) != 0) {
        if (in >= 0) close(in);
        if (src >= 0) close(src);
        return false;
    }
    std::string tmp;
    int out = CreateTemp(archive, ast, tmp);
    if (out < 0) {
        close(in);
        if (src >= 0) close(src);
        return false;
    }
    // The first range includes the old header, which WriteTail overwrites once the new directory
    // is in place.
    bool ok = Copy(in, 0, out, 0, old.start);
    if (ok && src >= 0) ok = Copy(src, -1, out, old.start, newSize);
    // Tiled has shown that oldEnd is not beyond dirpos, so the subtraction cannot wrap. The old
    // directory is left behind.
    if (ok) ok = Copy(in, (int64_t)oldEnd, out, (int64_t)(old.start + newSize), dirpos - oldEnd);
    ok = ok && WriteTail(out, newDirpos, ser) && Sync(out);
    ok = Close(out) && ok;
    close(in);
    if (src >= 0) close(src);
    // The new contents are flushed and closed before the rename, so the archive's name does not
    // move to a file whose writing failed.
    if (ok) ok = rename(tmp.c_str(), archive) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

bool Extract(const char* archive, unsigned start, unsigned size, const char* dest, bool noFollow) {
    if (!dest || !*dest) return false;
    // The archive is opened first, so a missing one does not leave an empty dest behind.
    int in = OpenRead(archive);
    if (in < 0) return false;
    int out;
    do {
        // O_TRUNC is left out on purpose: dest may be emptied only after the comparison below has
        // shown that it is another file.
        out = open(dest, O_WRONLY | O_CREAT | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0), 0666);
    } while (out < 0 && errno == EINTR);
    struct stat ist, ost;
    if (out < 0 || fstat(in, &ist) != 0 || fstat(out, &ost) != 0 || Same(ist, ost)) {
        // Emptying the archive itself before reading it would lose it.
        if (out >= 0) close(out);
        close(in);
        return false;
    }
    bool ok = true;
    int64_t at = -1;
    // Pipes and terminals can be neither truncated nor written at an offset, so they are written
    // sequentially with at = -1.
    if (S_ISREG(ost.st_mode)) {
        ok = ftruncate(out, 0) == 0;
        at = 0;
    }
    ok = ok && Copy(in, start, out, at, size);
    close(in);
    return Close(out) && ok;
}

}  // namespace ZOKArchIO
