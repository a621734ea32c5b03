// Bitmap fonts: the "ZOKF" file both ways (versions 2 and 1), row packing, metrics, editing, the sheet as an
// image, and files that lie about their sizes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ZOKCodecs.h"
#include "ZOKFile.h"
#include "ZOKFont.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKPackFile.h"
#include "ZOKPal.h"
#include "testutil.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Low byte first, and bits above 16 are dropped: 0x0102 is stored as 02 01. Put32 relies on this
// order by writing its low half first.
void Put16(Bytes& b, unsigned v) {
    b.push_back((unsigned char)v);
    b.push_back((unsigned char)(v >> 8));
}
void Put32(Bytes& b, unsigned v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Reads four bytes, low byte first, without a range check, so at + 3 must lie inside b. The top
// byte is cast because shifting it as an int could reach the sign bit.
unsigned Get32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (unsigned)b[at + 3] << 24;
}

/** A font file assembled by hand; the *At fields say where each block landed. */
struct FontFile {
    std::string name = "demo";
    int nameLength = -1;  // -1: name length + 1 with the zero byte
    bool nameZero = true;
    unsigned first = 'a', last = 'c';
    unsigned char white = 3, spacing = 1;
    short ascent = 5, descent = 2;
    // The sheet fields and rows are independent: the defaults need 6 * 2 = 12 bytes, and a test
    // that changes the size or depth has to supply matching rows, unless the mismatch is what it
    // tests.
    unsigned sheetW = 6, sheetH = 2, sheetBpp = 8;
    Bytes rows = Bytes(12, 0);
    int version = 2;
    size_t descAt = 0, tableAt = 0, sheetAt = 0;

    // Writes header, description, glyph table and sheet in that order. With the defaults the
    // description starts at 17, the table at 37 and the sheet at 61, and the file is 82 bytes
    // long. Version 1 has neither version byte nor offsets, so its blocks simply follow the
    // signature.
    Bytes Build(bool v1 = false) {
        Bytes b = {'Z', 'O', 'K', 'F'};
        if (!v1) {
            b.push_back((unsigned char)version);
            // Placeholders for the three offsets; the block positions are known only after the
            // blocks are written, so they are patched in at the end.
            Put32(b, 0), Put32(b, 0), Put32(b, 0);
        }
        descAt = b.size();
        b.push_back((unsigned char)(nameLength >= 0 ? nameLength : (int)name.size() + 1));
        b.insert(b.end(), name.begin(), name.end());
        if (nameZero) b.push_back(0);
        Put32(b, first), Put32(b, last);
        b.push_back(white), b.push_back(spacing);
        Put16(b, (unsigned short)ascent), Put16(b, (unsigned short)descent);
        tableAt = b.size();
        // The cap at 255 keeps the loop short when a test asks for a wrong range: 250 to 256 still
        // writes just six entries.
        for (unsigned c = first; c <= last && c <= 255; c++) {
            unsigned i = c - first;
            // The second glyph gets offset -1, so that a reader treating the field as unsigned
            // would show up.
            Put16(b, i), Put16(b, 0), b.push_back(1), b.push_back(2), Put16(b, (unsigned short)(i == 1 ? -1 : 0));
        }
        sheetAt = b.size();
        Put32(b, sheetW), Put32(b, sheetH), b.push_back((unsigned char)sheetBpp);
        b.insert(b.end(), rows.begin(), rows.end());
        if (!v1) {
            Bytes off;
            Put32(off, (unsigned)descAt), Put32(off, (unsigned)tableAt), Put32(off, (unsigned)sheetAt);
            memcpy(&b[5], off.data(), 12);
        }
        return b;
    }
};

struct LogCapture {
    std::string path;
    explicit LogCapture(const zoktest::TempDir& dir) : path(dir / "log.txt") { ZOK::SetLogTarget(2, path.c_str()); }
    // The flush comes first because ReadAll opens the file separately and would miss lines still
    // buffered in log_file.
    std::string Text() {
        fflush(ZOK::log_file);
        Bytes b = zoktest::ReadAll(path);
        return std::string(b.begin(), b.end());
    }
    ~LogCapture() { ZOK::CloseLog(); }
};

// Each call overwrites the same f.zokf in dir. The v1 flag picks the reader only; the bytes must
// have been built for the same version.
bool LoadBytes(const zoktest::TempDir& dir, const Bytes& b, ZOKFont& font, bool v1 = false) {
    std::string p = dir / "f.zokf";
    zoktest::WriteAll(p, b);
    ZOKFile file(p.c_str(), 1);
    return v1 ? font.LoadV1(file, 0) : font.Load(file, 0);
}

// Passes the image's fields straight to Load_FONT. The pitch is not among them, so callers look at
// pixels directly instead of going through GetPixel.
bool LoadSheet(const zoktest::TempDir& dir, const Bytes& b, ZOKImage& image) {
    std::string p = dir / "s.zokf";
    zoktest::WriteAll(p, b);
    ZOKFile file(p.c_str(), 1);
    return Load_FONT(file, &image.pixels, image.width, image.height, &image.palette, image.bpp);
}

