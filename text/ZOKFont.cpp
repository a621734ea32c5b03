// Bitmap fonts and the "ZOKF" font file. All numbers little-endian.
//
// Version 2:  0 "ZOKF"  4 version (2)  5 description offset  9 glyph table offset  13 sheet offset
// Version 1:  "ZOKF" followed directly by the three blocks below, in this order.
//   description: L (name length with its zero byte), name[L], first char u32, last char u32,
//                white size u8, spacing u8, ascent s16, descent s16
//   glyph table: (last - first + 1) records: x u16, y u16, width u8, height u8, offset s16
//   sheet:       width u32, height u32, bpp u8 (1, 2 or 8), then the rows top first;
//                1 and 2 bits per pixel pack the leftmost pixel into the most significant bits.
#include "ZOKFont.h"

#include <climits>
#include <cstring>
#include <new>

#include "ZOKFile.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKResFile.h"
#include "ZOKString.h"

namespace {

const unsigned char SIGNATURE[4] = {'Z', 'O', 'K', 'F'};
const unsigned char VERSION = 2;
// The header takes 4 signature bytes, 1 version byte and three 4-byte offsets, 17 in all, so the
// description starts right behind it.
const unsigned int DESCRIPTION_OFFSET = 17;

// Stored bytes per sheet row, rounded up to whole bytes: 10 pixels take 2 bytes at 1 bit and 3
// bytes at 2 bits. The sum is done in 64 bits so that a width near the 32-bit limit does not wrap
// to a tiny row.
unsigned int RowBytes(unsigned int w, unsigned int bpp) {
    if (bpp == 1) return (unsigned int)(((unsigned long long)w + 7) / 8);
    if (bpp == 2) return (unsigned int)(((unsigned long long)w + 3) / 4);
    return w;
}

// Seek takes a signed int, so a larger offset would turn negative in the cast; it is refused here
// instead.
bool SeekTo(ZOKResFile& file, unsigned int offset) {
    if (offset > (unsigned int)INT_MAX) return false;
    return file.Seek((int)offset, 0) && file.GetState() == 1;
}

// Consumes the four bytes, leaving the stream at the version byte for Load or at the description
// for LoadV1.
bool ReadSignature(ZOKResFile& file) {
    unsigned char sig[4];
    return file.Read(sig, 4) == 4 && memcmp(sig, SIGNATURE, 4) == 0;
}

// Builds the fields byte by byte, so the result does not depend on the host's byte order or struct
// layout. The offset is signed: bytes FE FF give 0xFFFE, which becomes -2.
void ParseGlyph(const unsigned char* b, ZOKChar& g) {
    g.x = (unsigned short)(b[0] | b[1] << 8);
    g.y = (unsigned short)(b[2] | b[3] << 8);
    g.width = b[4];
    g.height = b[5];
    g.offset = (short)(unsigned short)(b[6] | b[7] << 8);
}

// Exact inverse of ParseGlyph; the two must change together, or saved fonts no longer read back.
void StoreGlyph(const ZOKChar& g, unsigned char* b) {
    b[0] = (unsigned char)g.x;
    b[1] = (unsigned char)(g.x >> 8);
    b[2] = (unsigned char)g.y;
    b[3] = (unsigned char)(g.y >> 8);
    b[4] = g.width;
    b[5] = g.height;
    b[6] = (unsigned char)g.offset;
    b[7] = (unsigned char)((unsigned short)g.offset >> 8);
}

}  // namespace

ZOKFont::ZOKFont(const char* fileName) {
    if (!fileName) return;
    ZOKFile file(fileName, 1);
    if (file.GetState() != 1 || !Load(file, 0)) ZOK::LOG("Font: bad file %s\n", fileName);
}

ZOKFont::ZOKFont(ZOKResFile& file, int format) {
    if (file.GetState() != 1 || !Load(file, format)) ZOK::LOG("Font: bad resource file\n");
}

// Each step may fail on its own: without memory for the records the range stays 0..0 with no
// table, and a sheet refused by SetImage leaves the font without pixels but with its name and
// depth.
ZOKFont::ZOKFont(const char* fontName, unsigned int first, unsigned int last, ZOKImage* sheet, unsigned char depth)
    : name(ZOKString::StringCopy(fontName, 0, 0xFFFFFFFFu)), bpp(depth) {
    if (first > last) {
        unsigned int t = first;
        first = last;
        last = t;
    }
    // A range wholly above the limit collapses to one code: 300..400 becomes 255..255.
    if (first > 255) first = 255;
    if (last < first) last = first;
    if (last > 255) last = 255;
    chars = new (std::nothrow) ZOKChar[last - first + 1]();
    if (chars) {
        firstChar = first;
        lastChar = last;
    }
    SetImage(sheet, depth);
}

