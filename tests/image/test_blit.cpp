// Blits, moves and text drawing: clipping rules, the transparent key at every depth, overlap handling,
// and glyph placement, against small references written from the rules.
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ZOKFont.h"
#include "ZOKImage.h"
#include "ZOKImagePaths_int.h"
#include "testutil.h"


namespace {

typedef long long i64;

/** Runs body once per keyed-blit path the processor has (plain, SSE2, AVX-512), then restores the best. */
template <class Body>
void ForEachBlitPath(Body body) {
    int ran = 0;
    for (int path : {0, 1, 2}) {
        if (ZOK::SetBlitPath(path) != path) continue;
        SCOPED_TRACE("blit path " + std::to_string(path));
        body();
        ran++;
    }
    ZOK::SetBlitPath(-1);
    EXPECT_GE(ran, 1);
}

void Fill(ZOKImage& im, unsigned seed) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < (size_t)im.pitch * im.height; i++)
        im.pixels[i] = (unsigned char)rng();
}

std::vector<unsigned char> Bytes(const ZOKImage& im) {
    return std::vector<unsigned char>(im.pixels, im.pixels + (size_t)im.pitch * im.height);
}

unsigned RawPixel(const ZOKImage& im, i64 x, i64 y) {
    unsigned bpb = im.BytesPerPixel(), v = 0;
    const unsigned char* p = im.pixels + y * im.pitch + x * bpb;
    for (unsigned k = 0; k < bpb; k++)
        v |= (unsigned)p[k] << (8 * k);
    return v;
}

bool IsKey(unsigned bpp, unsigned pixel, unsigned key) {
    switch (bpp) {
        case 8:
            return pixel == (key & 0xFF);
        case 15:
        case 16:
            return pixel == (key & 0xFFFF);
        case 24:
            return pixel == (key & 0xFFFFFF);
        default:
            return pixel == key;
    }
}

// The blit rules pixel by pixel: destination pixel (px, py) inside the clip takes source pixel
// (sx + px - x, sy + py - y) when that lies in the requested rectangle and in the source.
void ReferenceBlit(ZOKImage& dst, const ZOKImage& src, i64 x, i64 y, i64 sx, i64 sy, i64 w, i64 h, bool keyed,
                   unsigned key) {
    if (sx < 0 || sy < 0 || sx >= src.width || sy >= src.height) return;
    unsigned bpb = dst.BytesPerPixel();
    for (i64 py = dst.clipy1; py <= dst.clipy2; py++) {
        for (i64 px = dst.clipx1; px <= dst.clipx2; px++) {
            i64 ox = px - x, oy = py - y;
            if (ox < 0 || oy < 0 || ox >= w || oy >= h) continue;
            i64 qx = sx + ox, qy = sy + oy;
            if (qx >= src.width || qy >= src.height) continue;
            if (keyed && IsKey(src.bpp, RawPixel(src, qx, qy), key)) continue;
            memcpy(dst.pixels + py * dst.pitch + px * bpb, src.pixels + qy * src.pitch + qx * bpb, bpb);
        }
    }
}

/** A font whose sheet holds, for each glyph, a block of a given value; glyph i is w[i] wide and h[i] high. */
struct TestFont {
    ZOKImage sheet;
    ZOKFont font;
    TestFont(unsigned char fontBpp) : sheet(64, 16, 8), font("test", 'a', 'h', nullptr, fontBpp) {
        font.SetImage(&sheet, fontBpp);
    }
    void Glyph(char c, unsigned x, unsigned y, unsigned w, unsigned h, int offset, unsigned char value) {
        for (unsigned r = 0; r < h; r++)
            for (unsigned k = 0; k < w; k++)
                if (x + k < font.sheetWidth && y + r < font.sheetHeight)
                    font.pixels[(y + r) * font.sheetWidth + x + k] = value;
        ZOKChar g = {(unsigned short)x, (unsigned short)y, (unsigned char)w, (unsigned char)h, (short)offset};
        font.SetChar((unsigned char)c, &g);
    }
};

std::vector<std::pair<int, int>> LitPoints(const ZOKImage& im) {
    std::vector<std::pair<int, int>> p;
    for (unsigned y = 0; y < im.height; y++)
        for (unsigned x = 0; x < im.width; x++)
            if (im.GetPixel((int)x, (int)y)) p.push_back({(int)x, (int)y});
    return p;
}

}  // namespace

