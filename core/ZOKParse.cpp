/*
 * Reads and writes the small text formats of the library: delimited strings, booleans, numbers,
 * colours, geometries, dates and hexadecimal. The const char* readers return the position after
 * the value, or null when nothing matched. The char** readers wrap them and pass the result to
 * Advance, which moves the caller's cursor past the value and one comma, so successive calls walk
 * through a comma-separated list. On failure a single-value reader leaves both output and cursor
 * as they were. The remaining functions convert colours between RGB and HSV or rewrite strings in
 * place.
 */
#include "ZOKParse.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ZOKLog.h"
#include "ZOKMath.h"

namespace ZOKParse {

namespace {

// Line breaks do not count as blank, so EatSpace and ReadString stop at them.
inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

const char HEX[] = "0123456789ABCDEF";

// Moves the cursor past a parsed value and one following comma.
bool Advance(char** cursor, const char* end) {
    // A null end means the reader failed; the cursor stays put so the caller can try another type.
    if (!end) return false;
    if (*end == ',') ++end;
    *cursor = const_cast<char*>(end);
    return true;
}

// One "%u" of the system's scanf: white space, an optional sign, at least one digit.
// Large values saturate; a minus sign negates modulo 2^32 as scanf does.
const char* ScanUnsigned(const char* s, unsigned& out) {
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*s))) return nullptr;
    unsigned long long v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*s)); ++s) {
        v = v * 10 + unsigned(*s - '0');
        // The cap of 2^32 times 10 plus 9 still fits 64 bits, so any number of digits can follow
        // without wrapping.
        if (v > UINT_MAX) v = UINT_MAX + 1ull;  // keeps growing bounded, marks overflow
    }
    unsigned r = v > UINT_MAX ? UINT_MAX : unsigned(v);
    // "-1" becomes 4294967295.
    out = neg ? 0u - r : r;
    return s;
}

}  // namespace

// Copies up to delim after skipping leading blanks: "  ab,cd" with ',' gives "ab", returns 2 and
// leaves the cursor at "cd". dst needs max + 1 bytes, as the terminator comes after max
// characters. With a null dst the limit is ignored and the text is only measured and skipped. When
// max cuts a token short, the cursor stays on its next character.
unsigned ReadString(char** cursor, char* dst, unsigned max, char delim) {
    if (!cursor || !*cursor) {
        if (dst) *dst = 0;
        return 0;
    }
    char* p = *cursor;
    while (IsBlank(*p))
        ++p;
    unsigned n = 0;
    while (p[n] && p[n] != delim && (!dst || n < max)) {
        if (dst) dst[n] = p[n];
        ++n;
    }
    if (dst) dst[n] = 0;
    p += n;
    // A zero delimiter must not step over the terminator.
    if (*p && *p == delim) ++p;
    *cursor = p;
    return n;
}

const char* ReadBoolean(const char* s, bool& out) {
    if (!s) return nullptr;
    s = EatSpace(s);
    if (!*s) return nullptr;
    if (*s == '1' || *s == '0') {
        out = *s == '1';
        return s + 1;
    }
    static const struct {
        const char* word;
        bool value;
    } WORDS[] = {{"YES", true}, {"NO", false}, {"TRUE", true}, {"FALSE", false}};
    // Matches a prefix without regard to case and does not check what follows the word; the caller
    // sees the rest through the returned pointer.
    for (const auto& w : WORDS) {
        size_t n = strlen(w.word);
        if (strncasecmp(s, w.word, n) == 0) {
            out = w.value;
            return s + n;
        }
    }
    return nullptr;
}

const char* ReadInt(const char* s, int& out) {
    if (!s) return nullptr;
    char* end = nullptr;
    long v = strtol(s, &end, 10);
    // strtol leaves end at s when it found no digits, which tells a missing number from a real 0.
    if (end == s) return nullptr;
    // Where long is 64 bits, 99999999999 fits it but not an int, and is stored as 2147483647.
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    out = static_cast<int>(v);
    return end;
}

const char* ReadFloat(const char* s, float& out) {
    if (!s) return nullptr;
    char* end = nullptr;
    // strtod also takes exponents, "inf" and "nan", and its decimal point follows the current
    // locale.
    double v = strtod(s, &end);
    if (end == s) return nullptr;
    // IEEE narrowing rounds to nearest: beyond the largest float it gives an infinity.
    out = static_cast<float>(v);
    return end;
}

