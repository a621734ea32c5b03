// Configuration files are text, one parameter per line:
//   # comment                lines starting with '#' and empty lines are skipped
//   [-]name<blanks>value     the value runs to the end of the line, inner and trailing blanks included
// Save writes "#", "# <comment>" (when given), "# Configuration file", "#", an empty line, then one
// "name<TAB>value" line per parameter in name order. Values are written as they are: a string holding a newline
// or a carriage return is not escaped.
#include "ZOKConfigMgr.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "ZOKFile.h"
#include "ZOKLog.h"
#include "ZOKMath.h"
#include "ZOKParse.h"
#include "ZOKSafeSave_int.h"
#include "ZOKString.h"

namespace {

// Keeps typed settings in one array sorted by name, so a binary search serves both lookup and
// insertion. A parameter must be declared before the command line or a file can set it, because
// the parsers look names up and log unknown ones without creating them. The declared type then
// decides how the text is read, how the value is written out and whether the cell owns memory.
// Later sources overwrite earlier ones, so the order of the parse calls sets their priority. Names
// and string values are heap copies owned by the table, while strings passed in stay with the
// caller.
const unsigned MIN_CAPACITY = 4;
const unsigned MAX_LINE = 1023;

// ASCII upper-case letters folded to lower case, every other byte kept.
struct Fold {
    // Indexed by unsigned byte: 'A' (65) gives 97, while '_' (95) and bytes from 128 up give
    // themselves.
    unsigned char map[256];
    constexpr Fold() : map() {
        for (int i = 0; i < 256; ++i)
            map[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
    }
};
// Built at compile time, so it is ready even for a table constructed during static initialisation.
constexpr Fold FOLD;

// ASCII comparison ignoring case, independent of the locale.
int CompareNoCase(const char* a, const char* b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    // Testing x alone is enough: when y ends first, its zero differs from the current byte of x
    // and stops the loop.
    while (*x && FOLD.map[*x] == FOLD.map[*y])
        ++x, ++y;
    return FOLD.map[*x] - FOLD.map[*y];
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Only the first character is tested for '1', so "1" and "10" are both true. Other text, "on"
// included, counts as false and is not reported as an error.
bool TrueText(const char* v) {
    return v[0] == '1' || CompareNoCase(v, "true") == 0 || CompareNoCase(v, "yes") == 0;
}

// A date within the 32-bit time values the table holds.
bool ReadDate32(const char* s, int& out) {
    long t = 0;
    if (!ZOKParse::ReadDate(s, t) || t < INT_MIN || t > INT_MAX) return false;
    out = static_cast<int>(t);
    return true;
}

// A colour with alpha 255 unless eight digits give one.
bool ReadColor(const char* s, unsigned& out) {
    unsigned char rgba[4] = {0, 0, 0, 255};
    if (!ZOKParse::ReadColor(s, rgba)) return false;
    memcpy(&out, rgba, 4);
    return true;
}

ZOKRGBA ColorOf(const ZOKConfigMgr::CfgValue& v) {
    return ZOKRGBA(v.rgba[0], v.rgba[1], v.rgba[2], v.rgba[3]);
}

}  // namespace

ZOKConfigMgr::CfgValue ZOKConfigMgr::CfgValue::Bool(bool v) {
    CfgValue r;
    r.b = v;
    return r;
}

ZOKConfigMgr::CfgValue ZOKConfigMgr::CfgValue::Int(int v) {
    CfgValue r;
    r.i = v;
    return r;
}

ZOKConfigMgr::CfgValue ZOKConfigMgr::CfgValue::Float(float v) {
    CfgValue r;
    r.f = v;
    return r;
}

ZOKConfigMgr::CfgValue ZOKConfigMgr::CfgValue::String(const char* v) {
    CfgValue r;
    // The pointer is only borrowed here; AddParameter and SetValue make the copy that the table
    // owns. The cast is needed because the union member is a plain char*.
    r.s = const_cast<char*>(v);
    return r;
}

ZOKConfigMgr::CfgValue ZOKConfigMgr::CfgValue::Color(unsigned char r, unsigned char g, unsigned char b,
                                                     unsigned char a) {
    CfgValue v;
    v.rgba[0] = r, v.rgba[1] = g, v.rgba[2] = b, v.rgba[3] = a;
    return v;
}

ZOKConfigMgr::CfgValue ZOKConfigMgr::CfgValue::Date(int v) {
    CfgValue r;
    r.date = v;
    return r;
}

// The default constructor clears a value by setting s to null, which covers the whole union only
// while no member is larger than a pointer.
static_assert(sizeof(ZOKConfigMgr::CfgValue) == sizeof(void*), "a value holds a string pointer");

ZOKConfigMgr::ZOKConfigMgr(unsigned cap) : count(0), capacity(cap < MIN_CAPACITY ? MIN_CAPACITY : cap) {
    cells = new (std::nothrow) CfgCell[capacity]();
    if (!cells) capacity = 0;  // the first AddParameter tries again
}

ZOKConfigMgr::~ZOKConfigMgr() {
    for (unsigned i = 0; i < count; ++i) {
        delete[] cells[i].name;
        // The type tells whether the value bytes are an owned pointer or a plain number, so it
        // must always match what was stored.
        if (cells[i].type == CFG_STRING) delete[] cells[i].value.s;
    }
    delete[] cells;
}

// When the name is absent, index is the insert position. With "a", "c", "e" and a search for "d",
// mid 1 moves lo to 2, mid 2 moves hi to 1, and index becomes 2. A null or empty name leaves index
// untouched.
bool ZOKConfigMgr::Find(const char* name, unsigned& index) const {
    if (!name || !*name) return false;
    // Signed bounds: an empty table and a name before the first one end the search without wrapping.
    long long lo = 0, hi = static_cast<long long>(count) - 1;
    while (lo <= hi) {
        const long long mid = (lo + hi) / 2;
        const int c = CompareNoCase(name, cells[mid].name);
        if (c == 0) {
            index = static_cast<unsigned>(mid);
            return true;
        }
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    index = static_cast<unsigned>(lo);
    return false;
}

// The cell can be written through although the method is const; the parsers use this to store
// values in place. Adding or removing a parameter moves cells, so the pointer must not be kept
// across such a call.
ZOKConfigMgr::CfgCell* ZOKConfigMgr::Lookup(const char* name) const {
    unsigned i = 0;
    return Find(name, i) ? &cells[i] : nullptr;
}

bool ZOKConfigMgr::AddParameter(const char* name, int type, CfgValue value) {
    unsigned pos = 0;
    if (!name || !*name || Find(name, pos)) return false;
    if (count == capacity) {
        // Capacity 0 means the constructor got no memory, and doubling it would stay 0.
        const unsigned grown = capacity ? capacity * 2 : MIN_CAPACITY;
        // Catches wrap-around: doubling 0x80000000 gives 0 in 32 bits.
        if (grown <= capacity) return false;
        CfgCell* more = new (std::nothrow) CfgCell[grown]();
        if (!more) return false;
        // Cells are moved as raw bytes, so ownership of names and strings passes to the new array.
        // Deleting the old array frees just the cells, not what they point to.
        if (count) memcpy(static_cast<void*>(more), cells, sizeof(CfgCell) * count);
        delete[] cells;
        cells = more;
        capacity = grown;
    }
    CfgCell cell;
    // The name is copied before any cell moves, so running out of memory here leaves the entries
    // and count as they were.
    cell.name = ZOKString::StringCopy(name);
    if (!cell.name) return false;
    cell.type = type;
    cell.value = value;
    // An empty string is stored as null, so readers of a CFG_STRING value must expect a null
    // pointer.
    if (type == CFG_STRING) cell.value.s = value.s && *value.s ? ZOKString::StringCopy(value.s) : nullptr;
    // Opens a gap at pos. With 5 cells and pos 2, cells 2 to 4 move to 3 to 5; memmove is needed
    // because the ranges overlap.
    memmove(static_cast<void*>(cells + pos + 1), cells + pos, sizeof(CfgCell) * (count - pos));
    cells[pos] = cell;
    ++count;
    return true;
}

bool ZOKConfigMgr::RemoveParameter(const char* name) {
    unsigned pos = 0;
    if (count == 0 || !Find(name, pos)) return false;
    delete[] cells[pos].name;
    if (cells[pos].type == CFG_STRING) delete[] cells[pos].value.s;
    memmove(static_cast<void*>(cells + pos), cells + pos + 1, sizeof(CfgCell) * (count - pos - 1));
    --count;
    // Clears the vacated last cell, which still holds the pointers that now belong to the cell
    // before it, or were just freed.
    cells[count] = CfgCell();
    return true;
}

int ZOKConfigMgr::ParamType(const char* name) const {
    const CfgCell* c = Lookup(name);
    return c ? c->type : CFG_NONE;
}

const ZOKConfigMgr::CfgCell* ZOKConfigMgr::GetCell(const char* name) const {
    return Lookup(name);
}

// The type argument is ignored and nothing is converted: the caller must read the union member
// that matches the stored type.
ZOKConfigMgr::CfgValue ZOKConfigMgr::GetValue(const char* name, int) const {
    const CfgCell* c = Lookup(name);
    return c ? c->value : CfgValue();
}

bool ZOKConfigMgr::SetValue(const char* name, int type, CfgValue value, bool force) {
    CfgCell* c = Lookup(name);
    if (!c) return false;
    if (c->type != type && !force) return false;
    // The copy comes first: value.s may be the very string it replaces.
    if (type == CFG_STRING) value.s = value.s && *value.s ? ZOKString::StringCopy(value.s) : nullptr;
    // Tests the old type before it is overwritten: a forced change from string to int must free
    // the string, and one from int to string must not treat the number as a pointer.
    if (c->type == CFG_STRING) delete[] c->value.s;
    c->type = type;
    c->value = value;
    return true;
}

// A bad argument is logged or noted in the result, but parsing goes on, so the remaining options
// still take effect. When an option is repeated, the last valid value wins.
bool ZOKConfigMgr::ParseCL(int argc, char** argv) {
    if (!argv) return true;
    bool ok = true;
    for (int a = 1; a < argc; ++a) {
        const char* arg = argv[a];
        if (!arg || arg[0] != '-') {
            ZOK::LOG("Config: ignored value %s\n", arg ? arg : "");
            ok = false;
            continue;
        }
        CfgCell* c = Lookup(arg + 1);
        // Only the name is skipped. With "-foo 3" and foo undeclared, the 3 is looked at next and
        // logged as an ignored value.
        if (!c) {
            ZOK::LOG("Config: unknown parameter %s\n", arg);
            ok = false;
            continue;
        }
        const char* next = a + 1 < argc ? argv[a + 1] : nullptr;
        switch (c->type) {
            case CFG_BOOL:
                // A bare flag means true, and a following option is left for the next round:
                // "-full -width 800" sets full and still reads width. "-full no" consumes the word
                // and stores false.
                if (!next || next[0] == '-') {
                    c->value.b = true;
                } else {
                    c->value.b = TrueText(next);
                    ++a;
                }
                break;
            case CFG_INT:
            case CFG_FLOAT:
            case CFG_DATE: {
                // The next word is taken even when it starts with '-', so negative numbers work.
                // It is consumed even when it cannot be read, which keeps it from being parsed as
                // an option.
                if (next) ++a;
                // Parsing goes into a copy, so a failed read leaves the current value intact.
                CfgValue v = c->value;
                const bool read = next && (c->type == CFG_INT     ? ZOKParse::ReadInt(next, v.i) != nullptr
                                           : c->type == CFG_FLOAT ? ZOKParse::ReadFloat(next, v.f) != nullptr
                                                                  : ReadDate32(next, v.date));
                if (!read) {
                    ZOK::LOG("Config: missing value for param %s\n", arg);
                    ok = false;
                    break;
                }
                c->value = v;
                break;
            }
            case CFG_STRING: {
                if (!next) {
                    ZOK::LOG("Config: missing value for param %s\n", arg);
                    ok = false;
                    break;
                }
                // The words up to the next option make one value.
                std::string joined;
                // "-title My Game -full" gives "My Game". When an option follows at once, joined
                // stays empty and the parameter is set to null without an error.
                for (int words = 0; a + 1 < argc && argv[a + 1] && argv[a + 1][0] != '-'; ++words) {
                    if (words) joined += ' ';
                    joined += argv[++a];
                }
                SetValue(c->name, CFG_STRING, CfgValue::String(joined.c_str()));
                break;
            }
            case CFG_COLOR: {
                // A word without '#' is not consumed; the next round handles it as an argument of
                // its own.
                if (!next || next[0] != '#') {
                    ZOK::LOG("Config: missing value for param %s\n", arg);
                    ok = false;
                    break;
                }
                ++a;
                if (!ReadColor(next, c->value.color)) ok = false;
                break;
            }
            default:
                ZOK::LOG("Config: unknown value type %d\n", c->type);
                break;
        }
    }
    return ok;
}

// One line of a configuration file; true when a parameter received its value.
bool ZOKConfigMgr::ParseLine(char* line) {
    if (!line[0] || line[0] == '#') return false;
    char* name = line[0] == '-' ? line + 1 : line;
    char* end = name;
    while (*end && !IsBlank(*end))
        ++end;
    // The value is located before the name is terminated: once the first blank is overwritten with
    // zero, the scan over blanks would stop there.
    char* value = end;
    while (IsBlank(*value))
        ++value;
    *end = 0;
    CfgCell* c = Lookup(name);
    if (!c) {
        ZOK::LOG("Config: unknown parameter %s\n", name);
        return false;
    }
    // A name alone changes nothing, for booleans too, unlike a bare flag on the command line.
    if (!*value) {
        ZOK::LOG("Config: missing value for param %s\n", name);
        return false;
    }
    switch (c->type) {
        case CFG_BOOL:
            c->value.b = TrueText(value);
            return true;
        case CFG_INT:
            if (ZOKParse::ReadInt(value, c->value.i)) return true;
            ZOK::LOG("Config: bad int value for param %s : %s\n", name, value);
            return false;
        case CFG_FLOAT:
            if (ZOKParse::ReadFloat(value, c->value.f)) return true;
            ZOK::LOG("Config: bad float value for param %s : %s\n", name, value);
            return false;
        case CFG_STRING:
            return SetValue(c->name, CFG_STRING, CfgValue::String(value));
        case CFG_COLOR:
            if (ReadColor(value, c->value.color)) return true;
            ZOK::LOG("Config: bad color value for param %s : %s\n", name, value);
            return false;
        case CFG_DATE:
            if (ReadDate32(value, c->value.date)) return true;
            ZOK::LOG("Config: bad date value for param %s : %s\n", name, value);
            return false;
        default:
            ZOK::LOG("Config: unknown value type %d\n", c->type);
            return false;
    }
}

bool ZOKConfigMgr::ParseFile(const char* path) {
    if (!path || !*path) return false;
    ZOKFile file(path, ZOKResFile::READ);
    return file.GetState() == ZOKResFile::STATE_OK && ParseFile(file);
}

bool ZOKConfigMgr::ParseFile(ZOKResFile& file) {
    if (file.GetState() != ZOKResFile::STATE_OK) return false;
    bool any = false;
    // line and len live outside the read loop, so a line split between two buffers is joined.
    char line[MAX_LINE + 1];
    unsigned len = 0;
    char buf[4096];
    bool pending = false;  // characters read since the last line end
    for (;;) {
        const unsigned n = file.Read(buf, sizeof buf);
        for (unsigned i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                line[len] = 0;
                // The |= makes ParseLine run for each line; a short-circuiting || would stop
                // applying values after the first success.
                any |= ParseLine(line);
                len = 0;
                pending = false;
                continue;
            }
            // A line of exactly 1023 characters is accepted. One more ends the parse, and values
            // from earlier lines stay applied.
            if (len == MAX_LINE) return any;  // too long: reading stops here
            line[len++] = buf[i];
            pending = true;
        }
        if (n < sizeof buf) break;
    }
    // The last line counts even without a newline at its end.
    if (pending) {
        line[len] = 0;
        any |= ParseLine(line);
    }
    return any;
}

bool ZOKConfigMgr::Save(ZOKResFile& file, const char* comment) const {
    if (file.GetState() != ZOKResFile::STATE_OK) return false;
    // The whole text is built in memory and written with one call, so a single comparison of sizes
    // detects a short write.
    std::string text = "#\n";
    if (comment) text += std::string("# ") + comment + "\n";
    text += "# Configuration file\n#\n\n";
    for (unsigned i = 0; i < count; ++i) {
        const CfgCell& c = cells[i];
        // Starts empty for each parameter, so appending it after the switch adds nothing for types
        // that wrote to text directly.
        char num[64] = "";
        text += c.name;
        text += '\t';
        switch (c.type) {
            case CFG_BOOL:
                text += c.value.b ? "true" : "false";
                break;
            case CFG_INT:
                snprintf(num, sizeof num, "%d", c.value.i);
                break;
            case CFG_FLOAT:
                snprintf(num, sizeof num, "%g", static_cast<double>(c.value.f));
                break;
            case CFG_STRING:
                if (c.value.s) text += c.value.s;
                break;
            case CFG_COLOR:
                text += ColorOf(c.value).WebString(false);
                break;
            case CFG_DATE: {
                const time_t t = c.value.date;
                struct tm tm;
                // The date is written in local time. tm_year counts from 1900 and tm_mon from 0,
                // hence the offsets; if the conversion fails, the value stays empty.
                if (localtime_r(&t, &tm))
                    snprintf(num, sizeof num, "%4d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
                break;
            }
            default:
                break;
        }
        text += num;
        text += '\n';
    }
    // Write takes a 32-bit size, so a longer text is refused before the cast could shorten it.
    if (text.size() > 0xFFFFFFFFu) return false;
    const unsigned size = static_cast<unsigned>(text.size());
    return file.Write(text.data(), size) == size && file.GetState() == ZOKResFile::STATE_OK;
}

bool ZOKConfigMgr::Save(const char* path, const char* comment) const {
    // The stream argument selects the other Save, so both overloads produce the same text.
    return ZOKFileUtils::SafeSave(path, [this, comment](ZOKResFile& file) { return Save(file, comment); });
}

void ZOKConfigMgr::PrintInfo() const {
    ZOK::LOG("Configuration (%d parameters):\n", count);
    for (unsigned i = 0; i < count; ++i) {
        const CfgCell& c = cells[i];
        // Each entry is logged in two pieces: this call opens the bracket and the case for the
        // type closes it.
        ZOK::LOG("- %s (", c.name);
        switch (c.type) {
            case CFG_BOOL:
                ZOK::LOG("bool): %s\n", c.value.b ? "true" : "false");
                break;
            case CFG_INT:
                ZOK::LOG("int): %d\n", c.value.i);
                break;
            case CFG_FLOAT:
                ZOK::LOG("float): %f\n", static_cast<double>(c.value.f));
                break;
            case CFG_STRING:
                ZOK::LOG("string): %s\n", c.value.s ? c.value.s : "");
                break;
            case CFG_COLOR:
                ZOK::LOG("color): %s [%d, %d, %d, %d]\n", ColorOf(c.value).WebString(false), c.value.rgba[0],
                         c.value.rgba[1], c.value.rgba[2], c.value.rgba[3]);
                break;
            case CFG_DATE: {
                const time_t t = c.value.date;
                char when[64];
                // ctime_r ends its text with a newline, so the number appears on the following
                // line; the "?" fallback has the same shape.
                ZOK::LOG("date): %s (%d)\n", ctime_r(&t, when) ? when : "?\n", c.value.date);
                break;
            }
            default:
                break;
        }
    }
}