TEST(Blit, CopyClipping) {
    ZOKImage src(10, 10, 8), dst(20, 12, 8);
    Fill(src, 1);
    dst.CopyImage(-3, 0, &src, 0, 0, 10, 10);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 7; x++)
            ASSERT_EQ(dst.GetPixel(x, y), src.GetPixel(x + 3, y));
    EXPECT_EQ(dst.GetPixel(7, 0), 0u);

    ZOKImage none(20, 12, 8);
    none.CopyImage(-20, 0, &src, 0, 0, 10, 10);
    none.CopyImage(0, 0, &src, 10, 0, 5, 5);
    none.CopyImage(0, 0, &src, -1, 0, 5, 5);
    none.CopyImage(0, 0, nullptr, 0, 0, 5, 5);
    none.CopyImage(INT_MIN, INT_MIN, &src, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_EQ(Bytes(none), std::vector<unsigned char>(20 * 12, 0));

    ZOKImage rgb(10, 10, 24), idx(10, 10, 8);
    Fill(rgb, 2);
    idx.CopyImage(0, 0, &rgb, 0, 0, 10, 10);
    EXPECT_EQ(Bytes(idx), std::vector<unsigned char>(100, 0));
}

TEST(Blit, CopyAndKeyedCopyMatchTheRulesAtEveryDepth) {
    ForEachBlitPath([] {
        std::mt19937 rng(7);
        for (unsigned bpp : {8u, 15u, 16u, 24u, 32u}) {
            for (int round = 0; round < 150; round++) {
                unsigned sw = 1 + rng() % 70, sh = 1 + rng() % 20;
                ZOKImage src(sw, sh, bpp), a(64, 24, bpp), b(64, 24, bpp);
                Fill(src, rng());
                // Few distinct pixel values, so that the key really matches runs of pixels.
                unsigned bpb = src.BytesPerPixel();
                unsigned key = rng();
                for (size_t i = 0; i < (size_t)sw * sh; i++)
                    if (rng() % 2) memcpy(src.pixels + i * bpb, &key, bpb);
                if (bpp == 32 && round % 3 == 0) key ^= 0x01000000;  // the whole word counts at 32 bits
                Fill(a, round);
                memcpy(b.pixels, a.pixels, (size_t)a.pitch * a.height);
                if (round % 4 == 1) {
                    int x1 = rng() % 64, y1 = rng() % 24, x2 = rng() % 64, y2 = rng() % 24;
                    a.SetClipping(x1, y1, x2, y2);
                    b.SetClipping(x1, y1, x2, y2);
                }
                int x = (int)(rng() % 100) - 30, y = (int)(rng() % 40) - 10;
                int sx = (int)(rng() % (sw + 4)) - 2, sy = (int)(rng() % (sh + 4)) - 2;
                unsigned w = rng() % 90, h = rng() % 30;
                bool keyed = round % 2;
                if (keyed) {
                    a.TCopyImage(x, y, key, &src, sx, sy, w, h);
                } else {
                    a.CopyImage(x, y, &src, sx, sy, w, h);
                }
                ReferenceBlit(b, src, x, y, sx, sy, w, h, keyed, key);
                ASSERT_EQ(Bytes(a), Bytes(b)) << bpp << " bpp round " << round << (keyed ? " keyed" : "");
            }
        }
    });
}

TEST(Blit, TheSourcesClipDoesNotMatter) {
    // Only the destination's clip cuts a blit; the source is read within its bounds.
    for (bool keyed : {false, true}) {
        ZOKImage src(6, 4, 8), dst(6, 4, 8);
        Fill(src, 4);
        src.SetClipping(2, 1, 3, 2);
        src.clipx1 = 5, src.clipx2 = 1;  // even a clip that holds nothing
        if (keyed) {
            dst.TCopyImage(0, 0, 0x1FF, &src, 0, 0, 6, 4);  // key 0xFF: only the low byte counts
        } else {
            dst.CopyImage(0, 0, &src, 0, 0, 6, 4);
        }
        for (int y = 0; y < 4; y++) {
            for (int x = 0; x < 6; x++) {
                unsigned want = keyed && src.GetPixel(x, y) == 0xFF ? 0 : src.GetPixel(x, y);
                ASSERT_EQ(dst.GetPixel(x, y), want) << x << "," << y;
            }
        }
    }
}