const char* ReadColor(const char* s, unsigned char* rgba) {
    if (!s || !rgba) return nullptr;
    // Text before the first '#' is skipped, so "color=#FF8000" reads as 255, 128, 0.
    const char* p = strchr(s, '#');
    if (!p) return nullptr;
    ++p;
    int n = 0;
    while (n < 8 && std::isxdigit(static_cast<unsigned char>(p[n])))
        ++n;
    // Seven digits count as six, with the seventh left unread. Without eight digits rgba[3] is not
    // written, so the caller should preset alpha.
    if (n < 6) return nullptr;
    const unsigned char* d = reinterpret_cast<const unsigned char*>(p);
    rgba[0] = Hexa2Dec(d[0], d[1]);
    rgba[1] = Hexa2Dec(d[2], d[3]);
    rgba[2] = Hexa2Dec(d[4], d[5]);
    if (n == 8) {
        rgba[3] = Hexa2Dec(d[6], d[7]);
        return p + 8;
    }
    return p + 6;
}

bool ReadBoolean(char** cursor, bool& out) {
    return cursor && *cursor && Advance(cursor, ReadBoolean(*cursor, out));
}

bool ReadInt(char** cursor, int& out) {
    return cursor && *cursor && Advance(cursor, ReadInt(*cursor, out));
}

bool ReadFloat(char** cursor, float& out) {
    return cursor && *cursor && Advance(cursor, ReadFloat(*cursor, out));
}

bool ReadColor(char** cursor, unsigned char* rgba) {
    return cursor && *cursor && Advance(cursor, ReadColor(*cursor, rgba));
}

// Reads x, y, w and h in turn, as in "10,20,300,200"; spaces work as separators too, since strtol
// skips them. If a later number is missing, the fields already read stay changed and the cursor
// stays past them. Values are narrowed to 16 bits, so 40000 becomes -25536.
bool ReadGeometry(char** cursor, ZOKRect& out) {
    int v = 0;
    if (!ReadInt(cursor, v)) return false;
    out.x = static_cast<int16_t>(v);
    if (!ReadInt(cursor, v)) return false;
    out.y = static_cast<int16_t>(v);
    if (!ReadInt(cursor, v)) return false;
    out.w = static_cast<int16_t>(v);
    if (!ReadInt(cursor, v)) return false;
    out.h = static_cast<int16_t>(v);
    return true;
}

// Reads year, month and day, then an optional time; missing time fields stay 0, so "24/3/5" is
// midnight on 5 March 2024. Parsing stops quietly at the first mismatch, and three fields are
// enough.
bool ReadDate(const char* s, long& out) {
    if (!s) return false;
    // The pattern "%u/%u/%u %u:%u:%u": a literal separator must match exactly, the space any white space.
    static const char SEPARATORS[] = {'/', '/', ' ', ':', ':'};
    unsigned v[6] = {0, 0, 0, 0, 0, 0};
    int got = 0;
    const char* p = s;
    while (got < 6) {
        p = ScanUnsigned(p, v[got]);
        if (!p) break;
        ++got;
        if (got == 6) break;
        char sep = SEPARATORS[got - 1];
        if (sep == ' ') {
            while (std::isspace(static_cast<unsigned char>(*p)))
                ++p;
        } else if (*p == sep) {
            ++p;
        } else {
            break;
        }
    }
    if (got < 3) return false;
    unsigned year = v[0], month = v[1], day = v[2];
    if (year <= 99) year += 2000;
    if (month > 12 || day > 31) return false;
    // Every field must fit the int members of struct tm.
    if (year > unsigned(INT_MAX) + 1900u) return false;
    for (int i = 3; i < 6; ++i)
        if (v[i] > unsigned(INT_MAX)) return false;
    struct tm t;
    memset(&t, 0, sizeof t);
    // The subtraction is done in 64 bits because years before 1900 give a negative tm_year.
    t.tm_year = static_cast<int>(static_cast<long long>(year) - 1900);
    t.tm_mon = static_cast<int>(month) - 1;
    t.tm_mday = static_cast<int>(day);
    t.tm_hour = static_cast<int>(v[3]);
    t.tm_min = static_cast<int>(v[4]);
    t.tm_sec = static_cast<int>(v[5]);
    // The fields are taken as local standard time, with no daylight saving.
    t.tm_isdst = 0;
    // mktime normalises days past the end of a month: 2023/2/31 becomes 3 March.
    time_t r = mktime(&t);
    if (r == static_cast<time_t>(-1)) return false;
    out = static_cast<long>(r);
    return true;
}

const char* EatSpace(const char* s) {
    if (!s) return nullptr;
    while (IsBlank(*s))
        ++s;
    return s;
}

char* EatSpace(char* s) {
    return const_cast<char*>(EatSpace(static_cast<const char*>(s)));
}

// Steps over '=' or ':' and the blanks around it, so " = 5" returns "5". An empty value is treated
// like a missing separator: both are logged and give null.
char* SkipEqual(char* s) {
    if (s) {
        s = EatSpace(s);
        if (*s == '=' || *s == ':') {
            s = EatSpace(s + 1);
            if (*s) return s;
        }
    }
    ZOK::LOG("SkipEqual: missing : or =, or value\n");
    return nullptr;
}