/** A font built in memory over an 8-bit sheet whose pixels are (x + 3y) masked to the font's depth. */
ZOKFont* MakeFont(unsigned w, unsigned h, unsigned char bpp) {
    ZOKImage sheet(w, h, 8);
    // Packing to 1 or 2 bits cannot keep larger values, so the pixels are masked to what the depth
    // can hold and come back equal. At 2 bits, x = 2 and y = 1 give 5 & 3 = 1.
    unsigned mask = bpp == 1 ? 1 : bpp == 2 ? 3 : 255;
    for (unsigned y = 0; y < h; y++)
        for (unsigned x = 0; x < w; x++)
            sheet.pixels[y * w + x] = (unsigned char)((x + 3 * y) & mask);
    // The sheet is a local, yet callers read the font's pixels after it is gone, so the font has
    // to hold its own copy. The caller deletes the font.
    ZOKFont* f = new ZOKFont("Round trip", 'A', 'Z', &sheet, bpp);
    f->ascent = 7;
    f->descent = -2;
    f->charSpacing = 2;
    f->whiteSize = 5;
    ZOKChar g = {3, 1, 4, 5, 2};
    f->SetChar('B', &g);
    // Takes x and width to the top of their 16-bit and 8-bit fields and makes the offset negative,
    // which exposes a field stored too narrow or read with the wrong sign.
    ZOKChar z = {65535, 2, 255, 9, -3};
    f->SetChar('Z', &z);
    return f;
}

}  // namespace

TEST(Font, SaveAndLoadRoundTrip) {
    zoktest::TempDir dir;
    for (unsigned char bpp : {1, 2, 8}) {
        // Widths on both sides of a byte boundary: at 1 bit, 8 pixels fill one byte and 9 need
        // two; at 2 bits, 13 pixels take 26 bits and so four bytes.
        for (unsigned w : {1u, 8u, 9u, 13u}) {
            ZOKFont* f = MakeFont(w, 3, bpp);
            std::string p = dir / "rt.zokf";
            {
                // The inner block destroys the file object before ReadAll opens the same path, so
                // that the finished file is read.
                ZOKFile out(p.c_str(), 7);
                ASSERT_TRUE(f->Save(out, 0));
                // Save leaves the stream just after the header, 4 signature bytes + 1 version byte
                // + 12 offset bytes, and not at the end of what it wrote.
                EXPECT_EQ(out.GetPos(), 17u);
            }
            Bytes b = zoktest::ReadAll(p);
            ASSERT_GT(b.size(), 17u);
            EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "ZOKF");
            EXPECT_EQ(b[4], 2);
            EXPECT_EQ(Get32(b, 5), 17u);
            // The stored length counts the terminating zero: 10 characters give 11.
            EXPECT_EQ(b[17], strlen("Round trip") + 1);

            ZOKFont g(p.c_str());
            ASSERT_NE(g.name, nullptr);
            EXPECT_STREQ(g.name, "Round trip");
            EXPECT_EQ(g.firstChar, (unsigned)'A');
            EXPECT_EQ(g.lastChar, (unsigned)'Z');
            EXPECT_EQ(g.ascent, 7);
            EXPECT_EQ(g.descent, -2);
            EXPECT_EQ(g.charSpacing, 2);
            EXPECT_EQ(g.whiteSize, 5);
            EXPECT_EQ(g.bpp, bpp);
            EXPECT_EQ(memcmp(g.chars, f->chars, sizeof(ZOKChar) * 26), 0);
            ASSERT_EQ(g.sheetWidth, w);
            ASSERT_EQ(g.sheetHeight, 3u);
            EXPECT_EQ(memcmp(g.pixels, f->pixels, w * 3), 0) << (int)bpp << " bpp, width " << w;
            delete f;
        }
    }
}

