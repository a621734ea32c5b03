// GL fonts: the font file's metrics as texture coordinates, and glyph quads rendered on real OpenGL from the
// font's own sheet uploaded by the texture manager, located with glReadPixels.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstring>
#include <string>

#include "../testutil.h"
#include "Z3DFont.h"
#include "Z3DTexMgr.h"
#include "ZOKFile.h"
#include "ZOKFont.h"
#include "ZOKImage.h"
#include "ZOKMemFile.h"
#include "ZOKResFinder.h"
#include "gltest.h"

namespace {

using gltest::Bytes;
using zoktest::CaptureLog;
using zoktest::TempDir;

// Passed as the length where the whole text is meant: it exceeds the length of the texts here, so
// their zero byte ends them.
const unsigned ALL = 0xFFFFFFFFu;

/**
 * A font file for the codes 9 (tab) to 'B' on a 200 x 100 sheet: A, B and the tab are solid 8 x 12 cells at
 * (10, 20), (30, 20) and (50, 20), 3 rows below the baseline; white size 4, spacing 1, ascent 9, descent 3.
 */
Bytes FontFile(const TempDir& dir) {
    ZOKImage sheet(200, 100, 8);
    // Each cell is x, y, width, height and rows below the baseline. The 12 rows with 3 below leave
    // 9 above, which is why ascent is 9 and descent 3 further down.
    const ZOKChar cells[] = {{10, 20, 8, 12, 3}, {30, 20, 8, 12, 3}, {50, 20, 8, 12, 3}};
    // Rows of the sheet lie 200 bytes apart. Filling the cells solid makes the edges of a drawn
    // glyph equal the edges of its quad, so a bounding box is enough to locate it.
    for (const ZOKChar& g : cells)
        for (unsigned y = g.y; y < g.y + g.height; y++)
            memset(sheet.pixels + y * 200 + g.x, 255, g.width);
    ZOKFont font("test", 9, 'B', &sheet, 8);
    // Only three codes get a glyph. The others from 9 to 66, the space among them, stay in the
    // range without one, which the width, height and drawing tests rely on.
    font.SetChar('A', &cells[0]);
    font.SetChar('B', &cells[1]);
    font.SetChar('\t', &cells[2]);
    font.whiteSize = 4;
    font.charSpacing = 1;
    font.ascent = 9;
    font.descent = 3;
    const std::string path = dir / "font.zokf";
    {
        // The inner block destroys the file object before ReadAll opens the same path, so the
        // bytes read back are those of a finished file.
        ZOKFile out(path.c_str(), ZOKResFile::READ | ZOKResFile::WRITE | ZOKResFile::TRUNC);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(font.Save(out, 0));
    }
    return zoktest::ReadAll(path);
}

// The data is taken by value: the stream needs a writable pointer, and this copy lives until Load
// has returned while the caller's bytes stay as they were.
bool LoadBytes(Z3DFont& font, Bytes data, int format = 0) {
    ZOKMemFile mem((unsigned)data.size(), ZOKResFile::READ, data.data(), false);
    return font.Load(mem, format);
}

// Overwrites four bytes with v, lowest byte first: 0x80000001 becomes 01 00 00 80. The caller must
// keep at + 4 within the buffer, as nothing is checked here.
void Put32(Bytes& b, size_t at, unsigned v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = (unsigned char)(v >> (8 * i));
}

// The inverse of Put32. The top byte is made unsigned before its shift, since a value of 128 or
// more shifted by 24 would not fit an int.
unsigned Get32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (unsigned)b[at + 3] << 24;
}

