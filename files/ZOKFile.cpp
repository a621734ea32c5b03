#include "ZOKFile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "ZOKLog.h"

ZOKFile::ZOKFile(const char* n, unsigned m) : file(nullptr) {
    if (n) Open(n, m);
}

ZOKFile::~ZOKFile() {
    ZOKFile::Close();
}

// Opens an existing-or-new file through open(2) so that creation never truncates what another process made
// in the meantime; exclusive makes it "create only if absent".
static FILE* OpenCreating(const char* path, unsigned access, bool append, bool exclusive, const char* text) {
    int flags = O_CREAT | (access == 3 ? O_RDWR : O_WRONLY);
    if (append) flags |= O_APPEND;
    if (exclusive) flags |= O_EXCL;
    int fd = open(path, flags, 0666);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, text);
    if (!f) {
        // close may overwrite errno, and Open's caller needs the reason fdopen failed.
        int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

bool ZOKFile::Open(const char* n, unsigned m) {
    if (!n || !*n) return false;
    // Copied before Close frees the current name: n may be this stream's own GetName().
    char* copy = ZOKString::StringCopy(n);
    if (!copy) return false;
    Close();
    state = STATE_OK;
    name = copy;
    n = name;
    const unsigned access = m & 3;
    mode = static_cast<unsigned char>(access);

    const char* text = nullptr;
    if (access == READ) {
        text = "r";
    } else if (access == WRITE) {
        text = (m & APPEND) ? "a" : "w";
    } else if (access == (READ | WRITE)) {
        text = (m & APPEND) ? "a+" : (m & TRUNC) ? "w+" : "r+";
    } else {
        state = STATE_BAD_MODE;
        ZOK::DBG("File: bad open mode (%s)\n", n);
        errno = EINVAL;
        return false;
    }

    if ((access & WRITE) && (m & CREATE)) {
        file = OpenCreating(n, access, (m & APPEND) != 0, true, text);
        if (!file && errno == EEXIST) {
            state = STATE_OPEN_ERROR;
            ZOK::DBG("File: open error: file already exists (CREATE) %s\n", n);
            errno = EEXIST;
            return false;
        }
    } else {
        file = fopen(n, text);
        // Only a missing file is created; any other failure must leave an existing file alone.
        if (!file && access == (READ | WRITE) && text[0] == 'r' && errno == ENOENT) {
            text = "w+";
            file = OpenCreating(n, access, false, false, "r+");
        }
    }

    if (!file) {
        // errno still tells the caller why, whatever the log's output does to it.
        const int why = errno;
        state = STATE_OPEN_ERROR;
        ZOK::DBG("File: Can not open %s in mode '%s'\n", n, text);
        errno = why;
        return false;
    }
    // A stream that has been placed knows its offset from then on, so that stdio serves later relative seeks
    // inside its buffer instead of asking the system and reading the block again (a format probe reads a few
    // bytes and steps back over them).
    if (access == READ) fseek(file, 0, SEEK_SET);
    eof = feof(file) ? 1 : 0;
    return true;
}

void ZOKFile::Close() {
    ZOKResFile::Close();
    if (file) {
        fclose(file);
        // The null pointer lets the destructor run after an explicit Close without a second
        // fclose.
        file = nullptr;
    }
}

bool ZOKFile::Eof() const {
    return file ? feof(file) != 0 : false;
}

bool ZOKFile::Seek(int offset, int origin) {
    if (!file) return false;
    // Clears the end and error flags first, so a failed fseek does not leave an old end flag to be
    // copied into eof.
    clearerr(file);
    state = fseek(file, offset, origin) == 0 ? STATE_OK : STATE_SEEK_ERROR;
    eof = feof(file) ? 1 : 0;
    return state == STATE_OK;
}

void ZOKFile::SeekStart() {
    Seek(0, SEEK_SET);
}

void ZOKFile::SeekEnd() {
    Seek(0, SEEK_END);
}

unsigned ZOKFile::GetPos() const {
    if (!file) return 0;
    long p = ftell(file);
    return p < 0 ? 0 : static_cast<unsigned>(p);
}

void ZOKFile::Flush() {
    if (file) fflush(file);
}

unsigned ZOKFile::Read(void* buf, unsigned size) {
    if (!file || !(mode & READ) || state != STATE_OK) return 0;
    if (!buf || size == 0) return 0;
    size_t got = fread(buf, 1, size, file);
    // End of file and a read error both end here. With 10 bytes left, Read of 16 returns 10 and
    // sets STATE_READ_END; Read of exactly 10 leaves STATE_OK, and the next call finds the end.
    if (got < size) state = STATE_READ_END;
    eof = feof(file) ? 1 : 0;
    return static_cast<unsigned>(got);
}

unsigned ZOKFile::Write(const void* buf, unsigned size) {
    if (!file || !(mode & WRITE) || state != STATE_OK) return 0;
    if (!buf || size == 0) return 0;
    // The count is what the stream accepted; bytes may stay in its buffer until Flush or Close.
    size_t put = fwrite(buf, 1, size, file);
    if (put < size) state = STATE_WRITE_END;
    eof = feof(file) ? 1 : 0;
    return static_cast<unsigned>(put);
}

unsigned ZOKFile::GetLine(char* buf, unsigned max, char delim) {
    if (!file || !(mode & READ) || state != STATE_OK || eof) return 0;
    if (max == 0 || !buf) return 0;
    // getc yields 0 to 255, while a plain char may be negative: '\xE9' can be -23 and would never
    // match 233 without the cast.
    const int d = static_cast<unsigned char>(delim);
    unsigned stored = 0;
    bool gotDelim = false;
    int c = 0;
    // One byte is kept for the terminator. With max 4, "abc\n" yields "abc" and leaves the newline
    // unread, so the next call returns an empty line.
    while (stored < max - 1) {
        // The unlocked call avoids a lock per byte, so no other thread may use this stream during
        // the loop.
        c = getc_unlocked(file);
        if (c == EOF) break;
        if (c == d) {
            gotDelim = true;
            break;
        }
        buf[stored++] = static_cast<char>(c);
    }
    eof = feof(file) ? 1 : 0;
    if (stored == 0) {
        if (gotDelim) {
            buf[0] = 0;
            return 1;
        }
        // End of file leaves buf untouched; a one-byte buffer gets the empty text but counts as nothing read.
        if (c != EOF) buf[0] = 0;
        return 0;
    }
    if (delim == '\n' && buf[stored - 1] == '\r') --stored;
    buf[stored] = 0;
    // The result is the text length plus one, so an empty line gives 1 and stays distinct from 0
    // for nothing read: "ab\r\n" returns 3.
    return stored + 1;
}

unsigned ZOKFile::GetLine(ZOKString& line, unsigned max, char delim) {
    if (!file || !(mode & READ) || state != STATE_OK) return 0;
    if (max == 0 || eof) return 0;
    line.Delete(0, ZOKString::ALL);

    // Bytes gather in a chunk that is appended as text, so a zero byte in the data is dropped.
    char chunk[256];
    unsigned used = 0;
    const int d = static_cast<unsigned char>(delim);
    unsigned consumed = 0;
    auto flush = [&]() {
        if (used == 0) return;
        chunk[used] = 0;
        unsigned need = line.Length() + used + 1;
        if (line.Capacity() < need) {
            // Doubling keeps long lines from reallocating at every chunk. With capacity 300,
            // length 255 and 255 new bytes, need is 511 and 600 is requested.
            unsigned grow = line.Capacity() * 2;
            line.Allocate(grow > need ? grow : need, true);
        }
        line += chunk;
        used = 0;
    };
    while (consumed < max) {
        int c = getc_unlocked(file);
        if (c == EOF) break;
        ++consumed;
        // Tested before the zero check, so a zero delimiter still ends the line.
        if (c == d) break;
        if (c == 0) continue;
        chunk[used++] = static_cast<char>(c);
        if (used == sizeof chunk - 1) flush();
    }
    flush();
    eof = feof(file) ? 1 : 0;
    unsigned len = line.Length();
    if (len > 0 && delim == '\n' && line.Str()[len - 1] == '\r') line.Delete(len - 1, 1);
    // Counts bytes taken from the file, including the delimiter, zero bytes and a removed '\r':
    // "ab\r\n" gives "ab" and returns 4.
    return consumed;
}

void ZOKFile::PrintInfo() const {
    ZOK::LOG("File info : %s\nFILE* : %p\nMode  : %d (", name ? name : "", static_cast<void*>(file), mode);
    ZOK::LOG("%s)\nState : %d (", ModeText(mode), state);
    ZOK::LOG("%s)\nEOF   : %s\n", StateText(state), eof ? "yes" : "no");
}
