#include "ZOKString.h"

#include <strings.h>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "ZOKLog.h"

namespace {

// Largest request whose rounding up to a multiple of 4 does not wrap.
const uint64_t MAX_BUFFER = 0xFFFFFFFCu;

// Rounds n up to a multiple of 4 (at least 4); 0 when the size cannot be represented.
unsigned RoundSize(uint64_t n) {
    if (n > MAX_BUFFER) return 0;
    // Adding 3 and clearing the low two bits rounds up: 5 gives 8, and 8 stays 8. A request of 0
    // is raised to 4, because 0 means failure.
    unsigned r = static_cast<unsigned>((n + 3) & ~uint64_t(3));
    return r < 4 ? 4 : r;
}

// RoundSize's 0 for an oversized request becomes null like a failed allocation, so callers need
// one test for both.
char* NewBuffer(unsigned size) {
    return size ? new (std::nothrow) char[size] : nullptr;
}

// True when p points into [buf, buf + size).
bool Inside(const char* p, const char* buf, unsigned size) {
    if (!buf || !p) return false;
    // Compared as integers, since ordering pointers into unrelated arrays is unspecified. The
    // difference a - b avoids a sum b + size that could wrap.
    uintptr_t a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(buf);
    return a >= b && a - b < size;
}

// tolower is undefined for negative values other than EOF, so bytes from 0x80 up must pass through
// unsigned char.
inline int Lower(char c) {
    return std::tolower(static_cast<unsigned char>(c));
}

}  // namespace

ZOKString::ZOKString(const char* s) : text(nullptr), capacity(0), length(0) {
    if (s) ChangeText(s, 0, ALL);
}

ZOKString::ZOKString(unsigned n, const char* s) : text(nullptr), capacity(0), length(0) {
    if (s)
        ChangeText(s, 0, n);
    else
        Allocate(n + 1, true);
}

ZOKString::ZOKString(const ZOKString& o) : text(nullptr), capacity(0), length(0) {
    if (!o.text) return;
    unsigned size = RoundSize(uint64_t(o.length) + 1);
    char* buf = NewBuffer(size);
    if (!buf) return;
    memcpy(buf, o.text, o.length + 1);
    text = buf;
    capacity = size;
    length = o.length;
}

ZOKString::~ZOKString() {
    delete[] text;
}

void ZOKString::Free() {
    delete[] text;
    text = nullptr;
    capacity = 0;
    length = 0;
}

ZOKString& ZOKString::operator=(const ZOKString& o) {
    // Without this test, memcpy below would get the same source and target, which it does not
    // allow.
    if (this == &o) return *this;
    if (!o.text) {
        Free();
        return *this;
    }
    // An empty text empties the string and keeps its buffer, if any, as assigning "" does.
    if (o.length == 0) {
        length = 0;
        if (text) text[0] = 0;
        return *this;
    }
    // Copy all bytes (an obfuscated text may hold zeros); the buffer is reused when it is large enough.
    if (o.length >= capacity) {
        unsigned size = RoundSize(uint64_t(o.length) + 1);
        char* buf = NewBuffer(size);
        if (!buf) return *this;
        delete[] text;
        text = buf;
        capacity = size;
    }
    memcpy(text, o.text, o.length + 1);
    length = o.length;
    return *this;
}

ZOKString& ZOKString::operator=(const char* s) {
    if (!s)
        Free();
    else
        ChangeText(s, 0, ALL);
    return *this;
}

ZOKString& ZOKString::operator+=(char c) {
    Insert(c, length);
    return *this;
}

ZOKString& ZOKString::operator+=(const ZOKString& o) {
    if (o.text) Insert(o.text, length);
    return *this;
}

ZOKString& ZOKString::operator+=(const char* s) {
    if (s) Insert(s, length);
    return *this;
}

// keep matters only when a new buffer is made: a larger buffer returns at once with its text
// untouched, even with keep false.
void ZOKString::Allocate(unsigned n, bool keep) {
    if (n < capacity) return;
    unsigned size = RoundSize(n);
    char* buf = NewBuffer(size);
    if (!buf) return;
    if (keep && length != 0) {
        memcpy(buf, text, length + 1);
    } else {
        buf[0] = 0;
        length = 0;
    }
    delete[] text;
    text = buf;
    capacity = size;
}