TEST(Z3DFontLoad, MetricsAndTextureCoordinates) {
    TempDir dir;
    Z3DFont font;
    ASSERT_TRUE(LoadBytes(font, FontFile(dir)));
    ASSERT_NE(font.name, nullptr);
    EXPECT_STREQ(font.name, "test");
    EXPECT_EQ(font.firstChar, 9u);
    EXPECT_EQ(font.lastChar, (unsigned)'B');
    EXPECT_EQ(font.whiteSize, 4);
    EXPECT_EQ(font.charSpacing, 1);
    EXPECT_EQ(font.ascent, 9);
    EXPECT_EQ(font.descent, 3);
    const Z3DGlyph* a = font.Glyph('A');
    ASSERT_NE(a, nullptr);
    // A 200 x 100 sheet lies in a 256 x 128 texture.
    EXPECT_FLOAT_EQ(a->left, 10.0f / 256);
    EXPECT_FLOAT_EQ(a->top, 20.0f / 128);
    EXPECT_FLOAT_EQ(a->right, 18.0f / 256);
    EXPECT_FLOAT_EQ(a->bottom, 32.0f / 128);
    EXPECT_EQ(a->width, 8);
    EXPECT_EQ(a->height, 12);
    EXPECT_EQ(a->below, 3);
    EXPECT_EQ(a->above, 9);
    EXPECT_EQ(font.Glyph('C'), nullptr);
    // The codes 9 to 66 make 58 records of 20 bytes, 1160 in all, whether or not a code has a
    // glyph; the 4 is the length of the name.
    EXPECT_EQ(font.MemoryUsed(), sizeof(Z3DFont) + 4 + 20u * ('B' - 9 + 1));

    // The space has no glyph, so its width comes from whiteSize, while its height below is 0.
    EXPECT_EQ(font.CharWidth(' '), 4u);
    EXPECT_EQ(font.CharWidth('A'), 8u);
    EXPECT_EQ(font.CharWidth('\t'), 8u);  // a glyph like any other, not eight spaces
    EXPECT_EQ(font.CharWidth(0xC8), 0u);
    EXPECT_EQ(font.CharHeight(' '), 0u);  // 32 lies in the range
    EXPECT_EQ(font.CharHeight('B'), 12u);
    // Spacing goes between characters and not after the last one: 8 + 1 + 4 + 1 + 8 = 22.
    EXPECT_EQ(font.TextWidth("A B"), 8u + 1 + 4 + 1 + 8);
    EXPECT_EQ(font.TextWidth("A B", 1), 8u);
    EXPECT_EQ(font.TextWidth("A\0B", 3), 8u);
    EXPECT_EQ(font.TextWidth("A\tB"), 8u + 1 + 8 + 1 + 8);
    unsigned w = 0, h = 0;
    font.TextSize("A B", w, h);
    EXPECT_EQ(w, 22u);
    EXPECT_EQ(h, 12u);
    font.TextSize(" ", w, h);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 0u);

    // The texture is a local variable, and the font still points to it after Free: Free drops the
    // name and the glyphs but leaves the texture to its owner.
    Z3DTexture tex = {};
    font.SetTexture(&tex);
    font.Free();
    EXPECT_EQ(font.GetTexture(), &tex);
    EXPECT_EQ(font.name, nullptr);
    EXPECT_EQ(font.TextWidth("A"), 0u);
    EXPECT_EQ(font.MemoryUsed(), sizeof(Z3DFont) + 20);  // the range 0 .. 0 counts one record
    EXPECT_EQ(CaptureLog([&] { font.PrintInfo(true); }), "Font not defined\n");
}

TEST(Z3DFontLoad, TextureSides) {
    // Each pair is a sheet side and the expected texture side, the smallest power of two that
    // holds it and at least 2. The last result, 2^32, needs more than 32 bits, hence the wide
    // type.
    const unsigned long long cases[][2] = {
        {0, 2}, {1, 2}, {2, 2}, {3, 4}, {256, 256}, {257, 512}, {0xFFFFFFFFu, 1ull << 32}};
    for (const auto& c : cases)
        EXPECT_EQ(Z3DFont::TextureSide((unsigned)c[0]), c[1]) << c[0];
}