TEST(Blit, KeyUsesTheDepthsOwnBits) {
    ZOKImage src8(4, 1, 8), dst8(4, 1, 8);
    const unsigned char s8[] = {0, 5, 0, 7};
    memcpy(src8.pixels, s8, 4);
    memset(dst8.pixels, 9, 4);
    dst8.TCopyImage(0, 0, 0x100, &src8, 0, 0, 4, 1);  // only the low byte: index 0 is transparent
    const unsigned char e8[] = {9, 5, 9, 7};
    EXPECT_EQ(Bytes(dst8), std::vector<unsigned char>(e8, e8 + 4));

    // 24 bits: the pixel is b0 | b1 << 8 | b2 << 16, as FastPut stores it; the key's top byte does not count.
    ZOKImage src24(2, 1, 24), dst24(2, 1, 24);
    src24.FastPut(0, 0x112233);
    src24.FastPut(3, 0x332211);
    dst24.TCopyImage(0, 0, 0xFF112233u, &src24, 0, 0, 2, 1);
    const unsigned char e24[] = {0, 0, 0, 0x11, 0x22, 0x33};
    EXPECT_EQ(Bytes(dst24), std::vector<unsigned char>(e24, e24 + 6));
}

TEST(Blit, MoveInside) {
    const unsigned w = 7, h = 9;
    for (unsigned bpp : {8u, 24u}) {
        ZOKImage im(w, h, bpp), orig(w, h, bpp);
        Fill(im, 3);
        memcpy(orig.pixels, im.pixels, (size_t)im.pitch * h);
        im.MoveInside(0, 0, w, h - 1, 0, 1);  // down one row
        EXPECT_EQ(memcmp(im.pixels, orig.pixels, im.pitch), 0);
        EXPECT_EQ(memcmp(im.pixels + im.pitch, orig.pixels, (size_t)im.pitch * (h - 1)), 0);

        memcpy(im.pixels, orig.pixels, (size_t)im.pitch * h);
        im.MoveInside(0, 1, w, h - 1, 0, 0);  // up one row
        EXPECT_EQ(memcmp(im.pixels, orig.pixels + im.pitch, (size_t)im.pitch * (h - 1)), 0);
        EXPECT_EQ(memcmp(im.pixels + (h - 1) * im.pitch, orig.pixels + (h - 1) * im.pitch, im.pitch), 0);
    }
    // Any overlapping move equals a copy from an untouched duplicate; CopyImage onto itself moves too.
    std::mt19937 rng(11);
    for (int round = 0; round < 200; round++) {
        ZOKImage im(30, 20, 16), ref(30, 20, 16), copy(30, 20, 16);
        Fill(im, round);
        memcpy(ref.pixels, im.pixels, (size_t)im.pitch * 20);
        memcpy(copy.pixels, im.pixels, (size_t)im.pitch * 20);
        int sx = rng() % 34 - 2, sy = rng() % 24 - 2, dx = rng() % 40 - 5, dy = rng() % 30 - 5;
        unsigned mw = rng() % 35, mh = rng() % 25;
        if (round % 2) {
            im.MoveInside(sx, sy, mw, mh, dx, dy);
        } else {
            im.CopyImage(dx, dy, &im, sx, sy, mw, mh);
        }
        ReferenceBlit(ref, copy, dx, dy, sx, sy, mw, mh, false, 0);
        ASSERT_EQ(Bytes(im), Bytes(ref)) << round;
    }
    // A keyed blit of an image onto itself reads the source before it is overwritten.
    ZOKImage self(16, 4, 32), selfRef(16, 4, 32), selfCopy(16, 4, 32);
    Fill(self, 5);
    memcpy(selfRef.pixels, self.pixels, self.pitch * 4);
    memcpy(selfCopy.pixels, self.pixels, self.pitch * 4);
    self.TCopyImage(1, 1, 0, &self, 0, 0, 16, 4);
    ReferenceBlit(selfRef, selfCopy, 1, 1, 0, 0, 16, 4, true, 0);
    EXPECT_EQ(Bytes(self), Bytes(selfRef));
}

