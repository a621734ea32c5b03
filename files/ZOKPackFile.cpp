#include "ZOKPackFile.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "ZOKLog.h"

namespace {
// What the buffered stream did last. UNPLACED: its position is not pos (a seek put off, or a read that went
// around it), so it is placed before its next use.
enum { OP_NONE = 0, OP_READ = 1, OP_WRITE = 2, OP_UNPLACED = 3 };

// Read buffer of a window on a shared descriptor; reads at least this large go straight to the caller.
const unsigned SHARED_BUFFER = 4096;

// Up to n bytes at off, retrying interrupted reads; atEnd tells that the file ended first.
size_t PreadAll(int fd, unsigned char* buf, size_t n, uint64_t off, bool& atEnd) {
    size_t got = 0;
    atEnd = false;
    while (got < n) {
        ssize_t r = pread(fd, buf + got, n - got, (off_t)(off + got));
        if (r > 0) {
            got += (size_t)r;
        } else if (r == 0) {
            atEnd = true;
            break;
        } else if (errno != EINTR) {
            break;
        }
    }
    return got;
}

// A copy of s, the empty text included.
char* CopyText(const char* s) {
    size_t n = strlen(s);
    char* r = new (std::nothrow) char[n + 1];
    if (r) memcpy(r, s, n + 1);
    return r;
}
}  // namespace

ZOKSharedFile* ZOKSharedFile::Open(const char* p) {
    if (!p || !*p) return nullptr;
    char* copy = CopyText(p);
    if (!copy) return nullptr;
    int fd = open(p, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        delete[] copy;
        return nullptr;
    }
    ZOKSharedFile* f = new (std::nothrow) ZOKSharedFile(fd, copy);
    if (!f) {
        close(fd);
        delete[] copy;
    }
    return f;
}

ZOKSharedFile::ZOKSharedFile(int d, char* p) : fd(d), path(p), refs(1) {}

ZOKSharedFile::~ZOKSharedFile() {
    close(fd);
    delete[] path;
}

void ZOKSharedFile::Release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

ZOKPackFile::ZOKPackFile(const char* file, unsigned s, unsigned e, unsigned md, const char* nm) {
    Open(file, s, e, md, nm);
}

ZOKPackFile::ZOKPackFile(ZOKSharedFile* sf, unsigned s, unsigned e, const char* nm) {
    Open(sf, s, e, nm);
}

ZOKPackFile::~ZOKPackFile() {
    Close();
}

bool ZOKPackFile::Open(const char* file, unsigned s, unsigned e, unsigned md, const char* nm) {
    if (!file || !*file) return false;
    // Copies first: file or nm may be this stream's own path or name, which Close frees.
    char* newPath = CopyText(file);
    char* newName = CopyText(nm ? nm : file);
    Close();
    state = STATE_OK;
    path = newPath;
    name = newName;
    mode = (unsigned char)(md & 3);
    if (!path || !name) {
        state = STATE_OPEN_ERROR;
        return false;
    }
    if (mode == 0) {
        state = STATE_BAD_MODE;
        ZOK::DBG("PackFile: bad open mode (%s)\n", path);
        return false;
    }
    const char* fmode = mode == READ ? "r" : "r+";
    stream = fopen(path, fmode);
    if (!stream) {
        state = STATE_OPEN_ERROR;
        ZOK::DBG("PackFile: Can not open %s in mode '%s'\n", path, fmode);
        return false;
    }
    start = s;
    end = e;
    pos = 0;
    // A regular file's size without reading its last block; other files are measured by seeking to their end.
    int64_t fileSize = -1;
    struct stat st;
    if (fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode)) {
        fileSize = st.st_size;
        GiveBuffer(st.st_blksize);
    } else if (fseeko(stream, 0, SEEK_END) == 0) {
        fileSize = ftello(stream);
    }
    if (fileSize < 0) fileSize = 0;
    if ((int64_t)end > fileSize) end = (unsigned)fileSize;
    if (start >= end) {
        ZOK::DBG("PackFile: invalid offset (start=%d, end=%d) %s\n", (int)start, (int)end, path);
        fclose(stream);
        stream = nullptr;
        delete[] iobuf;
        iobuf = nullptr;
        direct = 0;
        state = STATE_OPEN_ERROR;
        return false;
    }
    SeekStart();
    return true;
}