TEST(Z3DFontLoad, HugeSheetKeepsFiniteCoordinates) {
    TempDir dir;
    Bytes file = FontFile(dir);
    // The 32-bit value at byte 13 is the offset of the sheet, which begins with its width and
    // height.
    const unsigned sheet = Get32(file, 13);
    // Both sides round up to 2^32, a divisor that would become 0 if it were cut to 32 bits. The
    // file still holds only the small sheet's pixels, so the load must succeed without reading as
    // many as the sides announce.
    Put32(file, sheet, 0xFFFFFFFFu);
    Put32(file, sheet + 4, 0x80000001u);
    Z3DFont font;
    ASSERT_TRUE(LoadBytes(font, file));
    EXPECT_FLOAT_EQ(font.Glyph('A')->left, 10.0f / 4294967296.0f);
    EXPECT_FLOAT_EQ(font.Glyph('A')->bottom, 32.0f / 4294967296.0f);
}

TEST(Z3DFontLoad, VersionAndFormat) {
    TempDir dir;
    Bytes file = FontFile(dir);
    // Byte 4, right after the signature, is the version. An unknown one is only logged and the
    // font still loads, whereas the unknown format 1 below is refused.
    file[4] = 3;
    Z3DFont font;
    bool ok = false;
    EXPECT_EQ(CaptureLog([&] { ok = LoadBytes(font, file); }), "3DFont: unknown format version 3\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(font.Glyph('B')->width, 8);
    Z3DFont other;
    EXPECT_FALSE(LoadBytes(other, FontFile(dir), 1));
    EXPECT_EQ(other.name, nullptr);
}

TEST(Z3DFontLoad, MalformedFilesRefused) {
    TempDir dir;
    const Bytes good = FontFile(dir);
    // The header holds three offsets: the description at byte 5, the glyph table at 9 and the
    // sheet at 13.
    const unsigned desc = Get32(good, 5), table = Get32(good, 9);
    struct Case {
        const char* what;
        Bytes data;
    };
    std::vector<Case> cases;
    // Adds a case that differs from the good file in a single 32-bit field, so that a refusal can
    // be put down to that field.
    auto with = [&](const char* what, size_t at, unsigned v) {
        Bytes b = good;
        Put32(b, at, v);
        cases.push_back({what, b});
    };
    Bytes sig = good;
    sig[3] = 'G';
    cases.push_back({"signature", sig});
    cases.push_back({"header cut", Bytes(good.begin(), good.begin() + 12)});
    with("description past the end", 5, (unsigned)good.size() + 10);
    with("negative seek", 5, 0x80000000u);
    // The description is a length byte, five bytes of name and the first code in four bytes, so
    // the last code is at desc + 1 + 5 + 4. The value 8 is one below the first code, 9.
    with("last below first", desc + 1 + 5 + 4, 8);
    with("last above 255", desc + 1 + 5 + 4, 256);
    with("glyph table runs out", 9, (unsigned)good.size() - 8);
    with("glyph table past the end", 9, 0xFFFFFF00u);
    // An offset equal to the file size leaves no byte for the sheet's width and height.
    with("sheet past the end", 13, (unsigned)good.size());
    Bytes noName = good;
    noName[desc] = 0;
    cases.push_back({"empty name", noName});
    cases.push_back({"cut in the glyph table", Bytes(good.begin(), good.begin() + table + 20)});
    // Besides failing, a refused load must leave no name and no glyphs behind, so a font is never
    // half loaded.
    for (Case& c : cases) {
        Z3DFont font;
        EXPECT_FALSE(LoadBytes(font, c.data)) << c.what;
        EXPECT_EQ(font.name, nullptr) << c.what;
        EXPECT_EQ(font.glyphs, nullptr) << c.what;
    }
}

TEST(Z3DFontLoad, FromDiskFile) {
    TempDir dir;
    FontFile(dir);
    Z3DFont font((dir / "font.zokf").c_str());
    EXPECT_STREQ(font.name, "test");
    // The log level is raised while the missing file is opened so that its message can be
    // captured, and set to 100 right after.
    ZOK::SetLogLevel(200);
    const std::string log = CaptureLog([&] { Z3DFont missing((dir / "none.zokf").c_str()); });
    ZOK::SetLogLevel(100);
    EXPECT_NE(log.find("Bad font file " + (dir / "none.zokf") + "\n"), std::string::npos) << log;
    ZOKMemFile mem(64, ZOKResFile::READ | ZOKResFile::WRITE);
    EXPECT_FALSE(font.Save(mem, 0));
    const std::string info = CaptureLog([&] { font.PrintInfo(true); });
    EXPECT_NE(info.find("Font name       : test\nFirst char      : 9\nLast char       : 66 [B]\n  Total         : 58\n"
                        "Char spacing    : 1\nWhite char size : 4\nAscent          : 9\nDescent         : 3\n"
                        "------------------- Characters :\nChar 9 [ ] :   0   0   0   0   3\n"),
              std::string::npos)
        << info;
}

const unsigned W = 128, H = 64;

class Z3DFontDraw : public gltest::GLFixture<W, H> {
  protected:
    void SetUp() override {
        // The base class comes first because the texture manager below uploads to GL and needs a
        // current context.
        gltest::GLFixture<W, H>::SetUp();
        FontFile(dir);
        // The directory becomes a source of the finder, so the texture manager can find the sheet
        // by its bare file name.
        ASSERT_TRUE(finder.AddSource(dir.Path().c_str(), false));
        mgr = new Z3DTexMgr(finder, 4);
        // The sheet of the font file, as an image through the finder.
        tex = mgr->LoadFromFile("font.zokf", GL_NEAREST, false, 0);
        ASSERT_NE(tex, nullptr);
        ASSERT_EQ(tex->width, 256);
        ASSERT_EQ(tex->height, 128);
        ASSERT_TRUE(font.LoadName((dir / "font.zokf").c_str(), 0));
        font.SetTexture(tex);
        // The current colour multiplies the texture, so it has to be white for glyph pixels to
        // pass the red threshold of Lit.
        glColor3f(1, 1, 1);
    }
    void TearDown() override {
        // The manager goes before the base class deletes the screen, while the GL context still
        // exists. If SetUp stopped early, mgr is null and the delete does nothing.
        delete mgr;
        gltest::GLFixture<W, H>::TearDown();
    }
    /** Clears, draws, and returns the lit box within columns from .. to. */
    Bytes Frame() { return gltest::Screen(W, H); }
    gltest::Box Box(const Bytes& rgb, int from = 0, int to = W - 1) { return gltest::Lit(rgb, W, H, from, to); }
    // Resets the picture and the translation left by a matrix case. Other GL state stays, so a
    // test that checks blending must switch it off itself.
    void Clear() {
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
    }
    void ExpectBox(const gltest::Box& b, int x1, int y1, int x2, int y2, const std::string& what) {
        EXPECT_EQ(b.x1, x1) << what;
        EXPECT_EQ(b.y1, y1) << what;
        EXPECT_EQ(b.x2, x2) << what;
        EXPECT_EQ(b.y2, y2) << what;
    }
    // Members are destroyed in reverse order, so the directory outlives the finder that has it as
    // a source.
    TempDir dir;
    ZOKResFinder finder;
    Z3DTexMgr* mgr = nullptr;
    Z3DTexture* tex = nullptr;
    Z3DFont font;
};

TEST_F(Z3DFontDraw, StringPositionsAndScale) {
    // In the expected boxes A starts at x 10 and B at 10 + (8 + 1 + 4 + 1) * scale, so 24 or 38.
    // On baseline 40 the rows run from 40 - 9 = 31 to 42, or from 40 - 18 = 22 to 45 at scale 2.
    // With ALIGN_TOP y is the first row; with ALIGN_BOTTOM it is the row just after the last.
    struct Case {
        const char* what;
        bool matrix;
        float scale;
        FontAlign align;
        int y;  // of the call
        int ax1, bx1, top, bottom;
    } cases[] = {
        {"baseline", false, 1, ALIGN_BASELINE, 40, 10, 24, 31, 42},
        {"scale 2", false, 2, ALIGN_BASELINE, 40, 10, 38, 22, 45},
        {"matrix", true, 1, ALIGN_BASELINE, 40, 10, 24, 31, 42},
        {"matrix, scale 2", true, 2, ALIGN_BASELINE, 40, 10, 38, 22, 45},
        {"top", false, 1, ALIGN_TOP, 20, 10, 24, 20, 31},
        {"bottom", false, 1, ALIGN_BOTTOM, 50, 10, 24, 38, 49},
        {"matrix, top", true, 1, ALIGN_TOP, 20, 10, 24, 20, 31},
        {"matrix, bottom, scale 2", true, 2, (FontAlign)7, 40, 10, 38, 22, 45},
    };
    for (const Case& c : cases) {
        Clear();
        if (c.matrix) {
            // The overload without a position draws at the origin of the modelview matrix, so the
            // translation takes the place of x and y. Elements 12 and 13 of the matrix hold that
            // translation.
            glTranslatef(10, (float)c.y, 0);
            font.DrawString("A B", ALL, c.scale, c.align);
            GLfloat m[16];
            glGetFloatv(GL_MODELVIEW_MATRIX, m);
            EXPECT_EQ(m[12], 10.0f) << c.what;  // the font's translations were popped
            EXPECT_EQ(m[13], (float)c.y) << c.what;
        } else {
            font.DrawString(10, c.y, "A B", ALL, c.scale, c.align);
        }
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << c.what;
        EXPECT_TRUE(glIsEnabled(GL_BLEND)) << c.what;
        const Bytes rgb = Frame();
        const int w = (int)(8 * c.scale);
        // The first search ends one column past A and the second starts right after it. At scale 1
        // that is 0 to 18 and 19 to 127, so stray pixels in the gap would widen one of the boxes.
        ExpectBox(Box(rgb, 0, c.ax1 + w), c.ax1, c.top, c.ax1 + w - 1, c.bottom, std::string(c.what) + ": A");
        ExpectBox(Box(rgb, c.ax1 + w + 1), c.bx1, c.top, c.bx1 + w - 1, c.bottom, std::string(c.what) + ": B");
    }
}

TEST_F(Z3DFontDraw, CodesLengthsAndZeroBytes) {
    // Each glyph moves the pen by 8 + 1 = 9 and its last column is 7 past its pen, so "A\tB" ends
    // at 10 + 9 + 9 + 7 = 35. The literal with \xC8 is split because the B would otherwise be read
    // as another hex digit.
    struct Case {
        const char* text;
        unsigned length;
        int x2;  // right end of what is lit, from x 10
    } cases[] = {
        {"A\tB", ALL, 10 + 9 + 9 + 7},  // the tab lies in the range and draws its glyph
        {"A\xC8"
         "B",
         ALL, 10 + 9 + 7},  // a code outside the range neither draws nor moves
        {"AB", 1, 17},
        {"A\0B", 3, 17},  // the text ends at its zero byte whatever the length says
        {"AAAAAAAAAAAAAAAAAAAA", 2, 10 + 9 + 7},
    };
    for (const Case& c : cases) {
        Clear();
        font.DrawString(10, 40, c.text, c.length, 1, ALIGN_BASELINE);
        const gltest::Box b = Box(Frame());
        EXPECT_EQ(b.x1, 10) << c.text;
        EXPECT_EQ(b.x2, c.x2) << c.text;
        // The same text through the matrix overload must end in the same column.
        Clear();
        glTranslatef(10, 40, 0);
        font.DrawString(c.text, c.length, 1, ALIGN_BASELINE);
        EXPECT_EQ(Box(Frame()).x2, c.x2) << "matrix " << c.text;
    }
}

TEST_F(Z3DFontDraw, ClipString) {
    Clear();
    // Pens 0, 9, 18, 27, 36: the first three start left of 20, the fifth would end past 40.
    font.DrawClipString(0, 40, 20, 40, "AAAAAA", ALL, 1, ALIGN_BASELINE);
    // Only the fourth A, at pen 27, is lit. Skipped glyphs still move the pen, and a glyph that
    // does not fit is left out whole, not cut.
    ExpectBox(Box(Frame()), 27, 31, 34, 42, "clip");
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

    Clear();
    font.DrawClipString(20, 40, 20, 60, "A B A", ALL, 2, ALIGN_TOP);  // pens 20, 48 (ends past 60)
    // B would start at 20 + 14 * 2 = 48 and run past 60, so just A remains: 16 columns and 24
    // rows, down to the last row of the window.
    ExpectBox(Box(Frame()), 20, 40, 35, 63, "clip, scale 2");

    // Starting right of xMax draws nothing and touches no GL state.
    Clear();
    // Drawing leaves blending on, so it is switched off first to show that this call returns
    // before touching it.
    glDisable(GL_BLEND);
    font.DrawClipString(50, 40, 0, 49, "AB", ALL, 1, ALIGN_BASELINE);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Box(Frame()).x1, -1);
}