TEST(Text, AlignmentAndPen) {
    TestFont f(8);
    f.font.ascent = 10;
    f.font.descent = 3;
    f.font.charSpacing = 1;
    f.font.whiteSize = 4;
    f.Glyph('a', 0, 0, 3, 10, 0, 1);
    f.Glyph('b', 4, 0, 2, 5, 2, 1);

    // ALIGN_TOP at y = 0 and ALIGN_BASELINE at y = 9 put a 10-row glyph with offset 0 on rows 0..9.
    for (int mode = 0; mode < 3; mode++) {
        ZOKImage im(20, 20, 8);
        if (mode == 0) im.DrawText(0, 0, "a", 1, &f.font, ALIGN_TOP, -1);
        if (mode == 1) im.DrawText(0, 9, "a", 1, &f.font, ALIGN_BASELINE, -1);
        if (mode == 2) im.DrawText(0, 12, "a", 1, &f.font, ALIGN_BOTTOM, -1);  // baseline 12 - 3
        std::vector<std::pair<int, int>> expect;
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 3; x++)
                expect.push_back({x, y});
        EXPECT_EQ(LitPoints(im), expect) << mode;
    }

    // "a b": a at 0..2, then 3 + 1 spacing, then the space 4 + 1: b starts at column 9; its offset 2 puts
    // its rows at baseline - 5 + 2 + 1 .. baseline + 2.
    ZOKImage im(20, 20, 8);
    im.DrawText(0, 9, "a b", 1, &f.font, ALIGN_BASELINE, -1);
    EXPECT_EQ(im.GetPixel(9, 7), 1u);
    EXPECT_EQ(im.GetPixel(10, 11), 1u);
    EXPECT_EQ(im.GetPixel(8, 7), 0u);
    EXPECT_EQ(im.GetPixel(9, 6), 0u);
    EXPECT_EQ(im.GetPixel(9, 12), 0u);

    // A code outside the range advances by the spacing only; a tab by 8 white sizes plus spacing.
    ZOKImage out(40, 20, 8), tab(60, 20, 8);
    out.DrawText(0, 9, "zb", 1, &f.font, ALIGN_BASELINE, -1);
    EXPECT_EQ(out.GetPixel(1, 7), 1u);
    EXPECT_EQ(out.GetPixel(0, 7), 0u);
    tab.DrawText(0, 9, "\tb", 1, &f.font, ALIGN_BASELINE, -1);
    EXPECT_EQ(tab.GetPixel(33, 7), 1u);
    EXPECT_EQ(tab.GetPixel(32, 7), 0u);

    // Starting left of the image the hidden glyphs still move the pen.
    ZOKImage left(20, 20, 8), whole(40, 20, 8);
    left.DrawText(-4, 9, "abab", 1, &f.font, ALIGN_BASELINE, -1);
    whole.DrawText(0, 9, "abab", 1, &f.font, ALIGN_BASELINE, -1);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 16; x++)
            ASSERT_EQ(left.GetPixel(x, y), whole.GetPixel(x + 4, y)) << x << "," << y;
}

TEST(Text, LengthAndTerminator) {
    TestFont f(8);
    f.font.ascent = 4;
    f.font.charSpacing = 1;
    f.Glyph('a', 0, 0, 2, 4, 0, 1);
    struct Case {
        int length;
        int glyphs;
    } cases[] = {{-1, 3}, {-7, 3}, {INT_MIN, 3}, {0, 0}, {2, 2}, {100, 3}};
    for (const Case& c : cases) {
        ZOKImage im(30, 6, 8);
        im.DrawText(0, 0, "aaa", 1, &f.font, ALIGN_TOP, c.length);
        size_t lit = LitPoints(im).size();
        EXPECT_EQ(lit, (size_t)c.glyphs * 8) << c.length;
    }
}