ZOKFont::~ZOKFont() {
    Free();
}

// Pointers are nulled and the range reset, so the font can be loaded again or freed a second time,
// and Glyph finds no record in between.
void ZOKFont::Free() {
    delete[] name;
    name = nullptr;
    delete[] chars;
    chars = nullptr;
    delete[] pixels;
    pixels = nullptr;
    sheetWidth = sheetHeight = 0;
    firstChar = lastChar = 0;
    ascent = descent = 0;
    charSpacing = whiteSize = 0;
}

// The range changes only once the new table exists, so running out of memory leaves the font as it
// was. Codes gained at the front start with zeroed records.
void ZOKFont::SetFirstChar(unsigned char c) {
    if (c > lastChar || c == firstChar) return;
    unsigned int n = lastChar - c + 1;
    ZOKChar* table = new (std::nothrow) ZOKChar[n]();
    if (!table) return;
    if (chars) {
        // With a range of 32..127, moving to 48 keeps 80 records starting at old index 16; moving
        // to 16 makes 112 records and puts the old 96 at index 16.
        if (c > firstChar) {
            memcpy(table, chars + (c - firstChar), sizeof(ZOKChar) * n);
        } else {
            memcpy(table + (firstChar - c), chars, sizeof(ZOKChar) * (lastChar - firstChar + 1));
        }
    }
    delete[] chars;
    chars = table;
    firstChar = c;
}

void ZOKFont::SetLastChar(unsigned char c) {
    if (c < firstChar) return;
    unsigned int n = c - firstChar + 1;
    ZOKChar* table = new (std::nothrow) ZOKChar[n]();
    if (!table) return;
    if (chars) {
        // Copies only what both ranges share: from 32..127, growing to 200 keeps 96 of 169
        // records, and shrinking to 64 keeps 33 of 33.
        unsigned int keep = (c < lastChar ? c : lastChar) - firstChar + 1;
        memcpy(table, chars, sizeof(ZOKChar) * keep);
    }
    delete[] chars;
    chars = table;
    lastChar = c;
}

// Codes outside the range are ignored rather than extending it; SetFirstChar and SetLastChar do
// that. The space is skipped because its advance comes from whiteSize.
void ZOKFont::SetChar(unsigned char c, const ZOKChar* glyph) {
    if (!chars || c < firstChar || c > lastChar || c == ' ') return;
    if (glyph) {
        chars[c - firstChar] = *glyph;
    } else {
        chars[c - firstChar] = ZOKChar();
    }
}

bool ZOKFont::SetImage(ZOKImage* sheet, unsigned char depth) {
    // Depths 1, 2 and 8 all need one byte per pixel in memory; packing happens only in files.
    unsigned int bytes = (depth + 7u) / 8u;
    if (!sheet || bytes == 0 || bytes != sheet->BytesPerPixel()) return false;
    size_t size = (size_t)sheet->width * sheet->height * bytes;
    // The copy is made before the old sheet is released, so a failed allocation changes nothing.
    // An image without pixels still succeeds and leaves the font with no sheet and zero
    // dimensions.
    unsigned char* copy = nullptr;
    if (sheet->pixels && size) {
        copy = new (std::nothrow) unsigned char[size];
        if (!copy) return false;
        memcpy(copy, sheet->pixels, size);
    }
    bpp = depth;
    delete[] pixels;
    pixels = copy;
    sheetWidth = copy ? sheet->width : 0;
    sheetHeight = copy ? sheet->height : 0;
    return true;
}

unsigned int ZOKFont::CharWidth(unsigned char c) const {
    // Space and tab are answered before the table is consulted, so any width in their records has
    // no effect.
    if (c == ' ') return whiteSize;
    if (c == '\t') return 8u * whiteSize;
    const ZOKChar* g = Glyph(c);
    return g ? g->width : 0;
}

unsigned int ZOKFont::CharHeight(unsigned char c) const {
    if (c == ' ') return 0;
    const ZOKChar* g = Glyph(c);
    return g ? g->height : 0;
}

unsigned int ZOKFont::TextWidth(const char* text, unsigned int length) const {
    unsigned int w = 0, h = 0;
    TextSize(text, w, h, length);
    return w;
}