// src may be the string's own text, hence the memmove: on "abcdef", ChangeText(Str(), 2, 3) leaves
// "cde". A count of 0 changes nothing, while a null or empty src empties the text and keeps the
// buffer.
void ZOKString::ChangeText(const char* src, unsigned start, unsigned count) {
    if (count == 0) return;
    // A start past the end of src would read outside it: treat it as no text.
    if (!src || !*src || strnlen(src, start) < start) {
        length = 0;
        if (text) text[0] = 0;
        return;
    }
    const char* p = src + start;
    size_t n = strnlen(p, count);
    if (n >= capacity) {
        unsigned size = RoundSize(uint64_t(n) + 1);
        char* buf = NewBuffer(size);
        if (!buf) return;
        // p may point into the old buffer: copy before freeing it.
        memcpy(buf, p, n);
        buf[n] = 0;
        delete[] text;
        text = buf;
        capacity = size;
    } else {
        memmove(text, p, n);
        text[n] = 0;
    }
    length = static_cast<unsigned>(n);
}

// On "abc", Fill('x', 1, 5) ends at 6, so the buffer grows to hold 7 bytes. Positions 1 to 5
// become 'x', then the terminator is put back at index 3, giving "axx" with length still 3.
void ZOKString::Fill(char c, unsigned pos, unsigned count) {
    if (count == 0) return;
    if (count == ALL) {
        if (pos >= length) return;
        count = length - pos;
    }
    uint64_t end = uint64_t(pos) + count;
    if (end > length) {
        // Past the end: room for the bytes and a terminator behind them; a range that cannot be held changes nothing.
        if (end + 1 > MAX_BUFFER) return;
        Allocate(static_cast<unsigned>(end + 1), true);
        if (end >= capacity) return;  // allocation failed
    }
    memset(text + pos, c, count);
    text[length] = 0;
}

// n counts bytes, so s needs no terminator. length is updated last, after either branch has
// succeeded.
void ZOKString::InsertBytes(const char* s, unsigned n, unsigned pos) {
    if (pos > length) pos = length;
    uint64_t total = uint64_t(length) + n;
    if (total < capacity) {
        // s may overlap the tail that moves: keep a copy first.
        char small[64];
        char* copy = nullptr;
        // A source in the own buffer is copied to the stack up to 64 bytes, to the heap above
        // that. If the heap fails, nothing has moved yet.
        if (Inside(s, text, capacity)) {
            copy = n <= sizeof(small) ? small : new (std::nothrow) char[n];
            if (!copy) return;
            memcpy(copy, s, n);
            s = copy;
        }
        memmove(text + pos + n, text + pos, length - pos + 1);
        memcpy(text + pos, s, n);
        if (copy != small) delete[] copy;
    } else {
        // An empty string takes the exact size; a longer one grows by at least 10 bytes.
        uint64_t want = length == 0 ? uint64_t(n) + 1 : uint64_t(n < 10 ? 10 : n) + capacity;
        // Since length + 1 <= capacity, n + capacity has room for the result and its terminator.
        // With length 5 and capacity 8, inserting 4 bytes asks for 10 + 8 = 18 and gets 20.
        unsigned size = RoundSize(want);
        char* buf = NewBuffer(size);
        if (!buf) return;
        if (length) memcpy(buf, text, pos);
        memcpy(buf + pos, s, n);
        // s needs no copy here, as it is read before the old buffer is freed. Without an old
        // buffer no terminator comes along with the tail, so one is written.
        if (text)
            memcpy(buf + pos + n, text + pos, length - pos + 1);
        else
            buf[n] = 0;
        delete[] text;
        text = buf;
        capacity = size;
    }
    length = static_cast<unsigned>(total);
}

void ZOKString::Insert(const char* s, unsigned pos) {
    if (!s || !*s) return;
    size_t n = strlen(s);
    if (n > MAX_BUFFER) return;
    InsertBytes(s, static_cast<unsigned>(n), pos);
}

void ZOKString::Insert(char c, unsigned pos) {
    if (c == 0) return;
    InsertBytes(&c, 1, pos);
}

// Comparing count with length - pos, not adding pos + count, keeps ALL from wrapping. Delete(1, 2)
// on "hello" moves 3 bytes, "lo" and its terminator, leaving "hlo".
void ZOKString::Delete(unsigned pos, unsigned count) {
    if (!text || pos >= length) return;
    if (count < length - pos) {
        memmove(text + pos, text + pos + count, length - pos - count + 1);
        length -= count;
    } else {
        text[pos] = 0;
        length = pos;
    }
}