TEST(Font, RowPacking) {
    zoktest::TempDir dir;
    // The leftmost pixel goes into the highest bits, and unused low bits of the last byte are
    // zero. At 2 bits, 3 0 1 2 becomes 11 00 01 10 = 0xC6, and a fifth pixel of 3 starts a new
    // byte, 0xC0.
    struct Case {
        unsigned char bpp;
        std::vector<unsigned char> row;
        Bytes stored;
    } cases[] = {
        {1, {1, 0, 0, 0, 0, 0, 0, 1}, {0x81}},
        {1, {0, 0, 0, 0, 0, 0, 0, 0, 1}, {0x00, 0x80}},
        {1, {7, 0, 1}, {0xA0}},  // any non-zero pixel sets its bit
        {2, {3, 0, 1, 2}, {0xC6}},
        {2, {1, 2, 3, 0, 3}, {0x6C, 0xC0}},
        {8, {9, 200, 0}, {9, 200, 0}},
    };
    for (const Case& c : cases) {
        ZOKImage sheet((unsigned)c.row.size(), 1, 8);
        memcpy(sheet.pixels, c.row.data(), c.row.size());
        ZOKFont f("p", 'a', 'a', &sheet, c.bpp);
        std::string p = dir / "pack.zokf";
        {
            ZOKFile out(p.c_str(), 7);
            ASSERT_TRUE(f.Save(out, 1));
        }
        Bytes b = zoktest::ReadAll(p);
        // The third offset field, at 5 + 8 = 13, locates the sheet. Its rows begin 9 bytes further
        // on, after two 32-bit sizes and the depth byte.
        unsigned sheetAt = Get32(b, 13);
        ASSERT_EQ(b.size(), sheetAt + 9 + c.stored.size());
        EXPECT_EQ(Bytes(b.begin() + sheetAt + 9, b.end()), c.stored) << (int)c.bpp;
        EXPECT_EQ(b[sheetAt + 8], c.bpp);
    }
}

TEST(Font, VersionByte) {
    zoktest::TempDir dir;
    LogCapture log(dir);
    FontFile ff;
    // The two readers differ on an unknown version: the font reader logs it and loads anyway,
    // while the sheet reader logs it and refuses.
    ff.version = 3;
    Bytes b = ff.Build();
    ZOKFont f(nullptr);
    EXPECT_TRUE(LoadBytes(dir, b, f));
    EXPECT_STREQ(f.name, "demo");
    EXPECT_NE(log.Text().find("Font: unknown format version 3\n"), std::string::npos);

    ZOKImage im;
    EXPECT_FALSE(LoadSheet(dir, b, im));
    EXPECT_EQ(im.pixels, nullptr);
    size_t firstAt = log.Text().find("Font: unknown format version 3\n");
    // Searching from just past the first hit proves that the message was logged a second time, by
    // the sheet reader.
    EXPECT_NE(log.Text().find("Font: unknown format version 3\n", firstAt + 1), std::string::npos);
}

TEST(Font, Metrics) {
    ZOKFont f("m", 'a', 'g', nullptr, 8);
    f.charSpacing = 1;
    f.whiteSize = 4;
    ZOKChar a = {0, 0, 5, 8, 0}, b = {0, 0, 6, 3, 0}, g = {0, 0, 4, 7, 2};
    f.SetChar('a', &a);
    f.SetChar('b', &b);
    f.SetChar('g', &g);
    // A length of 0xFFFFFFFF means up to the zero byte, which also ends the text when the length
    // reaches beyond it. Spacing goes between characters only: "ab" is 5 + 1 + 6 = 12. A tab is
    // eight whiteSize units, 32 here. Characters without a glyph add no width but still get
    // spacing, so "zz" measures 1.
    struct Case {
        const char* text;
        unsigned length;
        unsigned width, height;
    } cases[] = {
        {"ab", 0xFFFFFFFFu, 12, 8},
        {" ", 0xFFFFFFFFu, 4, 0},
        {"ab", 1, 5, 8},
        {"", 0xFFFFFFFFu, 0, 0},
        {"ab", 0, 0, 0},
        {"a\tb", 0xFFFFFFFFu, 5 + 1 + 32 + 1 + 6, 8},
        {"zz", 0xFFFFFFFFu, 1, 0},
        {"ga", 0xFFFFFFFFu, 10, 10},
        {"a\0b", 5, 5, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.TextWidth(c.text, c.length), c.width) << c.text;
        // Non-zero starting values, so the cases expecting 0 prove that TextSize writes both
        // results.
        unsigned w = 99, h = 99;
        f.TextSize(c.text, w, h, c.length);
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(h, c.height) << c.text;
    }
    ZOKFont sized("m", 'A', 'g', nullptr, 8);
    ZOKChar gl = {0, 0, 4, 7, 2}, cap = {0, 0, 5, 8, 0};
    sized.SetChar('g', &gl);
    sized.SetChar('A', &cap);
    unsigned w = 0, h = 0;
    sized.TextSize("gA", w, h, 0xFFFFFFFFu);
    // The greatest height and the greatest offset are added even when they come from different
    // characters: A gives 8 and g gives 2. Taking each glyph alone would yield only 7 + 2 = 9.
    EXPECT_EQ(h, 8u + 2u);

    f.whiteSize = 3;
    EXPECT_EQ(f.CharWidth('\t'), 24u);
    EXPECT_EQ(f.CharWidth(' '), 3u);
    EXPECT_EQ(f.CharWidth('b'), 6u);
    EXPECT_EQ(f.CharWidth('x'), 0u);
    EXPECT_EQ(f.CharHeight('g'), 7u);
    EXPECT_EQ(f.CharHeight('x'), 0u);
    // The range starts at 0, so chars can be indexed by the character itself. SetChar leaves the
    // space's record at zero, since white space takes its width from whiteSize.
    ZOKFont wide("w", 0, 255, nullptr, 8);
    ZOKChar sp = {0, 0, 9, 9, 0};
    wide.SetChar(' ', &sp);
    EXPECT_EQ(wide.CharHeight(' '), 0u);
    EXPECT_EQ(wide.chars[' '].width, 0);  // the space keeps its record

    // A font without a name or table, and a null text, both have to measure 0 instead of being
    // dereferenced.
    ZOKFont undefined(nullptr);
    EXPECT_EQ(undefined.TextWidth("ab"), 0u);
    EXPECT_EQ(f.TextWidth(nullptr), 0u);
}

