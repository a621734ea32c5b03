// Every text reader and filter of ZOKParse, and the editing and searching of ZOKString, over arbitrary bytes.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "ZOKLog.h"
#include "ZOKMath.h"
#include "ZOKParse.h"
#include "ZOKString.h"

namespace {

// The input as a zero-terminated text in a buffer of exactly its size, so that any overread is caught.
struct Text {
    char* p;
    // Counts the input bytes without the terminator. The input may hold zeros itself, so strlen(p)
    // can be smaller than n.
    size_t n;
    Text(const uint8_t* data, size_t size) : p(new char[size + 1]), n(size) {
        if (size) memcpy(p, data, size);
        p[size] = 0;
    }
    ~Text() { delete[] p; }
    // The destructor frees p, so a copied Text would free the same buffer twice.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
};

void Check(bool ok) {
    if (!ok) abort();
}

// A cursor must stay inside its text and never move backwards.
void CheckCursor(const char* cur, const char* before, const Text& t) {
    // The end itself, t.p + t.n, is allowed: there the cursor rests on the terminator.
    Check(cur >= before && cur <= t.p + t.n);
}

// ReadDate must read its numbers as sscanf does; compared where no number can overflow the scanf.
void CheckDate(const char* s) {
    // Nine digits reach at most 999999999, which fits in 32 bits, while ten may not. A text with a
    // longer run of digits is left unchecked.
    unsigned run = 0;
    for (const char* p = s; *p; ++p) {
        run = *p >= '0' && *p <= '9' ? run + 1 : 0;
        if (run > 9) return;
    }
    unsigned v[6] = {0, 0, 0, 0, 0, 0};
    int got = sscanf(s, "%u/%u/%u %u:%u:%u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    // Three numbers are enough: a missing time stays 0:0:0. Month 0 and day 0 pass as well, and
    // mktime normalises them, so month 0 becomes December of the year before.
    bool ok = got >= 3 && v[1] <= 12 && v[2] <= 31 && v[3] <= INT_MAX && v[4] <= INT_MAX && v[5] <= INT_MAX;
    // Years up to 99 belong to this century: 24 becomes 2024, while 100 stays 100.
    if (v[0] <= 99) v[0] += 2000;
    // %u accepts a minus sign, so "-5" is read as 4294967291. The limit is 2147485547, the largest
    // year whose tm_year still fits an int.
    if (v[0] > unsigned(INT_MAX) + 1900u) ok = false;  // a negative year wraps to a huge one
    time_t expect = -1;
    if (ok) {
        struct tm t;
        memset(&t, 0, sizeof t);
        t.tm_year = static_cast<int>(static_cast<long long>(v[0]) - 1900);
        t.tm_mon = static_cast<int>(v[1]) - 1;
        t.tm_mday = static_cast<int>(v[2]);
        t.tm_hour = static_cast<int>(v[3]);
        t.tm_min = static_cast<int>(v[4]);
        t.tm_sec = static_cast<int>(v[5]);
        expect = mktime(&t);
        // mktime returns -1 for failure, so the second just before the epoch counts as a refusal
        // too.
        ok = expect != static_cast<time_t>(-1);
    }
    long out = 0;
    Check(ZOKParse::ReadDate(s, out) == ok);
    if (ok) Check(out == static_cast<long>(expect));
}

void PositionReaders(const char* s) {
    bool b;
    int i;
    float f;
    long date;
    unsigned char rgba[4];
    ZOKParse::ReadBoolean(s, b);
    ZOKParse::ReadInt(s, i);
    ZOKParse::ReadFloat(s, f);
    ZOKParse::ReadColor(s, rgba);
    ZOKParse::ReadDate(s, date);
    CheckDate(s);
    ZOKParse::EatSpace(s);
    float rgb[3];
    ZOKParse::Hexa2Float(s, rgb);
    ZOKParse::RGB2H(rgb);
    // With rgb[0] between 0 and 1 the argument runs from -20 to 380, so values below 0 and above
    // 360 are tried.
    ZOKParse::H2RGB(rgb[0] * 400 - 20, rgb);
}

void CursorReaders(const Text& t) {
    // Each reader in turn, chosen by the text itself, until one fails or the text ends.
    char* cur = t.p;
    ZOKRect rect;
    for (unsigned step = 0; *cur && step < 4096; ++step) {
        char* before = cur;
        bool ok = false, b;
        int i;
        float f;
        unsigned char rgba[4];
        // The byte under the cursor selects the reader: 'A' is 65 and gives 0, a boolean, while
        // '1' is 49 and gives 4, a geometry.
        switch (static_cast<unsigned char>(*cur) % 5) {
            case 0:
                ok = ZOKParse::ReadBoolean(&cur, b);
                break;
            case 1:
                ok = ZOKParse::ReadInt(&cur, i);
                break;
            case 2:
                ok = ZOKParse::ReadFloat(&cur, f);
                break;
            case 3:
                ok = ZOKParse::ReadColor(&cur, rgba);
                break;
            default:
                ok = ZOKParse::ReadGeometry(&cur, rect);
                break;
        }
        CheckCursor(cur, before, t);
        // A reader that succeeds without advancing would be picked again for the same byte, so
        // lack of progress ends the loop as well.
        if (!ok || cur == before) break;
    }

    // Comma-separated fields, copied with a small limit and measured without a destination.
    char field[9];
    cur = t.p;
    while (*cur) {
        char* before = cur;
        unsigned n = ZOKParse::ReadString(&cur, field, 8, ',');
        // The limit of 8 leaves out the terminator, which is why field has 9 bytes. The result
        // must be the stored length.
        Check(n <= 8 && strlen(field) == n);
        CheckCursor(cur, before, t);
        if (cur == before) break;
    }
    cur = t.p;
    while (*cur) {
        char* before = cur;
        ZOKParse::ReadString(&cur, nullptr, 0, ';');
        CheckCursor(cur, before, t);
        if (cur == before) break;
    }
}

void Filters(const Text& t) {
    // The filters that take a writable pointer work on this copy, so that t.p still holds the
    // input for the round trip below and for Strings later.
    std::vector<char> copy(t.p, t.p + t.n + 1);
    char* v = ZOKParse::SkipEqual(copy.data());
    // A value must start after at least one character and before the terminator, so it is never
    // empty. For an empty input only null passes.
    Check(!v || (v > copy.data() && v < copy.data() + t.n));

    std::vector<char> coded(t.n + 1), back(t.n + 1);
    ZOKParse::Obfuscate(t.p, coded.data());
    ZOKParse::Obfuscate(coded.data(), back.data());
    Check(strncmp(back.data(), t.p, strlen(back.data())) == 0);

    unsigned changed = ZOKParse::ForceRange(copy.data(), ' ', '~', '?');
    Check(changed <= t.n);
    ZOKParse::SystemPath(copy.data());

    char hex[18];
    for (size_t k = 0; k + 1 < t.n && k < 64; k += 2)
        ZOKParse::Hexa2Dec(static_cast<unsigned char>(t.p[k]), static_cast<unsigned char>(t.p[k + 1]));
    unsigned value = 0;
    if (t.n >= 4) memcpy(&value, t.p, 4);
    // The digit count runs from -2 to 9, so negative, zero and too large requests are made; the
    // result may still not exceed 8 digits.
    ZOKParse::Dec2Hexa(value, static_cast<int>(t.n % 12) - 2, hex);
    Check(strlen(hex) <= 8);
    // Eight bytes at two digits each plus a terminator need 17 of the 18 characters in hex.
    ZOKParse::Dec2Hexa(reinterpret_cast<unsigned char*>(t.p), static_cast<int>(t.n < 8 ? t.n : 8), hex);

    float h, s, val, r, g, b;
    if (t.n >= 12) {
        float in[3];
        // Raw bytes become floats, so NaN, infinities and values far outside 0 to 1 reach both
        // conversions.
        memcpy(in, t.p, sizeof in);
        ZOKParse::RGB_to_HSV(in[0], in[1], in[2], h, s, val);
        ZOKParse::HSV_to_RGB(in[0], in[1], in[2], r, g, b);
    }
}

// A string without a buffer must report zero length and capacity. Otherwise the capacity is a
// multiple of 4 with room for the terminator: "abc" fits in 4, but "abcd" needs 8.
void CheckSound(const ZOKString& s) {
    if (!s.Str()) {
        Check(s.Length() == 0 && s.Capacity() == 0);
        return;
    }
    Check(s.Length() < s.Capacity() && s.Capacity() % 4 == 0 && s.Str()[s.Length()] == 0);
}

// Edits a string driven by the input bytes, checking its invariants after each step.
void Strings(const uint8_t* data, size_t size, const Text& t) {
    ZOKString s(t.p);
    // Taken from the middle of the input that s starts with, so that searches have a chance to
    // match.
    ZOKString needle(static_cast<unsigned>(size % 5), t.p + size / 2);
    // Each step uses two bytes: the first selects the operation and supplies flags or counts, the
    // second becomes arg. At most 128 steps run.
    for (size_t k = 0; k + 1 < size && k < 256; k += 2) {
        unsigned arg = data[k + 1] % 40;
        // Arguments are normally 0 to 39; bytes from 250 up give ALL down to ALL - 5, so 252 means
        // ALL - 2.
        if (data[k + 1] >= 250) arg = ZOKString::ALL - (data[k + 1] - 250);
        switch (data[k] % 16) {
            case 0:
                // The offset can equal t.n, which inserts from the empty text at the terminator.
                s.Insert(t.p + (arg % (t.n + 1)), arg);
                break;
            case 1:
                s.Insert(static_cast<char>(data[k + 1]), arg);
                break;
            case 2:
                s.Delete(arg, data[k] / 16);
                break;
            case 3:
                s.KillWord(arg);
                break;
            case 4:
                // The | 1 keeps the fill character from being zero, which would end the text
                // early.
                s.Fill(static_cast<char>(data[k] | 1), arg % 50, data[k] / 8);
                break;
            case 5:
                s.Find(needle, arg, data[k] & 16);
                s.RFind(needle, arg, data[k] & 32);
                break;
            case 6:
                s.Find(t.p + arg % (t.n + 1), arg, true);
                s.RFind(t.p, arg, false);
                break;
            case 7:
                s.Find(static_cast<char>(data[k + 1]), arg, false);
                s.RFind('a', arg, true);
                break;
            case 8:
                s.Compare(t.p, data[k] & 16, arg, arg / 2);
                break;
            case 9:
                // Source and destination are the same object, so the append must survive its own
                // buffer being reallocated.
                s += s;
                break;
            case 10:
                // Assigns from a pointer into the string's own buffer, whose text must be taken
                // before that buffer is freed or overwritten.
                if (s.Str()) s = s.Str() + (s.Length() ? arg % s.Length() : 0);
                break;
            case 11:
                // The string's current text is also an argument, so it must stay readable while
                // the new text is built.
                s.Format("%s|%d", s.Str() ? s.Str() : "", static_cast<int>(arg));
                break;
            case 12:
                s.MakeFilename();
                break;
            case 13:
                s.Obfuscate();
                s.Replace(static_cast<char>(data[k + 1]), 'x');
                break;
            case 14: {
                // Sizes that cannot be rounded up must be refused; others stay small.
                unsigned n = arg > 1000 ? 0xFFFFFFFDu + arg % 3 : arg, cap = s.Capacity();
                // Huge requests lie between 0xFFFFFFFD and 0xFFFFFFFF; rounding those up to a
                // multiple of 4 would wrap to 0.
                s.Allocate(n, data[k] & 16);
                if (n > 1000) Check(s.Capacity() == cap);
                break;
            }
            default:
                // The first number can reach t.n + 1, one past the terminator's index.
                s.ChangeText(t.p, arg % (t.n + 2), arg);
                break;
        }
        CheckSound(s);
        if (s.Length() > 1u << 16) s = "";  // keep doubling appends bounded
    }
    // The last argument limits the copy to 0 to 10 characters. The caller owns the result and
    // frees it with delete[].
    char* copy = ZOKString::StringCopy(t.p, static_cast<unsigned>(size % 7), static_cast<unsigned>(size % 11));
    if (copy) Check(strlen(copy) <= size % 11);
    delete[] copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZOK::SetLogLevel(0);  // SkipEqual's message would flood the output
    Text t(data, size);
    PositionReaders(t.p);
    CursorReaders(t);
    Filters(t);
    // Strings also takes the raw bytes, because its steps may come from beyond a zero that ends
    // the text.
    Strings(data, size, t);
    return 0;
}