// Scans separators first, then the word: from position 3 of "one, two" it passes ", " and "two",
// removes 5 characters and leaves "one".
unsigned ZOKString::KillWord(unsigned pos) {
    if (pos >= length) return 0;
    unsigned i = pos;
    while (i < length && !std::isalnum(static_cast<unsigned char>(text[i])))
        ++i;
    while (i < length && std::isalnum(static_cast<unsigned char>(text[i])))
        ++i;
    unsigned n = i - pos;
    Delete(pos, n);
    return n;
}

unsigned ZOKString::Replace(char from, char to) {
    // A zero written into the text would end it early for C readers while length stayed the same.
    if (from == 0 || to == 0) return 0;
    unsigned n = 0;
    for (unsigned i = 0; i < length; ++i) {
        if (text[i] == from) {
            text[i] = to;
            ++n;
        }
    }
    return n;
}

void ZOKString::LowerCase() {
    for (unsigned i = 0; i < length; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + 32);
}

void ZOKString::UpperCase() {
    for (unsigned i = 0; i < length; ++i)
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
}

// The terminator is left alone. A byte 0xFF becomes a zero inside the text, so whole-string copies
// must go by length.
void ZOKString::Obfuscate() {
    for (unsigned i = 0; i < length; ++i)
        text[i] = static_cast<char>(~static_cast<unsigned char>(text[i]));
}

// "my file/1:2" becomes "my_file_12": the colon is dropped, the space and the slash are replaced.
// The new size is length + 1 rounded up to a multiple of 4.
void ZOKString::MakeFilename() {
    if (length == 0) return;
    unsigned size = static_cast<unsigned>((uint64_t(length) + 4) & ~uint64_t(3));
    char* buf = new (std::nothrow) char[size];
    // Output never outgrows input, so without a new buffer the text is rewritten in place.
    char* out = buf ? buf : text;
    unsigned n = 0;
    for (unsigned i = 0; i < length; ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\' || c == '/')
            out[n++] = '_';
        else if (c == '-' || c == '.' || (c >= '0' && c <= '9') || c == '@' || (c >= 'A' && c <= 'Z') ||
                 (c >= 'a' && c <= 'z') || c == '_')
            out[n++] = c;
    }
    out[n] = 0;
    if (buf) {
        delete[] text;
        text = buf;
        capacity = size;
    }
    length = n;
}

// Formats once to count and once to write, and keeps the old text until the result is complete, so
// s.Format("%s!", s.Str()) works. A null or empty fmt changes nothing.
ZOKString& ZOKString::Format(const char* fmt, ...) {
    if (!fmt || !*fmt) return *this;
    if (capacity == 0) {
        Allocate(4, false);
        if (capacity == 0) return *this;
    }
    va_list args, pass;
    va_start(args, fmt);
    // Measure first: the arguments may point into our own buffer, which must stay intact while they are read.
    va_copy(pass, args);
    int n = vsnprintf(nullptr, 0, fmt, pass);
    va_end(pass);
    if (n < 0) {
        // An encoding error, not a short buffer.
        text[0] = 0;
        length = 0;
        va_end(args);
        return *this;
    }
    unsigned size = capacity;
    if (unsigned(n) >= capacity) size = RoundSize(uint64_t(n) + 1);
    char small[256];
    // If size differs from capacity, out becomes the new text buffer. Otherwise the result fits
    // the present one and out is a side buffer, on the stack up to 255 characters.
    char* out = size != capacity ? NewBuffer(size) : (unsigned(n) < sizeof(small) ? small : NewBuffer(unsigned(n) + 1));
    if (!out) {
        va_end(args);
        return *this;
    }
    va_copy(pass, args);
    int m = vsnprintf(out, size_t(n) + 1, fmt, pass);
    va_end(pass);
    va_end(args);
    // A second pass that disagrees with the first leaves an empty text, not a partial one.
    if (m != n) m = 0, out[0] = 0;
    if (size != capacity) {
        delete[] text;
        text = out;
        capacity = size;
    } else {
        memcpy(text, out, size_t(m) + 1);
        if (out != small) delete[] out;
    }
    length = unsigned(m);
    return *this;
}

// Only length - pos bytes are searched, so the terminator is not found, though a zero inside the
// text is.
int ZOKString::Find(char c, unsigned pos, bool caseSensitive) const {
    if (pos >= length) return -1;
    if (caseSensitive) {
        const void* p = memchr(text + pos, c, length - pos);
        return p ? static_cast<int>(static_cast<const char*>(p) - text) : -1;
    }
    int lc = Lower(c);
    for (unsigned i = pos; i < length; ++i)
        if (Lower(text[i]) == lc) return static_cast<int>(i);
    return -1;
}