TEST(Font, EditingTheRange) {
    ZOKFont f("e", 'c', 'f', nullptr, 8);
    for (unsigned char c = 'c'; c <= 'f'; c++) {
        // Each glyph carries its own character code in x, so after a change of range the checks
        // can tell whether a record moved along with its character.
        ZOKChar g = {c, 0, 1, 1, 0};
        f.SetChar(c, &g);
    }
    f.SetFirstChar('g');  // above the last: nothing
    EXPECT_EQ(f.firstChar, (unsigned)'c');
    // Widening downwards shifts the existing records up and puts zeroed ones in front: a is empty
    // while d still holds its own x.
    f.SetFirstChar('a');
    ASSERT_EQ(f.firstChar, (unsigned)'a');
    EXPECT_EQ(f.Glyph('a')->width, 0);
    EXPECT_EQ(f.Glyph('d')->x, 'd');
    f.SetFirstChar('d');
    EXPECT_EQ(f.Glyph('c'), nullptr);
    EXPECT_EQ(f.Glyph('d')->x, 'd');
    f.SetLastChar('c');  // below the first: nothing
    EXPECT_EQ(f.lastChar, (unsigned)'f');
    f.SetLastChar('h');
    EXPECT_EQ(f.Glyph('h')->width, 0);
    EXPECT_EQ(f.Glyph('f')->x, 'f');
    f.SetLastChar('e');
    EXPECT_EQ(f.Glyph('f'), nullptr);
    EXPECT_EQ(f.Glyph('e')->x, 'e');
    // A null glyph clears the record but keeps the character in the range, so Glyph still returns
    // a pointer.
    f.SetChar('e', nullptr);
    EXPECT_EQ(f.Glyph('e')->x, 0);

    // The memory constructor orders and caps the range.
    ZOKFont r("r", 300, 40, nullptr, 8);
    EXPECT_EQ(r.firstChar, 40u);
    EXPECT_EQ(r.lastChar, 255u);
    // Both ends are capped, which leaves a range of the single character 255.
    ZOKFont capped("c", 400, 500, nullptr, 8);
    EXPECT_EQ(capped.firstChar, 255u);
    EXPECT_EQ(capped.lastChar, 255u);
}

TEST(Font, SetImage) {
    ZOKImage rgb(4, 4, 24), idx(5, 3, 8);
    // Index 14 is the last pixel of the 5 by 3 sheet, so finding it in the font shows that the
    // whole sheet was taken over.
    idx.pixels[14] = 1;
    ZOKFont f("s", 'a', 'a', nullptr, 8);
    // Only 8-bit images are accepted as a sheet; the depth argument is the one used for storing in
    // a file and does not change the pixels in memory.
    EXPECT_FALSE(f.SetImage(&rgb, 8));
    EXPECT_FALSE(f.SetImage(nullptr, 8));
    ASSERT_TRUE(f.SetImage(&idx, 1));
    EXPECT_EQ(f.bpp, 1);
    EXPECT_EQ(f.sheetWidth, 5u);
    EXPECT_EQ(f.sheetHeight, 3u);
    EXPECT_EQ(f.pixels[14], 1);
    // One name byte without its terminator, 15 pixels at a byte each although the depth is 1, and
    // one 8-byte glyph record.
    EXPECT_EQ(f.MemoryUsed(), sizeof(ZOKFont) + 1 + 15 + 8);
    // The table is counted by its range, also for a font that holds none: an undefined font has 0 .. 0.
    ZOKFont none(nullptr);
    EXPECT_EQ(none.MemoryUsed(), sizeof(ZOKFont) + 8);
}