TEST(Text, CellsOutsideTheSheetReadAsZero) {
    TestFont f(8);
    f.font.ascent = 4;
    memset(f.font.pixels, 1, (size_t)f.font.sheetWidth * f.font.sheetHeight);
    ZOKChar g = {62, 14, 5, 4, 0};  // two columns and two rows lie inside the sheet
    f.font.SetChar('a', &g);
    ZOKChar far = {60000, 60000, 8, 8, 0};
    f.font.SetChar('b', &far);
    ZOKImage im(20, 10, 8);
    im.DrawText(0, 0, "ab", 1, &f.font, ALIGN_TOP, -1);
    std::vector<std::pair<int, int>> expect = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    EXPECT_EQ(LitPoints(im), expect);

    ZOKFont bare(nullptr);
    bare.firstChar = 'a';
    bare.lastChar = 'a';
    bare.chars = new ZOKChar[1]{{0, 0, 4, 4, 0}};
    bare.ascent = 4;
    ZOKImage none(10, 10, 8);
    none.DrawText(0, 0, "a", 1, &bare, ALIGN_TOP, -1);  // no sheet at all
    EXPECT_TRUE(LitPoints(none).empty());
}

TEST(Text, ColoursOfTwoBitAndOtherFonts) {
    TestFont two(2);
    two.font.ascent = 1;
    for (unsigned char v = 0; v < 6; v++)
        two.font.pixels[v] = v;  // 4 and 5 are out of a 2-bit range
    ZOKChar g = {0, 0, 6, 1, 0};
    two.font.SetChar('a', &g);
    FontParams p = {&two.font, ALIGN_TOP, {0x10, 0x11, 0x12, 0x13}};
    ZOKImage im(8, 2, 16);
    im.DrawTextEx(0, 0, "a", p, -1);
    const unsigned expect[] = {0, 0x11, 0x12, 0x13, 0x13, 0x13};
    for (int x = 0; x < 6; x++)
        EXPECT_EQ(im.GetPixel(x, 0), expect[x]) << x;

    // DrawText paints every non-zero value in its one colour.
    ZOKImage solid(8, 2, 8);
    solid.DrawText(0, 0, "a", 0x77, &two.font, ALIGN_TOP, -1);
    for (int x = 1; x < 6; x++)
        EXPECT_EQ(solid.GetPixel(x, 0), 0x77u);

    // A 1-bit font through DrawTextEx uses colour[3], never colour[1].
    TestFont one(1);
    one.font.ascent = 1;
    one.font.pixels[0] = 1;
    ZOKChar g1 = {0, 0, 1, 1, 0};
    one.font.SetChar('a', &g1);
    FontParams q = {&one.font, ALIGN_TOP, {0, 0x21, 0x22, 0x23}};
    ZOKImage im1(4, 2, 32);
    im1.DrawTextEx(0, 0, "a", q, -1);
    EXPECT_EQ(im1.GetPixel(0, 0), 0x23u);

    // 24-bit targets get the colour's bytes in FastPut order.
    ZOKImage rgb(4, 2, 24);
    rgb.DrawText(0, 0, "a", 0x00ABCDEF, &one.font, ALIGN_TOP, -1);
    EXPECT_EQ(rgb.pixels[0], 0xEF);
    EXPECT_EQ(rgb.pixels[2], 0xAB);
}

TEST(Text, NothingWithoutFontTextOrPixels) {
    TestFont f(8);
    f.font.ascent = 4;
    f.Glyph('a', 0, 0, 2, 4, 0, 1);
    ZOKImage im(10, 10, 8), empty(0, 0, 8), odd(10, 10, 12);
    im.DrawText(0, 0, nullptr, 1, &f.font, ALIGN_TOP, -1);
    im.DrawText(0, 0, "a", 1, nullptr, ALIGN_TOP, -1);
    im.DrawText(10, 0, "a", 1, &f.font, ALIGN_TOP, -1);   // starts right of the clip
    im.DrawText(0, 40, "a", 1, &f.font, ALIGN_TOP, -1);   // below it
    im.DrawText(0, -20, "a", 1, &f.font, ALIGN_TOP, -1);  // above it
    FontParams p = {nullptr, ALIGN_TOP, {1, 1, 1, 1}};
    im.DrawTextEx(0, 0, "a", p, -1);
    EXPECT_TRUE(LitPoints(im).empty());
    empty.DrawText(0, 0, "a", 1, &f.font, ALIGN_TOP, -1);
    odd.DrawText(0, 0, "a", 1, &f.font, ALIGN_TOP, -1);
    odd.CopyImage(0, 0, &im, 0, 0, 5, 5);
    odd.TCopyImage(0, 0, 0, &odd, 0, 0, 5, 5);
    odd.MoveInside(0, 0, 5, 5, 1, 1);
    EXPECT_EQ(empty.pixels, nullptr);
}