bool ZOKPackFile::Open(ZOKSharedFile* sf, unsigned s, unsigned e, const char* nm) {
    if (!sf) return false;
    char* newPath = CopyText(sf->Path());
    char* newName = CopyText(nm ? nm : sf->Path());
    sf->Retain();  // before Close, which may release the last other reference to sf
    Close();
    state = STATE_OK;
    path = newPath;
    name = newName;
    mode = READ;
    shared = sf;
    if (!path || !name) {
        state = STATE_OPEN_ERROR;
        return false;
    }
    struct stat st;
    const int64_t fileSize = fstat(sf->Descriptor(), &st) == 0 ? (int64_t)st.st_size : 0;
    start = s;
    end = (int64_t)e > fileSize ? (unsigned)fileSize : e;
    // An empty window is an empty member; a window the file has shrunk to nothing is not.
    if (start > end || (start == end && s != e)) {
        ZOK::DBG("PackFile: invalid offset (start=%d, end=%d) %s\n", (int)start, (int)end, path);
        shared->Release();
        shared = nullptr;
        state = STATE_OPEN_ERROR;
        return false;
    }
    SeekStart();
    return true;
}

void ZOKPackFile::GiveBuffer(long blockSize) {
    // The block size stdio would pick for itself: its seeks round down to a multiple of the buffer size.
    size_t size = BUFSIZ;
    if (blockSize >= 512 && blockSize <= (1L << 20) && (blockSize & (blockSize - 1)) == 0) size = (size_t)blockSize;
    direct = (unsigned)size;
    iobuf = new (std::nothrow) char[size];
    // Without it stdio allocates its own buffer, measuring the file once more to size it.
    if (iobuf && setvbuf(stream, iobuf, _IOFBF, size) != 0) {
        delete[] iobuf;
        iobuf = nullptr;
    }
}

void ZOKPackFile::Close() {
    ZOKResFile::Close();
    delete[] path;
    path = nullptr;
    if (stream) fclose(stream);
    stream = nullptr;
    delete[] iobuf;  // only after fclose, which may still use it
    iobuf = nullptr;
    direct = 0;
    if (shared) shared->Release();
    shared = nullptr;
    delete[] rbuf;
    rbuf = nullptr;
    rbufAt = 0;
    rbufLen = 0;
    start = end = pos = 0;
    lastOp = OP_NONE;
}

void ZOKPackFile::UpdateEof() {
    eof = ((stream && feof(stream)) || pos >= end) ? 1 : 0;
}

int ZOKPackFile::Descriptor() const {
    return stream ? fileno(stream) : shared ? shared->Descriptor() : -1;
}

// Buffers the window's bytes from pos on; false when none could be read.
bool ZOKPackFile::FillShared() {
    if (!rbuf) rbuf = new (std::nothrow) unsigned char[SHARED_BUFFER];
    if (!rbuf) return false;
    bool atEnd;
    rbufAt = pos;
    rbufLen = (unsigned)PreadAll(shared->Descriptor(), rbuf, std::min(SHARED_BUFFER, end - pos), pos, atEnd);
    return rbufLen > 0;
}

unsigned ZOKPackFile::ReadShared(void* buf, unsigned count, bool& atEnd) {
    unsigned char* out = static_cast<unsigned char*>(buf);
    unsigned got = 0;
    atEnd = false;
    const unsigned from = pos;
    while (got < count) {
        const uint64_t at = (uint64_t)from + got;
        if (at >= rbufAt && at < rbufAt + rbufLen) {
            const unsigned off = (unsigned)(at - rbufAt), n = std::min(count - got, rbufLen - off);
            memcpy(out + got, rbuf + off, n);
            got += n;
            continue;
        }
        const unsigned want = count - got;
        if (want >= SHARED_BUFFER) {
            const size_t n = PreadAll(shared->Descriptor(), out + got, want, at, atEnd);
            got += (unsigned)n;
            if (n < want) break;
            continue;
        }
        pos = (unsigned)at;  // FillShared buffers from pos
        const bool filled = FillShared();
        pos = from;
        if (!filled) {
            atEnd = true;
            break;
        }
    }
    return got;
}