// Gives 0 by 0 for an undefined font or missing text. Spaces and tabs add width but no height, and
// a code without a record still adds charSpacing.
void ZOKFont::TextSize(const char* text, unsigned int& width, unsigned int& height, unsigned int length) const {
    width = height = 0;
    if (!name || !text || length == 0) return;
    unsigned long long sum = 0;
    int above = 0, below = 0;
    for (unsigned int i = 0; (length == 0xFFFFFFFFu || i < length) && text[i]; i++) {
        unsigned char c = (unsigned char)text[i];
        sum += CharWidth(c) + charSpacing;
        if (c == ' ' || c == '\t') continue;
        const ZOKChar* g = Glyph(c);
        if (!g) continue;
        // Extents above and below the baseline are tracked apart, since they may come from
        // different glyphs. Height 10 with offset 0 beside height 8 with offset 3 gives 10 above
        // and 3 below, so 13 rows. A negative offset raises a glyph and counts only above.
        if (g->height - g->offset > above) above = g->height - g->offset;
        if (g->offset > below) below = g->offset;
    }
    // The loop adds spacing after the last character as well. Widths 5 and 6 with spacing 1 sum to
    // 13, and the text is 12 wide.
    if (sum) sum -= charSpacing;
    width = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned int)sum;
    height = (unsigned int)above + (unsigned int)below;
}

// Adds up in 64 bits and caps the result, so a huge total cannot wrap to a small number.
unsigned int ZOKFont::MemoryUsed() const {
    unsigned long long total = sizeof(*this);
    if (name) total += strlen(name);
    total += (unsigned long long)sheetWidth * sheetHeight;
    if (lastChar >= firstChar) total += 8ull * (lastChar - firstChar + 1);
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned int)total;
}

// Finds the end by seeking there and then returns to the old position, which ReadSheet relies on
// to read the rows next.
bool ZOKFont::BytesLeft(ZOKResFile& file, unsigned long long& left) {
    if (file.GetState() != 1) return false;
    unsigned int pos = file.GetPos();
    if (pos > (unsigned int)INT_MAX) return false;
    file.SeekEnd();
    unsigned int end = file.GetPos();
    // A memory file refuses a seek to its very end: nothing is left to read there anyway.
    if (!file.Seek((int)pos, 0)) {
        // A refused seek back is acceptable only when the position was already the end; otherwise
        // the stream is no longer where the caller left it.
        if (end != pos) return false;
        left = 0;
        return true;
    }
    left = end > pos ? end - pos : 0;
    return true;
}