TEST(Font, SheetAsImage) {
    zoktest::TempDir dir;
    // Sheets of 1 and 2 bits unpack to a byte per pixel, and the padding at the end of a row is
    // skipped: 0x1B holds 0 1 2 3, of which a width of 3 takes 0 1 2. Depths 24 and 32 keep their
    // bytes and get no palette, marked by 0 colours.
    struct Case {
        unsigned bpp;
        Bytes rows;
        unsigned short depth;
        Bytes pixels;
        unsigned colours;
    } cases[] = {
        {1, {0xA0, 0x40}, 8, {1, 0, 1, 0, 1, 0}, 2},
        {2, {0x1B, 0xE4}, 8, {0, 1, 2, 3, 2, 1}, 4},
        {8, {7, 8, 9, 250, 0, 1}, 8, {7, 8, 9, 250, 0, 1}, 256},
        {24, Bytes(18, 0x3C), 24, Bytes(18, 0x3C), 0},
        {32, Bytes(24, 0xC3), 32, Bytes(24, 0xC3), 0},
    };
    for (const Case& c : cases) {
        FontFile ff;
        ff.sheetW = 3;
        ff.sheetH = 2;
        ff.sheetBpp = c.bpp;
        ff.rows = c.rows;
        if (c.bpp == 2) ff.rows = {0x1B, 0xE4};  // 0 1 2 3 | 3 2 1 0 -> first three of each row
        ZOKImage im;
        ASSERT_TRUE(LoadSheet(dir, ff.Build(), im)) << c.bpp;
        EXPECT_EQ(im.width, 3u);
        EXPECT_EQ(im.height, 2u);
        EXPECT_EQ(im.bpp, c.depth);
        Bytes expect = c.pixels;
        if (c.bpp == 2) expect = {0, 1, 2, 3, 2, 1};
        EXPECT_EQ(Bytes(im.pixels, im.pixels + expect.size()), expect) << c.bpp;
        if (c.colours) {
            ASSERT_NE(im.palette, nullptr);
            EXPECT_EQ(im.palette->count, c.colours);
        } else {
            EXPECT_EQ(im.palette, nullptr);
        }
        // The palette is an even grey ramp over the depth's values: with four entries the step is
        // 255 / 3 = 85. Two entries give black and white, and 256 give each index its own value.
        if (c.bpp == 2) {
            EXPECT_EQ(im.palette->colours[1].r, 85);
            EXPECT_EQ(im.palette->colours[2].g, 170);
            EXPECT_EQ(im.palette->colours[3].b, 255);
        }
        if (c.bpp == 1) {
            EXPECT_EQ(im.palette->colours[1].r, 255);
        }
        if (c.bpp == 8) {
            EXPECT_EQ(im.palette->colours[200].g, 200);
        }
    }
    // Sheets wider than an image's 16-bit clip still load, like the font itself.
    FontFile wide;
    wide.sheetBpp = 1;
    wide.sheetW = 40000;
    wide.sheetH = 1;
    // 40000 pixels at 1 bit take 5000 bytes, and the lowest bit of the last byte is pixel 39999.
    wide.rows = Bytes(5000, 0);
    wide.rows[4999] = 0x01;
    ZOKImage wideImage;
    ASSERT_TRUE(LoadSheet(dir, wide.Build(), wideImage));
    EXPECT_EQ(wideImage.width, 40000u);
    EXPECT_EQ(wideImage.pixels[39999], 1);
    ZOKFont wideFont(nullptr);
    EXPECT_TRUE(LoadBytes(dir, wide.Build(), wideFont));

    // Through the image loader, by its code and by detection; an existing palette is resized.
    FontFile ff;
    ff.sheetBpp = 2;
    // Six 2-bit pixels need 12 bits, so each row takes two bytes. The first row holds six 3s, and
    // the low half of 0xF0 is padding.
    ff.rows = {0xFF, 0xF0, 0x00, 0x00};
    ff.sheetW = 6;
    std::string p = dir / "img.zokf";
    zoktest::WriteAll(p, ff.Build());
    for (int format : {IMG_FONT, IMG_AUTO}) {
        // The image starts with a different size and 100 colours, so stale width, pitch or palette
        // values would be noticed after loading.
        ZOKImage im(2, 2, 8);
        im.ReplacePalette(new ZOKPal(100));
        ZOKFile file(p.c_str(), 1);
        ASSERT_TRUE(im.Load(file, format)) << format;
        EXPECT_EQ(im.width, 6u);
        EXPECT_EQ(im.pitch, 6u);
        EXPECT_EQ(im.GetPixel(5, 0), 3u);
        EXPECT_EQ(im.palette->count, 4u);
    }
}