bool ZOKPackFile::Reposition(int op) {
    if (lastOp != OP_NONE && lastOp != op && fseeko(stream, (off_t)pos, SEEK_SET) != 0) return false;
    lastOp = op;
    return true;
}

bool ZOKPackFile::Seek(int offset, int origin) {
    if (!stream && !shared) return false;
    int64_t target;
    int64_t off = offset;
    if (origin == 1) {
        target = (int64_t)pos + off;
        if (off > 0 && target >= (int64_t)end) target = -1;
        if (off < 0 && target < (int64_t)start) target = -1;
    } else if (origin == 2) {
        target = (int64_t)end + off;
        if (off > 0 || -off >= (int64_t)end - (int64_t)start) target = -1;
    } else {
        target = (int64_t)start + off;
        if (off < 0 || off >= (int64_t)end - (int64_t)start) target = -1;
    }
    if (target < 0) {
        state = STATE_SEEK_ERROR;
        return false;
    }
    if (shared) {
        pos = (unsigned)target;
        state = STATE_OK;
        UpdateEof();
        return true;
    }
    clearerr(stream);
    if (!PutOff() && fseeko(stream, (off_t)target, SEEK_SET) != 0) {
        lastOp = OP_UNPLACED;
        state = STATE_SEEK_ERROR;
        return false;
    }
    pos = (unsigned)target;
    state = STATE_OK;
    UpdateEof();
    return true;
}

void ZOKPackFile::SeekStart() {
    if (shared) {
        pos = start;
        state = STATE_OK;
        UpdateEof();
        return;
    }
    if (!stream) return;
    clearerr(stream);
    pos = start;
    state = PutOff() || fseeko(stream, (off_t)start, SEEK_SET) == 0 ? STATE_OK : STATE_SEEK_ERROR;
    UpdateEof();
}

void ZOKPackFile::SeekEnd() {
    if (shared) {
        pos = end;
        state = STATE_SEEK_ERROR;
        eof = 1;
        return;
    }
    if (!stream) return;
    pos = end;
    if (!PutOff() && fseeko(stream, (off_t)end, SEEK_SET) != 0) {
        // Nothing to do: the end state below holds either way.
    }
    state = STATE_SEEK_ERROR;
    eof = 1;
}

bool ZOKPackFile::PutOff() {
    // In a regular file any target in the window is reachable, so the stream is placed when next used (a large
    // read may never use it). Pending writes are flushed by the seek itself, where a failure can be reported.
    if (direct && lastOp != OP_WRITE) {
        lastOp = OP_UNPLACED;
        return true;
    }
    lastOp = OP_NONE;  // the caller's fseeko places the stream
    return false;
}

size_t ZOKPackFile::ReadAt(void* buf, unsigned count, bool& atEnd) {
    // A file that ends early sets atEnd, as fread's end-of-file indicator would tell.
    return PreadAll(Descriptor(), static_cast<unsigned char*>(buf), count, pos, atEnd);
}

int ZOKPackFile::NextByte(unsigned at) {
    if (stream) return getc_unlocked(stream);
    if (at < rbufAt || at >= rbufAt + rbufLen) {
        const unsigned from = pos;
        pos = at;
        const bool filled = FillShared();
        pos = from;
        if (!filled) return EOF;
    }
    return rbuf[at - rbufAt];
}

void ZOKPackFile::Flush() {
    if (stream) fflush(stream);
}

unsigned ZOKPackFile::Read(void* buf, unsigned count) {
    if (!(mode & READ) || state != STATE_OK || eof) return 0;
    if (!buf || count == 0) return 0;
    bool cut = false;
    if (count > end - pos) {
        count = end - pos;
        cut = true;
    }
    size_t got;
    bool atEnd = false;
    if (shared) {
        got = ReadShared(buf, count, atEnd);
    } else if (direct && count >= direct) {
        // As large as the stream's buffer: straight from the file into the caller's buffer, one system call.
        if (lastOp == OP_WRITE && fflush(stream) != 0) {
            state = STATE_READ_END;
            return 0;
        }
        got = ReadAt(buf, count, atEnd);
        lastOp = OP_UNPLACED;
    } else {
        if (!Reposition(OP_READ)) {
            state = STATE_READ_END;
            return 0;
        }
        got = fread(buf, 1, count, stream);
    }
    pos += (unsigned)got;
    if (cut || got < count) state = STATE_READ_END;
    UpdateEof();
    if (atEnd) eof = 1;
    return (unsigned)got;
}