TEST_F(Z3DFontDraw, NothingToDraw) {
    glDisable(GL_BLEND);
    // Unbinding first makes the later query prove that the zero-length call itself bound the
    // font's texture.
    glBindTexture(GL_TEXTURE_2D, 0);
    Clear();
    font.DrawString(10, 40, "AB", 0, 1, ALIGN_BASELINE);  // enables and binds, draws nothing, disables
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((GLuint)bound, tex->id);
    EXPECT_EQ(Box(Frame()).x1, -1);

    // Unlike a length of 0, an empty or null text or a missing texture must return before any GL
    // state changes. Blending is cleared once and checked after the last of these calls, so one
    // that enabled it would show.
    glDisable(GL_BLEND);
    font.DrawString(10, 40, "", ALL, 1, ALIGN_BASELINE);
    font.DrawString(10, 40, nullptr, ALL, 1, ALIGN_BASELINE);
    font.DrawString(nullptr, ALL, 1, ALIGN_BASELINE);
    font.DrawClipString(0, 40, 0, 100, nullptr, ALL, 1, ALIGN_BASELINE);
    font.SetTexture(nullptr);
    font.DrawString(10, 40, "AB", ALL, 1, ALIGN_BASELINE);
    font.DrawString("AB", ALL, 1, ALIGN_BASELINE);
    font.DrawClipString(0, 40, 0, 100, "AB", ALL, 1, ALIGN_BASELINE);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Box(Frame()).x1, -1);
}

TEST_F(Z3DFontDraw, SingleCharacters) {
    // Texturing is enabled and the sheet bound here by hand, before the single-character calls,
    // and disabled again at the end.
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tex->id);
    Clear();
    font.DrawChar(5, 20, 'A', 2);  // the position is scaled too
    // The position (5, 20) doubles to (10, 40), so the rows start at 40 - 18 = 22.
    ExpectBox(Box(Frame()), 10, 22, 25, 45, "DrawChar(x, y)");
    Clear();
    glTranslatef(60, 30, 0);
    font.DrawChar('B', 2);
    ExpectBox(Box(Frame()), 60, 12, 75, 35, "DrawChar at the origin");
    Clear();
    // The space lies in the range but has no glyph, and C, code 67, is just past the last code;
    // neither may light a pixel.
    font.DrawChar(5, 20, ' ', 1);
    font.DrawChar(5, 20, 'C', 1);
    font.DrawChar('C', 1);
    EXPECT_EQ(Box(Frame()).x1, -1);
    glDisable(GL_TEXTURE_2D);
}

}  // namespace