TEST(Font, PrintInfo) {
    zoktest::TempDir dir;
    {
        // Kept in its own block because the next capture uses the same log.txt; this one has to
        // close before that one opens.
        LogCapture log(dir);
        ZOKFont none(nullptr);
        none.PrintInfo(true);
        // Comparing the whole log shows that an undefined font prints this line and nothing more,
        // even when the character list is asked for.
        EXPECT_EQ(log.Text(), "Font not defined\n");
    }
    LogCapture log(dir);
    ZOKFont f("shown", 'a', 'b', nullptr, 8);
    ZOKChar g = {1, 2, 3, 4, -1};
    f.SetChar('b', &g);
    f.PrintInfo(true);
    EXPECT_EQ(log.Text(),
              "Font name       : shown\nFirst char      : 97 [a]\nLast char       : 98 [b]\n"
              "  Total         : 2\nChar spacing    : 0\nWhite char size : 0\n"
              "Ascent          : 0\nDescent         : 0\nFormat (bpp)    : 8\n"
              "------------------- Characters :\n"
              "Char 97 [a] :   0   0   0   0 0\nChar 98 [b] :   1   2   3   4 -1\n");

    // A font whose table did not load still shows the heading of its character list.
    zoktest::TempDir other;
    LogCapture partial(other);
    ZOKFont named("t", 'a', 'a', nullptr, 8);
    delete[] named.chars;
    // Set to null so that neither PrintInfo nor the destructor uses the freed table.
    named.chars = nullptr;
    named.PrintInfo(true);
    EXPECT_NE(partial.Text().find("Format (bpp)    : 8\n------------------- Characters :\n"), std::string::npos);
}

TEST(Font, VersionOne) {
    zoktest::TempDir dir;
    FontFile ff;
    ff.sheetBpp = 1;
    ff.sheetW = 10;
    // Ten 1-bit pixels take two bytes per row: 0xFF 0xC0 sets the whole first row, and 0x80 0x40
    // sets only the first and tenth pixels of the second, at indexes 10 and 19.
    ff.rows = {0xFF, 0xC0, 0x80, 0x40};
    ZOKFont f(nullptr);
    ASSERT_TRUE(LoadBytes(dir, ff.Build(true), f, true));
    EXPECT_STREQ(f.name, "demo");
    EXPECT_EQ(f.lastChar, (unsigned)'c');
    EXPECT_EQ(f.Glyph('b')->offset, -1);
    EXPECT_EQ(f.pixels[9], 1);
    EXPECT_EQ(f.pixels[10], 1);
    EXPECT_EQ(f.pixels[19], 1);
    EXPECT_EQ(f.pixels[18], 0);
    ZOKFont v2(nullptr);
    // Both versions share the signature, so the version 2 reader gets past it, takes the name
    // length 5 for a version and the letters "demo" for the description offset, 0x6F6D6564, far
    // past the end of the file.
    EXPECT_FALSE(LoadBytes(dir, ff.Build(true), v2));
}

TEST(Font, FilesThatLie) {
    zoktest::TempDir dir;
    // Each change edits either the fields before the build or the finished bytes after it. The
    // overflowing sheet has 0x10000 * 0x10001 pixels, which wraps to 0x10000 in 32 bits, so a size
    // check in 32 bits would see a far smaller sheet.
    struct Case {
        const char* what;
        void (*change)(FontFile&, Bytes&);
    } cases[] = {
        {"last below first", [](FontFile& f, Bytes&) { f.first = 'd', f.last = 'c'; }},
        {"last above 255", [](FontFile& f, Bytes&) { f.first = 250, f.last = 256; }},
        {"name length 0", [](FontFile& f, Bytes&) { f.nameLength = 0; }},
        {"width 0", [](FontFile& f, Bytes&) { f.sheetW = 0; }},
        {"height 0", [](FontFile& f, Bytes&) { f.sheetH = 0; }},
        {"sheet past the end", [](FontFile& f, Bytes&) { f.sheetH = 3; }},
        {"overflowing sheet", [](FontFile& f, Bytes&) { f.sheetW = 0x10000, f.sheetH = 0x10001; }},
        {"huge sheet", [](FontFile& f, Bytes&) { f.sheetW = 0xFFFFFFFF, f.sheetH = 0xFFFFFFFF; }},
        {"sheet bpp 4", [](FontFile& f, Bytes&) { f.sheetBpp = 4; }},
        {"bad signature", [](FontFile&, Bytes& b) { b[0] = 'X'; }},
        {"description past the end", [](FontFile&, Bytes& b) { b[5] = 0xF0, b[6] = 0xFF; }},
        {"negative offset", [](FontFile&, Bytes& b) { b[12] = 0xFF; }},
        {"table past the end", [](FontFile&, Bytes& b) { b[9] = (unsigned char)(b.size() - 4); }},
        {"sheet offset past the end", [](FontFile&, Bytes& b) { b[13] = 0xFF, b[14] = 0xFF; }},
    };
    for (const Case& c : cases) {
        FontFile ff;
        // The change runs twice. Before the build its field edits count, and byte edits land in
        // this scratch buffer, which is long enough for the indexes used. After the build its byte
        // edits reach the real file, and the field edits no longer matter.
        Bytes dummy(200, 0);
        c.change(ff, dummy);
        Bytes b = ff.Build();
        c.change(ff, b);
        ZOKFont f(nullptr);
        EXPECT_FALSE(LoadBytes(dir, b, f)) << c.what;
        ZOKImage im;
        // Chooses by the wording of the case which files the sheet reader must refuse as well, so
        // the text of a new case decides whether it is tried there. Faults in the description or
        // the glyph table do not concern that reader.
        bool sheetOnly = std::string(c.what).find("sheet") != std::string::npos ||
                         std::string(c.what).find("width") != std::string::npos ||
                         std::string(c.what).find("height") != std::string::npos || c.what[0] == 'b';
        if (sheetOnly) {
            EXPECT_FALSE(LoadSheet(dir, b, im)) << c.what;
        }
        EXPECT_EQ(im.pixels, nullptr) << c.what;
    }
    // A name without its zero byte is kept and terminated.
    FontFile open;
    open.nameZero = false;
    open.nameLength = 4;
    ZOKFont f(nullptr);
    EXPECT_TRUE(LoadBytes(dir, open.Build(), f));
    EXPECT_STREQ(f.name, "demo");

    // Every truncation of a valid file fails, for both readers.
    FontFile whole;
    Bytes b = whole.Build();
    // The sheet's last byte is the last byte of the file, so each shorter length, 0 to 81, lacks
    // something that both readers need.
    for (size_t n = 0; n < b.size(); n++) {
        ZOKFont t(nullptr);
        ZOKImage im;
        Bytes cut(b.begin(), b.begin() + n);
        EXPECT_FALSE(LoadBytes(dir, cut, t)) << n;
        EXPECT_FALSE(LoadSheet(dir, cut, im)) << n;
    }
}