unsigned ZOKPackFile::Write(const void* buf, unsigned count) {
    if (!(mode & WRITE) || state != STATE_OK || eof) return 0;
    if (!buf || count == 0) return 0;
    if (!Reposition(OP_WRITE)) {
        state = STATE_WRITE_END;
        return 0;
    }
    bool cut = false;
    if (count > end - pos) {
        count = end - pos;
        cut = true;
    }
    size_t put = fwrite(buf, 1, count, stream);
    pos += (unsigned)put;
    if (cut || put < count) state = STATE_WRITE_END;
    UpdateEof();
    return (unsigned)put;
}

unsigned ZOKPackFile::GetLine(char* buf, unsigned max, char delim) {
    if (!(mode & READ) || state != STATE_OK || eof) return 0;
    if (max == 0 || !buf) return 0;
    unsigned limit = max - 1;
    if (limit > end - pos) limit = end - pos;
    if (limit == 0) return 0;
    if (!Reposition(OP_READ)) return 0;
    unsigned consumed = 0, stored = 0;
    bool cutShort = false;
    // One lock for the whole line instead of one per byte.
    if (stream) flockfile(stream);
    while (consumed < limit) {
        int c = NextByte(pos + consumed);
        if (c == EOF) {
            cutShort = true;
            break;
        }
        ++consumed;
        if (c == (unsigned char)delim) break;
        buf[stored++] = (char)c;
    }
    if (stream) funlockfile(stream);
    pos += consumed;
    UpdateEof();
    if (cutShort && shared) eof = 1;
    if (consumed == 0) return 0;
    if (delim == '\n' && stored > 0 && buf[stored - 1] == '\r') {
        --stored;
        --consumed;
    }
    buf[stored] = 0;
    return consumed + 1;
}

unsigned ZOKPackFile::GetLine(ZOKString& line, unsigned max, char delim) {
    if (!(mode & READ) || state != STATE_OK) return 0;
    if (max == 0 || eof) return 0;
    unsigned limit = max;
    if (limit > end - pos) limit = end - pos;
    if (limit == 0) return 0;
    if (!Reposition(OP_READ)) return 0;
    line = "";
    unsigned consumed = 0;
    char chunk[256];
    unsigned n = 0;
    bool cutShort = false;
    if (stream) flockfile(stream);
    while (consumed < limit) {
        int c = NextByte(pos + consumed);
        if (c == EOF) {
            cutShort = true;
            break;
        }
        ++consumed;
        if (c == (unsigned char)delim) break;
        if (c == 0) continue;
        chunk[n++] = (char)c;
        if (n == sizeof(chunk) - 1) {
            chunk[n] = 0;
            // Grow by doubling: the string itself grows by small steps.
            unsigned need = line.Length() + n + 1;
            if (line.Capacity() < need) line.Allocate(need < line.Capacity() * 2 ? line.Capacity() * 2 : need, true);
            line += chunk;
            n = 0;
        }
    }
    if (stream) funlockfile(stream);
    if (n) {
        chunk[n] = 0;
        line += chunk;
    }
    pos += consumed;
    UpdateEof();
    if (cutShort && shared) eof = 1;
    if (line.Length() && delim == '\n' && line.Str()[line.Length() - 1] == '\r') line.Delete(line.Length() - 1, 1);
    return consumed;
}

void ZOKPackFile::PrintInfo() const {
    ZOK::LOG("PackFile info :\nFile  :%s\nName  : %s\nFILE* : %p\nMode  : %d (", path ? path : "", name ? name : "",
             (void*)stream, (int)mode);
    ZOK::LOG("%s)\nState : %d (", ModeText(mode), (int)state);
    ZOK::LOG("%s)\nStart : %d\nPos.  : %d\nEnd   : %d\nEOF   : %s\n", StateText(state), (int)start, (int)pos, (int)end,
             eof ? "yes" : "no");
}
