/*
 * Serves a fixed block of memory as a byte stream, with pos as the cursor between 0 and size. Open
 * takes the caller's block or allocates one, and own records whether Close must free it. Transfers
 * are cut at the end of the block, and eof rises as soon as pos reaches size, without a further
 * read. After that, or after an error state, a successful Seek or SeekStart is needed before bytes
 * move again.
 */
#include "ZOKMemFile.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "ZOKLog.h"

// The members are set before Open runs because Open calls Close, which tests data and own.
ZOKMemFile::ZOKMemFile(unsigned sz, unsigned md, unsigned char* d, bool ow, const char* nm)
    : own(false), data(nullptr), size(0), pos(0) {
    Open(sz, md, d, ow, nm);
}

ZOKMemFile::~ZOKMemFile() {
    Close();
}

bool ZOKMemFile::Open(unsigned sz, unsigned md, unsigned char* d, bool ow, const char* nm) {
    if (sz == 0) return false;
    // Copied first: nm may be this stream's own name, which Close frees.
    const char* label = nm ? nm : "Memory file";
    size_t len = strlen(label);
    // A failed allocation here is tolerated: the stream still opens, with a null name.
    char* newName = new (std::nothrow) char[len + 1];
    if (newName) memcpy(newName, label, len + 1);
    Close();
    name = newName;
    state = STATE_OK;
    mode = (unsigned char)(md & 3);
    own = ow;
    eof = 0;
    size = sz;
    if (!d) {
        d = new (std::nothrow) unsigned char[sz];
        if (!d) {
            // Takes back the ownership and size set above, since no block exists; data is still
            // null from Close.
            own = false;
            size = 0;
            state = STATE_OPEN_ERROR;
            delete[] name;
            name = nullptr;
            return false;
        }
        own = true;
    }
    data = d;
    // Without these flags a caller's block keeps its contents and a new block is left
    // uninitialised.
    if (md & (TRUNC | CREATE)) memset(data, 0, size);
    pos = 0;
    return true;
}

void ZOKMemFile::Close() {
    ZOKResFile::Close();
    if (data && own) delete[] data;
    data = nullptr;
    own = false;
    size = 0;
    pos = 0;
}

bool ZOKMemFile::Seek(int offset, int origin) {
    if (!data) return false;
    // The sum is made in 64 bits so that it cannot wrap: pos 10 with offset -20 gives -10 and is
    // refused, where unsigned arithmetic would give a huge position.
    int64_t target = offset;
    if (origin == 1)
        target += pos;
    else if (origin == 2)
        target += size;
    // In a 100-byte block, offset 0 from the end gives 100 and fails, while -1 gives 99 and works.
    // A refused seek keeps pos but its error state blocks transfers.
    if (target < 0 || target >= (int64_t)size) {
        state = STATE_SEEK_ERROR;
        return false;
    }
    pos = (unsigned)target;
    state = STATE_OK;
    eof = 0;
    return true;
}

void ZOKMemFile::SeekStart() {
    if (!data) return;
    pos = 0;
    state = STATE_OK;
    eof = 0;
}

void ZOKMemFile::SeekEnd() {
    if (!data) return;
    pos = size;
    state = STATE_SEEK_ERROR;
    eof = 1;
}

unsigned ZOKMemFile::Read(void* buf, unsigned count) {
    if (!(mode & READ) || state != STATE_OK || eof) return 0;
    if (!buf || count == 0) return 0;
    // Comparing with the remainder avoids overflow in pos + count. With size 10 and pos 8, a
    // request for 5 copies 2 and sets STATE_READ_END; a request for 2 leaves STATE_OK, though eof
    // is set both times.
    if (count > size - pos) {
        count = size - pos;
        state = STATE_READ_END;
    }
    memcpy(buf, data + pos, count);
    pos += count;
    eof = pos >= size;
    return count;
}

unsigned ZOKMemFile::Write(const void* buf, unsigned count) {
    if (!(mode & WRITE) || state != STATE_OK || eof) return 0;
    if (!buf || count == 0) return 0;
    if (count > size - pos) {
        count = size - pos;
        state = STATE_WRITE_END;
    }
    // memmove allows buf to lie inside this same block, where the ranges may overlap.
    memmove(data + pos, buf, count);
    pos += count;
    eof = pos >= size;
    return count;
}

unsigned ZOKMemFile::GetLine(char* buf, unsigned max, char delim) {
    if (!(mode & READ) || state != STATE_OK || eof) return 0;
    if (max == 0 || !buf) return 0;
    unsigned limit = max - 1;
    unsigned stored = 0;
    bool gotDelim = false;
    while (stored < limit && pos < size) {
        unsigned char c = data[pos++];
        if (c == (unsigned char)delim) {
            gotDelim = true;
            break;
        }
        buf[stored++] = (char)c;
    }
    eof = pos >= size;
    if (stored == 0) {
        // On an open stream this happens only with max 1, which leaves no room for text; buf is
        // not touched and pos does not move.
        if (!gotDelim) return 0;
        buf[0] = 0;
        return 1;
    }
    if (delim == '\n' && buf[stored - 1] == '\r') --stored;
    buf[stored] = 0;
    return stored + 1;
}

unsigned ZOKMemFile::GetLine(ZOKString& line, unsigned max, char delim) {
    if (!(mode & READ) || state != STATE_OK) return 0;
    if (max == 0 || eof) return 0;
    line = "";
    unsigned left = size - pos;
    unsigned limit = max < left ? max : left;
    const unsigned char* p = data + pos;
    const void* hit = memchr(p, (unsigned char)delim, limit);
    unsigned textLen = hit ? (unsigned)((const unsigned char*)hit - p) : limit;
    // The delimiter is consumed but not stored. For "ab\r\ncd" the hit is at 3, so textLen is 3
    // and consumed 4; with max 2 there is no hit and both are 2.
    unsigned consumed = hit ? textLen + 1 : limit;
    // One buffer for the whole line; the text goes in as zero-terminated pieces, so zero bytes are dropped.
    line.Allocate(textLen + 1, false);
    char chunk[256];
    unsigned used = 0;
    for (unsigned k = 0; k < textLen; ++k) {
        if (p[k] == 0) continue;
        chunk[used++] = (char)p[k];
        // Stops at 255 bytes, leaving the last slot for the terminator.
        if (used == sizeof(chunk) - 1) {
            chunk[used] = 0;
            line += chunk;
            used = 0;
        }
    }
    if (used) {
        chunk[used] = 0;
        line += chunk;
    }
    // Advances by the bytes consumed, not by the line's length, which is shorter when zero bytes
    // were dropped.
    pos += consumed;
    eof = pos >= size;
    if (line.Length() && delim == '\n' && line.Str()[line.Length() - 1] == '\r') line.Delete(line.Length() - 1, 1);
    return consumed;
}

void ZOKMemFile::PrintInfo() const {
    ZOK::LOG("MemFile info:\nAddress: %p\nMode  : %d (", (const void*)data, (int)mode);
    ZOK::LOG("%s)\nState : %d (", ModeText(mode), (int)state);
    ZOK::LOG("%s)\nSize : %d\nPos.  : %d\nEOF   : %s\nOwn data: %s\n", StateText(state), (int)size, (int)pos,
             eof ? "yes" : "no", own ? "yes" : "no");
}