TEST(Font, SaveRefusals) {
    zoktest::TempDir dir;
    ZOKImage sheet(4, 1, 8);
    std::string p = dir / "n.zokf";
    // The length is one byte and includes the terminator: 255 characters would need 256 and are
    // refused, while 254 need 255 and just fit.
    std::string longName(255, 'n');
    ZOKFont f(longName.c_str(), 'a', 'a', &sheet, 8);
    {
        ZOKFile out(p.c_str(), 7);
        EXPECT_FALSE(f.Save(out, 0));
    }
    // The refusal has to come before the first write, so that no partial header is left behind.
    EXPECT_TRUE(zoktest::ReadAll(p).empty());

    std::string fits(254, 'k');
    ZOKFont g(fits.c_str(), 'a', 'a', &sheet, 8);
    {
        ZOKFile out(p.c_str(), 7);
        EXPECT_TRUE(g.Save(out, 0));
        // The value 2 is refused without touching what the first Save wrote; the font read back
        // below depends on that.
        EXPECT_FALSE(g.Save(out, 2));
    }
    ZOKFont back(p.c_str());
    EXPECT_STREQ(back.name, fits.c_str());

    ZOKFont unnamed(nullptr);
    ZOKFont noSheet("x", 'a', 'a', nullptr, 8);
    ZOKFont odd("x", 'a', 'a', &sheet, 7);
    ZOKFont backwards("x", 'a', 'a', &sheet, 8);
    backwards.firstChar = 'b';  // a range that no table can hold
    ZOKFile out(p.c_str(), 7);
    EXPECT_FALSE(unnamed.Save(out, 0));
    EXPECT_FALSE(noSheet.Save(out, 0));
    EXPECT_FALSE(odd.Save(out, 0));
    EXPECT_FALSE(backwards.Save(out, 0));
    // One stream serves all four refusals, so a position of 0 shows that none of them wrote
    // anything.
    EXPECT_EQ(out.GetPos(), 0u);
}

TEST(Font, ConstructorsLogFailures) {
    zoktest::TempDir dir;
    LogCapture log(dir);
    std::string missing = dir / "missing.zokf";
    ZOKFont a(missing.c_str());
    EXPECT_EQ(a.name, nullptr);
    // Default-constructed and never opened, so the font constructor has to log the failure and
    // leave an undefined font.
    ZOKFile closed;
    ZOKFont b(closed, 0);
    std::string text = log.Text();
    EXPECT_NE(text.find("Font: bad file " + missing + "\n"), std::string::npos);
    EXPECT_NE(text.find("Font: bad resource file\n"), std::string::npos);

    FontFile ff;
    std::string p = dir / "ok.zokf";
    zoktest::WriteAll(p, ff.Build());
    ZOKFile file(p.c_str(), 1);
    ZOKFont c(file, 0);
    EXPECT_STREQ(c.name, "demo");
    ZOKFile again(p.c_str(), 1);
    EXPECT_FALSE(c.Load(again, 2));
}

