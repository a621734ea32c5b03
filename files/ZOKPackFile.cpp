#include "ZOKPackFile.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "ZOKLog.h"

namespace {
// What the buffered stream did last. UNPLACED: its position is not pos (a seek put off, or a read that went
// around it), so it is placed before its next use.
enum { OP_NONE = 0, OP_READ = 1, OP_WRITE = 2, OP_UNPLACED = 3 };

// A copy of s, the empty text included.
char* CopyText(const char* s) {
    size_t n = strlen(s);
    char* r = new (std::nothrow) char[n + 1];
    if (r) memcpy(r, s, n + 1);
    return r;
}
}  // namespace

ZOKPackFile::ZOKPackFile(const char* file, unsigned s, unsigned e, unsigned md, const char* nm)
    : path(nullptr), stream(nullptr), start(0), end(0), pos(0), lastOp(OP_NONE), iobuf(nullptr), direct(0) {
    Open(file, s, e, md, nm);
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
    start = end = pos = 0;
    lastOp = OP_NONE;
}

void ZOKPackFile::UpdateEof() {
    eof = (feof(stream) || pos >= end) ? 1 : 0;
}

bool ZOKPackFile::Reposition(int op) {
    if (lastOp != OP_NONE && lastOp != op && fseeko(stream, (off_t)pos, SEEK_SET) != 0) return false;
    lastOp = op;
    return true;
}

bool ZOKPackFile::Seek(int offset, int origin) {
    if (!stream) return false;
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
    if (!stream) return;
    clearerr(stream);
    pos = start;
    state = PutOff() || fseeko(stream, (off_t)start, SEEK_SET) == 0 ? STATE_OK : STATE_SEEK_ERROR;
    UpdateEof();
}

void ZOKPackFile::SeekEnd() {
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
    size_t got = 0;
    atEnd = false;
    while (got < count) {
        ssize_t n = pread(fileno(stream), (char*)buf + got, count - got, (off_t)pos + (off_t)got);
        if (n > 0) {
            got += (size_t)n;
        } else if (n == 0) {
            atEnd = true;  // the file ended early, as fread's end-of-file indicator would tell
            break;
        } else if (errno != EINTR) {
            break;
        }
    }
    return got;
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
    if (direct && count >= direct) {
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
    // One lock for the whole line instead of one per byte.
    flockfile(stream);
    while (consumed < limit) {
        int c = getc_unlocked(stream);
        if (c == EOF) break;
        ++consumed;
        if (c == (unsigned char)delim) break;
        buf[stored++] = (char)c;
    }
    funlockfile(stream);
    pos += consumed;
    UpdateEof();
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
    flockfile(stream);
    while (consumed < limit) {
        int c = getc_unlocked(stream);
        if (c == EOF) break;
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
    funlockfile(stream);
    if (n) {
        chunk[n] = 0;
        line += chunk;
    }
    pos += consumed;
    UpdateEof();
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