// Expands packed pixels to one byte each. On failure dst may already hold some rows, so the caller
// must discard it.
bool ZOKFont::ReadSheetRows(ZOKResFile& file, unsigned char* dst, unsigned int w, unsigned int h, unsigned int depth) {
    if (!dst) return false;
    if (depth == 8) {
        unsigned long long size = (unsigned long long)w * h;
        if (size > 0xFFFFFFFFull) return false;
        return file.Read(dst, (unsigned int)size) == size;
    }
    if (depth != 1 && depth != 2) return false;
    unsigned int rowBytes = RowBytes(w, depth);
    unsigned char* row = new (std::nothrow) unsigned char[rowBytes ? rowBytes : 1];
    if (!row) return false;
    bool ok = true;
    for (unsigned int y = 0; y < h && ok; y++) {
        if (file.Read(row, rowBytes) != rowBytes) {
            ok = false;
            break;
        }
        unsigned char* out = dst + (size_t)y * w;
        // Pixel 9 at 1 bit sits in byte 1, shifted down by 6; pixel 5 at 2 bits sits in byte 1,
        // shifted down by 4. Save packs with the same positions.
        if (depth == 1) {
            for (unsigned int x = 0; x < w; x++)
                out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        } else {
            for (unsigned int x = 0; x < w; x++)
                out[x] = (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
        }
    }
    delete[] row;
    return ok;
}

bool ZOKFont::ReadDescription(ZOKResFile& file) {
    unsigned int len = file.Read8();
    if (file.GetState() != 1 || len == 0) return false;
    // The stored name may lack its zero byte: keep one of our own after it.
    char* text = new (std::nothrow) char[len + 1];
    if (!text) return false;
    if (file.Read(text, len) != len) {
        delete[] text;
        return false;
    }
    text[len] = 0;
    // The name is replaced before the rest is checked, so a failure further down leaves the new
    // name in place with the metrics unchanged.
    delete[] name;
    name = text;
    unsigned int first = file.Read32();
    unsigned int last = file.Read32();
    unsigned char white = file.Read8();
    unsigned char spacing = file.Read8();
    short asc = (short)file.Read16();
    short desc = (short)file.Read16();
    // One state check covers all the reads above, before any metric is stored. The limit of 255
    // also bounds the table to 256 records, which ReadGlyphTable needs for its fixed buffer.
    if (file.GetState() != 1 || first > last || last > 255) return false;
    firstChar = first;
    lastChar = last;
    whiteSize = white;
    charSpacing = spacing;
    ascent = asc;
    descent = desc;
    return true;
}

// Needs the range set by ReadDescription. At most 256 records of 8 bytes fill the buffer exactly,
// and the old table is dropped only once the new one is complete.
bool ZOKFont::ReadGlyphTable(ZOKResFile& file) {
    unsigned int n = lastChar - firstChar + 1;
    unsigned char raw[256 * 8];
    if (file.Read(raw, n * 8) != n * 8) return false;
    ZOKChar* table = new (std::nothrow) ZOKChar[n];
    if (!table) return false;
    for (unsigned int i = 0; i < n; i++)
        ParseGlyph(raw + 8 * i, table[i]);
    delete[] chars;
    chars = table;
    return true;
}

bool ZOKFont::ReadSheet(ZOKResFile& file) {
    unsigned int w = file.Read32();
    unsigned int h = file.Read32();
    unsigned int depth = file.Read8();
    if (file.GetState() != 1 || w == 0 || h == 0) return false;
    if (depth != 1 && depth != 2 && depth != 8) return false;
    unsigned long long size = (unsigned long long)w * h;
    unsigned long long stored = (unsigned long long)RowBytes(w, depth) * h;
    unsigned long long left = 0;
    // Both sizes are checked before allocating, so a header claiming a huge sheet costs no memory.
    // A 256 by 100 sheet at 1 bit needs 3200 bytes left in the stream but decodes to 25600, and
    // the limit applies to the decoded size.
    if (size > MAX_SHEET_BYTES || !BytesLeft(file, left) || stored > left) return false;
    unsigned char* sheet = new (std::nothrow) unsigned char[size];
    if (!sheet) return false;
    if (!ReadSheetRows(file, sheet, w, h, depth)) {
        delete[] sheet;
        return false;
    }
    delete[] pixels;
    pixels = sheet;
    sheetWidth = w;
    sheetHeight = h;
    bpp = (unsigned char)depth;
    return true;
}

// The offsets count from the start of the stream, not from the signature, which matches what Save
// writes.
bool ZOKFont::Load(ZOKResFile& file, int format) {
    if (format < 0 || format > 1 || file.GetState() != 1) return false;
    if (!ReadSignature(file)) return false;
    unsigned int version = file.Read8();
    if (file.GetState() != 1) return false;
    if (version != VERSION) ZOK::LOG("Font: unknown format version %d\n", (int)version);
    unsigned int descOffset = file.Read32();
    unsigned int tableOffset = file.Read32();
    unsigned int sheetOffset = file.Read32();
    if (file.GetState() != 1) return false;
    // Until here the current font is untouched, so a wrong signature or short header keeps it.
    // After this a failure leaves the font empty or partly loaded.
    Free();
    // The description must come first whatever the offsets say, because the glyph table's length
    // follows from its character range.
    if (!SeekTo(file, descOffset) || !ReadDescription(file)) return false;
    if (!SeekTo(file, tableOffset) || !ReadGlyphTable(file)) return false;
    if (!SeekTo(file, sheetOffset) || !ReadSheet(file)) return false;
    return true;
}

bool ZOKFont::LoadV1(ZOKResFile& file, int format) {
    if (format < 0 || format > 1 || file.GetState() != 1) return false;
    if (!ReadSignature(file)) return false;
    Free();
    // With no offsets to seek by, each reader must stop exactly where the next block begins.
    return ReadDescription(file) && ReadGlyphTable(file) && ReadSheet(file);
}

bool ZOKFont::Save(ZOKResFile& file, int format) {
    if (format < 0 || format > 1 || file.GetState() != 1 || !name) return false;
    size_t nameLen = strlen(name);
    // The length byte counts the zero byte too.
    if (nameLen >= 255) return false;
    if (!pixels || sheetWidth == 0 || sheetHeight == 0) return false;
    if (bpp != 1 && bpp != 2 && bpp != 8) return false;
    if (firstChar > lastChar || lastChar > 255) return false;  // the table could not be written
    // Offsets are positions in the stream: a font written after other data patches its own header, not the
    // stream's first bytes, and reads back from where it starts.
    unsigned int base = file.GetPos();
    // The final step seeks to base + 9, which must still fit the signed int that Seek takes.
    if (base > (unsigned int)INT_MAX - 9) return false;

    // The two zeros hold the places of the table and sheet offsets, which are known only after
    // those blocks are reached.
    bool ok = file.Write(SIGNATURE, 4) == 4 && file.Write8(VERSION) && file.Write32(base + DESCRIPTION_OFFSET) &&
              file.Write32(0) && file.Write32(0);
    ok = ok && file.Write8((unsigned char)(nameLen + 1)) &&
         file.Write(name, (unsigned int)nameLen + 1) == nameLen + 1 && file.Write32(firstChar) &&
         file.Write32(lastChar) && file.Write8(whiteSize) && file.Write8(charSpacing) &&
         file.Write16((unsigned short)ascent) && file.Write16((unsigned short)descent);
    if (!ok) return false;

    unsigned int tableOffset = file.GetPos();
    unsigned int n = lastChar - firstChar + 1;
    unsigned char raw[256 * 8];
    // A font without records still writes a full table of zeros, because readers expect one record
    // for each code in the range.
    memset(raw, 0, sizeof(raw));
    if (chars)
        for (unsigned int i = 0; i < n; i++)
            StoreGlyph(chars[i], raw + 8 * i);
    if (file.Write(raw, n * 8) != n * 8) return false;

    unsigned int sheetOffset = file.GetPos();
    if (!file.Write32(sheetWidth) || !file.Write32(sheetHeight) || !file.Write8(bpp)) return false;
    if (bpp == 8) {
        unsigned long long size = (unsigned long long)sheetWidth * sheetHeight;
        if (size > 0xFFFFFFFFull || file.Write(pixels, (unsigned int)size) != size) return false;
    } else {
        unsigned int rowBytes = RowBytes(sheetWidth, bpp);
        unsigned char* row = new (std::nothrow) unsigned char[rowBytes];
        if (!row) return false;
        for (unsigned int y = 0; y < sheetHeight && ok; y++) {
            const unsigned char* in = pixels + (size_t)y * sheetWidth;
            // Pixels are merged in with OR, so bits left from the previous row would show up in
            // this one; clearing also zeroes the padding at the row's end.
            memset(row, 0, rowBytes);
            // At 1 bit any nonzero pixel is stored as set: pixel 9 sets 0x40 in byte 1. At 2 bits
            // only the low two bits of the value are kept.
            if (bpp == 1) {
                for (unsigned int x = 0; x < sheetWidth; x++)
                    if (in[x]) row[x >> 3] |= (unsigned char)(0x80u >> (x & 7));
            } else {
                for (unsigned int x = 0; x < sheetWidth; x++)
                    row[x >> 2] |= (unsigned char)((in[x] & 3u) << (6 - 2 * (x & 3)));
            }
            ok = file.Write(row, rowBytes) == rowBytes;
        }
        delete[] row;
        if (!ok) return false;
    }
    // The table offset follows 4 signature bytes, the version byte and the 4-byte description
    // offset, hence 9. On success the stream is left just behind the header, so a caller appending
    // more data must first seek to the end.
    if (!SeekTo(file, base + 9)) return false;
    return file.Write32(tableOffset) && file.Write32(sheetOffset);
}

void ZOKFont::PrintInfo(bool characters) const {
    if (!name) {
        ZOK::LOG("Font not defined\n");
        return;
    }
    ZOK::LOG("Font name       : %s\nFirst char      : %d", name, (int)firstChar);
    // Only codes 32 to 127 are printed as characters; others appear by number alone.
    if (firstChar >= 32 && firstChar <= 127) {
        ZOK::LOG(" [%c]\n", (char)firstChar);
    } else {
        ZOK::LOG("\n");
    }
    ZOK::LOG("Last char       : %d", (int)lastChar);
    if (lastChar >= 32 && lastChar <= 127) {
        ZOK::LOG(" [%c]\n", (char)lastChar);
    } else {
        ZOK::LOG("\n");
    }
    ZOK::LOG("  Total         : %d\nChar spacing    : %d\nWhite char size : %d\n", (int)(lastChar - firstChar + 1),
             (int)charSpacing, (int)whiteSize);
    ZOK::LOG("Ascent          : %d\nDescent         : %d\nFormat (bpp)    : %d\n", (int)ascent, (int)descent, (int)bpp);
    if (!characters) return;
    ZOK::LOG("------------------- Characters :\n");
    if (!chars || lastChar > 255) return;
    // The counter is wider than a character, so a range ending at 255 terminates instead of
    // wrapping to 0.
    for (unsigned int c = firstChar; c <= lastChar; c++) {
        const ZOKChar& g = chars[c - firstChar];
        ZOK::LOG("Char %d [%c] : %3d %3d %3d %3d %d\n", (int)c, (c >= 32 && c <= 127) ? (char)c : ' ', (int)g.x,
                 (int)g.y, (int)g.width, (int)g.height, (int)g.offset);
    }
}