// Does not validate its digits; ReadColor checks them with isxdigit first. The offsets map 'A' (65
// - 55) and 'a' (97 - 87) to 10.
unsigned char Hexa2Dec(unsigned char hi, unsigned char lo) {
    auto digit = [](unsigned c) -> unsigned {
        if (c <= '9') return c - '0';
        if (c <= 'F') return c - 55;
        return c - 87;
    };
    return static_cast<unsigned char>((digit(hi) * 16 + digit(lo)) & 0xFF);
}

void Hexa2Float(const char* s, float* rgb) {
    if (!s || !rgb) return;
    // Short input is padded with zeros on the right: "FF8" reads as FF, 80, 00. A leading '#' is
    // not skipped.
    unsigned char d[6] = {'0', '0', '0', '0', '0', '0'};
    for (int i = 0; i < 6 && s[i]; ++i)
        d[i] = static_cast<unsigned char>(s[i]);
    for (int k = 0; k < 3; ++k)
        rgb[k] = static_cast<float>(Hexa2Dec(d[2 * k], d[2 * k + 1]) / 255.0);
}

void Dec2Hexa(unsigned value, int digits, char* out) {
    if (!out) return;
    if (digits < 0) digits = 0;
    if (digits > 8) digits = 8;
    // Fills from the right, so higher digits that do not fit are dropped: 0x1A2B in 3 digits is
    // "A2B". out needs digits + 1 bytes.
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = HEX[value & 15];
        value >>= 4;
    }
    out[digits] = 0;
}

// Writes exactly 2 * count characters and no terminator; the caller adds it.
void Dec2Hexa(unsigned char* bytes, int count, char* out) {
    if (!bytes || !out) return;
    for (int i = 0; i < count; ++i) {
        out[2 * i] = HEX[bytes[i] >> 4];
        out[2 * i + 1] = HEX[bytes[i] & 15];
    }
}

void RGB_to_HSV(float r, float g, float b, float& h, float& s, float& v) {
    v = std::max(r, std::max(g, b));
    float mn = std::min(r, std::min(g, b));
    float delta = v - mn;
    s = v != 0 ? delta / v : 0;
    // Greys and black stop here, which also keeps delta from being 0 in the divisions below.
    if (s == 0) {
        h = 0;
        return;
    }
    if (r == v)
        h = (g - b) / delta;
    else if (g == v)
        h = 2 + (b - r) / delta;
    else
        h = 4 + (r - g) / delta;
    h *= 60;
    // Hues between magenta and red come out negative: (1, 0, 0.5) gives -30, stored as 330.
    if (h < 0) h += 360;
}

// Splits the hue into six 60-degree sectors; i is the sector and f the position within it. Hue 90
// with s = v = 1 gives i = 1, f = 0.5 and the colour (0.5, 1, 0). A hue outside 0..360 leaves r, g
// and b untouched unless s is 0.
void HSV_to_RGB(float h, float s, float v, float& r, float& g, float& b) {
    if (s == 0) {
        r = g = b = v;
        return;
    }
    if (h == 360) h = 0;
    h /= 60;
    // Range test before the integer conversion: NaN and huge hues must not reach it.
    if (!(h >= 0 && h < 6)) return;
    int i = static_cast<int>(h);
    float f = h - i;
    float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
    }
}

float RGB2H(float* rgb) {
    if (!rgb) return 0;
    float h = 0, s = 0, v = 0;
    RGB_to_HSV(rgb[0], rgb[1], rgb[2], h, s, v);
    return h;
}

// Gives the pure colour of a hue, at full saturation and value.
void H2RGB(float h, float* rgb) {
    if (!rgb) return;
    HSV_to_RGB(h, 1, 1, rgb[0], rgb[1], rgb[2]);
}

// Flips every bit of each character, so a second pass restores the text unless a byte was 0xFF,
// which turns into a terminator. src and dst may be the same buffer.
void Obfuscate(const char* src, char* dst) {
    if (!src || !dst) return;
    for (; *src; ++src, ++dst)
        *dst = static_cast<char>(~static_cast<unsigned char>(*src));
    *dst = 0;
}

// Compares as signed char whatever the platform's char is: bytes from 0x80 up are negative, so a
// range of ' ' to '~' replaces them too. Returns the number of replacements.
unsigned ForceRange(char* s, char lo, char hi, char repl) {
    if (!s) return 0;
    signed char l = static_cast<signed char>(lo), h = static_cast<signed char>(hi);
    unsigned n = 0;
    for (; *s; ++s) {
        signed char c = static_cast<signed char>(*s);
        if (c < l || c > h) {
            *s = repl;
            ++n;
        }
    }
    return n;
}

// The count includes slashes that were already '/': "C:\dir" becomes "C//dir" and returns 2.
unsigned SystemPath(char* s) {
    if (!s) return 0;
    unsigned n = 0;
    for (; *s; ++s) {
        if (*s == '\\' || *s == '/' || *s == ':') {
            *s = '/';
            ++n;
        }
    }
    return n;
}

}  // namespace ZOKParse
