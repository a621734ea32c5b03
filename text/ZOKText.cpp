// String table files.
// Text: one entry per line, lines ended by a line feed (a carriage return before it is dropped); an empty line is
// a null entry. Binary, little-endian: "ZOKT", u32 count, then count records of u32 L (0 for a null entry, else
// the text length + 1) followed by L - 1 bytes of text without terminator.
#include "ZOKText.h"

#include <cstring>
#include <new>

#include "ZOKFile.h"
#include "ZOKLog.h"
#include "ZOKResFile.h"
#include "ZOKString.h"

namespace {

// Growable array of owned strings, used to build a table before it replaces the old one.
struct StringArray {
    char** items = nullptr;
    unsigned count = 0;
    unsigned cap = 0;

    ~StringArray() {
        for (unsigned i = 0; i < count; ++i)
            delete[] items[i];
        delete[] items;
    }
    bool Push(char* s) {
        if (count == cap) {
            unsigned ncap = cap ? cap * 2 : 16;
            if (ncap < cap) return false;
            char** grown = new (std::nothrow) char*[ncap];
            if (!grown) return false;
            if (count) memcpy(grown, items, count * sizeof(char*));
            delete[] items;
            items = grown;
            cap = ncap;
        }
        items[count++] = s;
        return true;
    }
};

bool ReadU32(ZOKResFile& f, unsigned& v) {
    unsigned char b[4];
    if (f.Read(b, 4) != 4) return false;
    v = (unsigned)b[0] | ((unsigned)b[1] << 8) | ((unsigned)b[2] << 16) | ((unsigned)b[3] << 24);
    return true;
}

// Reads n bytes into a new zero-terminated string. The buffer grows as the bytes arrive, so a length from a lying
// header costs no more memory than the stream really holds.
char* ReadText(ZOKResFile& f, unsigned n) {
    const unsigned step = 1u << 16;
    unsigned cap = n < step ? n : step;
    char* buf = new (std::nothrow) char[cap + 1];
    if (!buf) return nullptr;
    unsigned have = 0;
    while (have < n) {
        if (have == cap) {
            unsigned ncap = cap > n - cap ? n : cap * 2;
            char* grown = new (std::nothrow) char[(size_t)ncap + 1];
            if (!grown) {
                delete[] buf;
                return nullptr;
            }
            memcpy(grown, buf, have);
            delete[] buf;
            buf = grown;
            cap = ncap;
        }
        unsigned want = cap - have;
        unsigned got = f.Read(buf + have, want);
        have += got;
        if (got < want) {
            delete[] buf;
            return nullptr;
        }
    }
    buf[n] = 0;
    return buf;
}

}  // namespace

ZOKText::ZOKText(unsigned n) : strings(nullptr), size(0) {
    ChangeSize(n);
}

ZOKText::ZOKText(const char* path, int format) : strings(nullptr), size(0) {
    ChangeSize(1);
    ZOKFile f(path, ZOKResFile::READ);
    if (f.GetState() != ZOKResFile::STATE_OK || !Load(f, format)) Reset();
}

ZOKText::ZOKText(ZOKResFile& file, int format) : strings(nullptr), size(0) {
    ChangeSize(1);
    if (!Load(file, format)) Reset();
}

ZOKText::~ZOKText() {
    Clear();
    delete[] strings;
}

void ZOKText::Reset() {
    Clear();
    ChangeSize(1);
}

unsigned ZOKText::Length() const {
    unsigned n = 0;
    for (unsigned i = 0; i < size; ++i)
        if (strings[i]) ++n;
    return n;
}

void ZOKText::ChangeSize(unsigned n) {
    if (n == 0) n = 1;
    if (n == size) return;
    char** grown = new (std::nothrow) char*[n];
    if (!grown) return;  // the old table stays whole
    unsigned keep = n < size ? n : size;
    for (unsigned i = 0; i < keep; ++i)
        grown[i] = strings[i];
    for (unsigned i = keep; i < n; ++i)
        grown[i] = nullptr;
    for (unsigned i = n; i < size; ++i)
        delete[] strings[i];
    delete[] strings;
    strings = grown;
    size = n;
}

void ZOKText::SetString(unsigned index, const char* text, unsigned start, unsigned length) {
    // The last index would need 2^32 entries: refuse it rather than wrap to a table of none.
    if (index == 0xFFFFFFFFu) return;
    if (index >= size) ChangeSize(index + 1);
    if (index >= size) return;
    // The copy is made before the old string goes: text may point into it.
    char* s = nullptr;
    if (text && length != 0 && strnlen(text, (size_t)start + 1) >= start) {
        const char* src = text + start;
        size_t n = strnlen(src, length);
        s = new (std::nothrow) char[n + 1];
        if (s) {
            memcpy(s, src, n);
            s[n] = 0;
        }
    }
    delete[] strings[index];
    strings[index] = s;
}