int ZOKString::RFind(char c, unsigned pos, bool caseSensitive) const {
    if (length == 0) return -1;
    if (pos >= length) pos = length - 1;
    int lc = Lower(c);
    // The i-- > 0 form lets an unsigned index run down through 0. pos is clamped by now, so pos +
    // 1 cannot wrap, even for ALL.
    for (unsigned i = pos + 1; i-- > 0;) {
        if (caseSensitive ? text[i] == c : Lower(text[i]) == lc) return static_cast<int>(i);
    }
    return -1;
}

namespace {

// Equality of n bytes, case-folded through tolower when asked.
bool SameBytes(const char* a, const char* b, unsigned n, bool caseSensitive) {
    if (caseSensitive) return memcmp(a, b, n) == 0;
    for (unsigned i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// First start at or after pos of the n bytes of s in text; the caller has checked that n fits after pos.
int Search(const char* text, unsigned length, unsigned pos, const char* s, unsigned n, bool caseSensitive) {
    if (caseSensitive) {
        const void* p = memmem(text + pos, length - pos, s, n);
        return p ? static_cast<int>(static_cast<const char*>(p) - text) : -1;
    }
    for (unsigned p = pos; p <= length - n; ++p)
        if (SameBytes(text + p, s, n, caseSensitive)) return static_cast<int>(p);
    return -1;
}

}  // namespace

int ZOKString::Find(const char* s, unsigned pos, bool caseSensitive) const {
    if (pos >= length || !s) return -1;
    size_t n = strnlen(s, size_t(length) + 1);
    // The last possible start is length - n: with 5 characters and an s of 3, position 2 is
    // searched and 3 gives -1. Testing n > length first keeps the difference from wrapping.
    if (n == 0 || n > length || pos > length - n) return -1;
    return Search(text, length, pos, s, unsigned(n), caseSensitive);
}

int ZOKString::Find(const ZOKString& s, unsigned pos, bool caseSensitive) const {
    unsigned n = s.length;
    if (pos >= length || n == 0 || n > length || pos > length - n) return -1;
    return Search(text, length, pos, s.text, n, caseSensitive);
}

int ZOKString::RFind(const char* s, unsigned pos, bool caseSensitive) const {
    if (length == 0 || !s) return -1;
    size_t n = strnlen(s, size_t(length) + 1);
    if (n == 0 || n > length) return -1;
    if (pos >= length) pos = length - 1;
    // Pulls pos back to the last start where s fits: for "abc" in "abcabc", pos 5 becomes 3, which
    // matches. The 64-bit sum cannot wrap.
    if (uint64_t(pos) + n >= length) pos = unsigned(length - n);
    for (unsigned p = pos + 1; p-- > 0;)
        if (SameBytes(text + p, s, unsigned(n), caseSensitive)) return static_cast<int>(p);
    return -1;
}

int ZOKString::RFind(const ZOKString& s, unsigned pos, bool caseSensitive) const {
    unsigned n = s.length;
    if (length == 0 || n == 0 || n > length) return -1;
    if (pos >= length) pos = length - 1;
    if (uint64_t(pos) + n >= length) pos = length - n;
    for (unsigned p = pos + 1; p-- > 0;)
        if (SameBytes(text + p, s.text, n, caseSensitive)) return static_cast<int>(p);
    return -1;
}

int ZOKString::Compare(const char* s, bool caseSensitive, unsigned count, unsigned pos) const {
    if (!s) s = "";
    const char* t = "";
    if (length != 0) t = text + (pos >= length ? length - 1 : pos);
    size_t n = count;
    // One more than length lets the terminator take part, so "abc" and "abcd" differ at the fourth
    // byte instead of matching as a prefix.
    if (n > size_t(length) + 1) n = size_t(length) + 1;
    return caseSensitive ? strncmp(t, s, n) : strncasecmp(t, s, n);
}

void ZOKString::PrintInfo() const {
    ZOK::LOG("ZOKString(%d/%d): %s\n", static_cast<int>(length), static_cast<int>(capacity), text ? text : "");
}

// The caller owns the result. A start exactly at the end of src gives an empty array, not null; a
// failed allocation also gives null.
char* ZOKString::StringCopy(const char* src, unsigned start, unsigned count) {
    if (!src || !*src || count == 0) return nullptr;
    if (strnlen(src, start) < start) return nullptr;
    const char* p = src + start;
    size_t n = strnlen(p, count);
    char* r = new (std::nothrow) char[n + 1];
    if (!r) return nullptr;
    memcpy(r, p, n);
    r[n] = 0;
    return r;
}