TEST(Font, MessagesPrintAtTheOrdinaryLevel) {
    zoktest::TempDir dir;
    FontFile ff;
    ff.version = 3;
    std::string newer = dir / "v3.zokf", missing = dir / "missing.zokf";
    zoktest::WriteAll(newer, ff.Build());
    struct Case {
        const char* what;
        std::string text;
        // Plain function pointers, so the lambdas cannot capture; the paths are handed over as
        // arguments.
        void (*act)(const std::string& newer, const std::string& missing);
    } cases[] = {
        {"bad file", "Font: bad file " + missing + "\n",
         [](const std::string&, const std::string& m) { ZOKFont f(m.c_str()); }},
        {"bad resource file", "Font: bad resource file\n",
         [](const std::string&, const std::string&) {
             ZOKFile closed;
             ZOKFont f(closed, 0);
         }},
        {"version of a font", "Font: unknown format version 3\n",
         [](const std::string& n, const std::string&) { ZOKFont f(n.c_str()); }},
        {"version of a sheet", "Font: unknown format version 3\n",
         [](const std::string& n, const std::string&) {
             ZOKFile file(n.c_str(), 1);
             ZOKImage im;
             im.Load(file, IMG_FONT);
         }},
        {"undefined font", "Font not defined\n",
         [](const std::string&, const std::string&) { ZOKFont(nullptr).PrintInfo(false); }},
    };
    unsigned before = ZOK::GetLogLevel();
    for (const Case& c : cases) {
        // These messages belong to level 100: at 99 the log must stay empty, and at 100 the text
        // must appear.
        for (unsigned level : {99u, 100u}) {
            zoktest::TempDir logDir;
            LogCapture log(logDir);
            ZOK::SetLogLevel(level);
            c.act(newer, missing);
            std::string text = log.Text();
            // The level is global, so it is restored before the checks and later tests are not
            // affected by it.
            ZOK::SetLogLevel(before);
            if (level == 99) {
                EXPECT_EQ(text, "") << c.what;
            } else {
                EXPECT_NE(text.find(c.text), std::string::npos) << c.what << ": " << text;
            }
        }
    }
}

TEST(Font, MemoryAndWindowStreams) {
    zoktest::TempDir dir;
    FontFile ff;
    ff.sheetBpp = 2;
    ff.sheetW = 7;
    // Seven 2-bit pixels fill 14 bits, two bytes per row; the first row is 0 1 2 3 3 2 1, which
    // puts a 3 at index 3.
    ff.rows = {0x1B, 0xE4, 0x55, 0xAA};
    Bytes b = ff.Build();

    // A window in a larger file: offsets count from the window's start, and its end is the end of file.
    Bytes big(100 + b.size() + 50, 0xEE);
    std::copy(b.begin(), b.end(), big.begin() + 100);
    std::string p = dir / "big.bin";
    zoktest::WriteAll(p, big);
    // The last argument is the end position in the outer file and not a length, hence 100 plus the
    // size.
    ZOKPackFile window(p.c_str(), 100, 100 + (unsigned)b.size());
    ZOKFont f(nullptr);
    ASSERT_TRUE(f.Load(window, 0));
    EXPECT_EQ(f.sheetWidth, 7u);
    EXPECT_EQ(f.pixels[3], 3);
    ZOKPackFile cut(p.c_str(), 100, 100 + (unsigned)b.size() - 1);  // one sheet byte short
    ZOKFont g(nullptr);
    EXPECT_FALSE(g.Load(cut, 0));

    // A memory file, both ways.
    ZOKMemFile mem((unsigned)b.size(), 1, b.data(), false);
    ZOKFont h(nullptr);
    ASSERT_TRUE(h.Load(mem, 0));
    unsigned char out[256];
    ZOKMemFile saved(sizeof(out), 3, out, false);
    ASSERT_TRUE(h.Save(saved, 0));
    // Saving leaves the position after the header, so the stream has to be rewound before the font
    // can be read from its signature. The same goes for mem below after its load.
    saved.SeekStart();
    ZOKFont back(nullptr);
    ASSERT_TRUE(back.Load(saved, 0));
    EXPECT_EQ(memcmp(back.pixels, h.pixels, 14), 0);
    ZOKImage im;
    mem.SeekStart();
    EXPECT_TRUE(Load_FONT(mem, &im.pixels, im.width, im.height, &im.palette, im.bpp));

    // Saved after other data: the bytes before it stay, and it reads back from where it starts.
    unsigned char shared[256];
    memset(shared, 0xAB, sizeof(shared));
    ZOKMemFile after(sizeof(shared), 3, shared, false);
    ASSERT_TRUE(after.Seek(10, 0));
    ASSERT_TRUE(h.Save(after, 0));
    EXPECT_EQ(after.GetPos(), 10u + 17u);
    EXPECT_EQ(Bytes(shared, shared + 10), Bytes(10, 0xAB));
    // The font starts at 10, so its first offset field is at 15. It holds 10 + 17 = 27, a position
    // in the stream and not a distance from the font's signature.
    EXPECT_EQ(Get32(Bytes(shared, shared + 30), 15), 27u);
    ASSERT_TRUE(after.Seek(10, 0));
    ZOKFont later(nullptr);
    ASSERT_TRUE(later.Load(after, 0));
    EXPECT_STREQ(later.name, "demo");
    // Seven by two pixels, one byte each in memory whatever the depth in the file.
    EXPECT_EQ(memcmp(later.pixels, h.pixels, 14), 0);
}