int ZOKText::Append(const char* text, unsigned start, unsigned length) {
    if (!text || length == 0) return -1;
    unsigned i = 0;
    while (i < size && strings[i])
        ++i;
    if (i == 0xFFFFFFFFu) return -1;
    SetString(i, text, start, length);
    return i < size ? (int)i : -1;
}

void ZOKText::Clear() {
    for (unsigned i = 0; i < size; ++i) {
        delete[] strings[i];
        strings[i] = nullptr;
    }
}

unsigned ZOKText::MemoryUsed() const {
    unsigned n = (unsigned)sizeof(*this) + size * (unsigned)sizeof(char*);
    for (unsigned i = 0; i < size; ++i)
        if (strings[i]) n += (unsigned)strlen(strings[i]);
    return n;
}

bool ZOKText::Load(ZOKResFile& file, int format) {
    if (file.GetState() != ZOKResFile::STATE_OK) return false;
    if (format == 0) {
        // Peek at the magic, then step back over what the peek consumed: a stream shorter than four bytes
        // delivers fewer, and stepping back a fixed four would refuse a short text file.
        unsigned at = file.GetPos();
        bool isBin = file.Read32() == MAGIC;
        unsigned back = file.GetPos() - at;
        if (back) file.Seek(-(int)back, 1);
        format = isBin ? 2 : 1;
    }
    if (format == 1) return LoadText(file);
    if (format == 2) return LoadBinary(file);
    return false;
}

bool ZOKText::LoadText(ZOKResFile& file) {
    StringArray lines;
    ZOKString line;
    bool any = false;
    while (file.GetLine(line, ZOKString::ALL, '\n') != 0) {
        any = true;
        // Every non-empty line is an entry, the last one too when it has no final line feed.
        char* s = nullptr;
        if (line.Length()) {
            s = ZOKString::StringCopy(line.Str());
            if (!s) return false;
        }
        if (!lines.Push(s)) {
            delete[] s;
            return false;
        }
    }
    if (!any) {
        ZOK::LOG("TextLoad: nothing to load!\n");
        return false;
    }
    // One more null entry stands for the end of the stream.
    if (!lines.Push(nullptr)) return false;
    char** fresh = new (std::nothrow) char*[lines.count];
    if (!fresh) return false;
    memcpy(fresh, lines.items, lines.count * sizeof(char*));
    Clear();
    delete[] strings;
    strings = fresh;
    size = lines.count;
    lines.count = 0;
    return true;
}

bool ZOKText::LoadBinary(ZOKResFile& file) {
    unsigned magic = 0, n = 0;
    if (!ReadU32(file, magic) || magic != MAGIC) return false;
    if (!ReadU32(file, n)) return false;
    // Entries are gathered as their records arrive: a count larger than the stream holds ends at a short read
    // instead of sizing the table from the header.
    StringArray recs;
    for (unsigned i = 0; i < n; ++i) {
        unsigned len = 0;
        if (!ReadU32(file, len)) return false;
        char* s = nullptr;
        if (len) {
            s = ReadText(file, len - 1);
            if (!s) return false;
        }
        if (!recs.Push(s)) {
            delete[] s;
            return false;
        }
    }
    if (recs.count == 0) {
        Reset();
        return true;
    }
    char** fresh = new (std::nothrow) char*[recs.count];
    if (!fresh) return false;
    memcpy(fresh, recs.items, recs.count * sizeof(char*));
    Clear();
    delete[] strings;
    strings = fresh;
    size = recs.count;
    recs.count = 0;
    return true;
}

bool ZOKText::Save(ZOKResFile& file, int format) {
    if (file.GetState() != ZOKResFile::STATE_OK) return false;
    unsigned n = size;
    while (n > 0 && !strings[n - 1])
        --n;
    if (n == 0) return false;
    if (format == 0 || format == 1) {
        if (!file.Write32(MAGIC) || !file.Write32(n)) return false;
        for (unsigned i = 0; i < n; ++i) {
            if (!strings[i]) {
                if (!file.Write32(0)) return false;
                continue;
            }
            unsigned len = (unsigned)strlen(strings[i]);
            if (!file.Write32(len + 1)) return false;
            if (len && file.Write(strings[i], len) != len) return false;
        }
        return true;
    }
    if (format == 2) {
        for (unsigned i = 0; i < n; ++i) {
            if (strings[i]) {
                unsigned len = (unsigned)strlen(strings[i]);
                if (len && file.Write(strings[i], len) != len) return false;
            }
            if (!file.Write8('\n')) return false;
        }
        return true;
    }
    return true;
}

void ZOKText::PrintInfo() const {
    ZOK::LOG("Array of %d strings :\n", (int)size);
    for (unsigned i = 0; i < size; ++i)
        if (strings[i]) ZOK::LOG("[%3d] %s\n", (int)i, strings[i]);
}
