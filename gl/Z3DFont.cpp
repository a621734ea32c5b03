// The metrics of a "ZOKF" font file, version 2, all numbers little-endian:
//   0 "ZOKF"  4 version  5 description offset u32  9 glyph table offset u32  13 sheet offset u32
//   description: L u8 (name length with its zero byte), name[L], first char u32, last char u32,
//                white size u8, spacing u8, ascent s16, descent s16
//   glyph table: (last - first + 1) records: x u16, y u16, width u8, height u8, offset s16
//   sheet:       width u32, height u32 (the pixels that follow belong to the texture, not to this reader)
#include "Z3DFont.h"

#include <GL/gl.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "Z3DTexMgr.h"
#include "ZOKFile.h"
#include "ZOKLog.h"
#include "ZOKResFile.h"

namespace {

// Loads a bitmap font's metrics and draws text with them as textured quads in immediate-mode
// OpenGL. Load turns the pixel boxes of the file into texture coordinates and baseline offsets,
// and the measuring and drawing methods work from those records. Sizes stay in pixels and are
// scaled only while drawing. Load does not set tex, and the string methods draw nothing without
// it, while measuring needs only the loaded metrics.
const unsigned char SIGNATURE[4] = {'Z', 'O', 'K', 'F'};
const unsigned VERSION = 2;
const unsigned GLYPH_BYTES = 8;
const unsigned ALL = 0xFFFFFFFFu;

// Memory use counts 20 bytes per record.
static_assert(sizeof(Z3DGlyph) == 20, "glyph record size");

// Seek takes a signed offset, so a file offset above INT_MAX is refused before the cast could turn
// it negative.
bool SeekTo(ZOKResFile& file, unsigned offset) {
    if (offset > (unsigned)INT_MAX) return false;
    return file.Seek((int)offset, 0) && file.GetState() == ZOKResFile::STATE_OK;
}

// With ALL the text ends at its zero byte; otherwise at the zero byte or after length characters,
// whichever comes first. The length test runs first, so text[length] is never read.
inline bool More(const char* text, unsigned length, unsigned i) {
    return (length == ALL || i < length) && text[i];
}

// y is the baseline and grows downwards. A glyph with above 7 and below 3, drawn at y 100 and
// scale 1, spans 93 to 103.
void Quad(float x, float y, const Z3DGlyph& g, float s) {
    const float top = y - g.above * s, bottom = y + g.below * s, right = x + g.width * s;
    glBegin(GL_QUADS);
    glTexCoord2f(g.left, g.top);
    glVertex2f(x, top);
    glTexCoord2f(g.left, g.bottom);
    glVertex2f(x, bottom);
    glTexCoord2f(g.right, g.bottom);
    glVertex2f(right, bottom);
    glTexCoord2f(g.right, g.top);
    glVertex2f(right, top);
    glEnd();
}

}  // namespace

Z3DFont::Z3DFont(const char* fileName) {
    if (!fileName) return;
    ZOKFile file(fileName, ZOKResFile::READ);
    if (!Load(file, 0)) {
        ZOK::DBG("Bad font file %s\n", fileName);
        Free();
    }
}

Z3DFont::~Z3DFont() {
    Free();
}

// Pointers are nulled after deletion, so calling this again, as the destructor does after a failed
// constructor load, is harmless. The texture is left alone.
void Z3DFont::Free() {
    delete[] name;
    name = nullptr;
    delete[] glyphs;
    glyphs = nullptr;
    firstChar = lastChar = 0;
    ascent = descent = 0;
    charSpacing = whiteSize = 0;
}

// Smallest power of two that is at least side, and at least 2: 100 gives 128, and 0 gives 2, so
// Load never divides by zero. The 64-bit result lets sides above 2^31 reach 2^32 instead of
// wrapping to 0 and looping forever.
unsigned long long Z3DFont::TextureSide(unsigned int side) {
    unsigned long long p = 2;
    while (p < side)
        p <<= 1;
    return p;
}

unsigned int Z3DFont::MemoryUsed() const {
    unsigned long long total = sizeof(*this);
    if (name) total += strlen(name);
    if (lastChar >= firstChar) total += (unsigned long long)sizeof(Z3DGlyph) * (lastChar - firstChar + 1);
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned int)total;
}

// A failure in the signature, version or offsets leaves the previous font in place; any later
// failure leaves the font empty, because Free runs in between.
bool Z3DFont::Load(ZOKResFile& file, int format) {
    if (format != 0 || file.GetState() != ZOKResFile::STATE_OK) return false;
    unsigned char sig[4];
    if (file.Read(sig, 4) != 4 || memcmp(sig, SIGNATURE, 4) != 0) return false;
    const unsigned version = file.Read8();
    if (file.GetState() != ZOKResFile::STATE_OK) return false;
    // Another version is only logged, and reading goes on with the version 2 layout.
    if (version != VERSION) ZOK::LOG("3DFont: unknown format version %d\n", (int)version);
    const unsigned descOffset = file.Read32();
    const unsigned tableOffset = file.Read32();
    const unsigned sheetOffset = file.Read32();
    if (file.GetState() != ZOKResFile::STATE_OK) return false;
    Free();

    // Everything is read into locals and kept only when the whole file made sense.
    if (!SeekTo(file, descOffset)) return false;
    // The length is one byte, at most 255, so the name and the added zero byte fit in the 256
    // bytes of text.
    const unsigned len = file.Read8();
    if (file.GetState() != ZOKResFile::STATE_OK || len == 0) return false;
    char text[256];
    if (file.Read(text, len) != len) return false;
    text[len] = 0;  // the stored name may lack its zero byte
    const unsigned first = file.Read32();
    const unsigned last = file.Read32();
    const unsigned char white = file.Read8();
    const unsigned char spacing = file.Read8();
    const short asc = (short)file.Read16();
    const short desc = (short)file.Read16();
    // The limit of 255 keeps n at 256 or less, which is what raw can hold. Characters 32 to 126
    // give n = 95 and 760 bytes.
    if (file.GetState() != ZOKResFile::STATE_OK || first > last || last > 255) return false;

    const unsigned n = last - first + 1;
    unsigned char raw[256 * GLYPH_BYTES];
    if (!SeekTo(file, tableOffset) || file.Read(raw, n * GLYPH_BYTES) != n * GLYPH_BYTES) return false;

    if (!SeekTo(file, sheetOffset)) return false;
    const unsigned sheetW = file.Read32();
    const unsigned sheetH = file.Read32();
    if (file.GetState() != ZOKResFile::STATE_OK) return false;
    // Coordinates are divided by the power-of-two texture side, not the sheet side. On a sheet 100
    // wide the divisor is 128, so a glyph at x 64 with width 16 runs from 0.5 to 0.625.
    const float texW = (float)TextureSide(sheetW), texH = (float)TextureSide(sheetH);

    Z3DGlyph* table = new (std::nothrow) Z3DGlyph[n];
    char* copy = new (std::nothrow) char[strlen(text) + 1];
    // Either allocation may have failed alone; delete[] on a null pointer does nothing, so both
    // are released the same way.
    if (!table || !copy) {
        delete[] table;
        delete[] copy;
        return false;
    }
    for (unsigned i = 0; i < n; i++) {
        const unsigned char* b = raw + GLYPH_BYTES * i;
        const unsigned x = b[0] | (unsigned)b[1] << 8, y = b[2] | (unsigned)b[3] << 8;
        const unsigned w = b[4], h = b[5];
        // The offset is signed and counts the rows below the baseline: height 10 with offset 3
        // gives below 3 and above 7.
        const int offset = (short)(unsigned short)(b[6] | b[7] << 8);
        Z3DGlyph& g = table[i];
        g.left = (float)x / texW;
        g.top = (float)y / texH;
        g.right = (float)(x + w) / texW;
        g.bottom = (float)(y + h) / texH;
        g.width = (unsigned char)w;
        g.height = (unsigned char)h;
        g.below = (signed char)(unsigned char)offset;
        g.above = (signed char)(unsigned char)((int)h - offset);
    }
    strcpy(copy, text);
    name = copy;
    glyphs = table;
    firstChar = first;
    lastChar = last;
    whiteSize = white;
    charSpacing = spacing;
    ascent = asc;
    descent = desc;
    return true;
}

bool Z3DFont::Save(ZOKResFile&, int) {
    return false;
}

// A space takes its width from whiteSize, even if the table has a record for it; a character
// without a glyph counts as 0.
unsigned int Z3DFont::CharWidth(unsigned char c) const {
    if (c == ' ') return whiteSize;
    const Z3DGlyph* g = Glyph(c);
    return g ? g->width : 0;
}

unsigned int Z3DFont::CharHeight(unsigned char c) const {
    if (c == ' ') return 0;
    const Z3DGlyph* g = Glyph(c);
    return g ? g->height : 0;
}

unsigned int Z3DFont::TextWidth(const char* text, unsigned int length) const {
    unsigned int w = 0, h = 0;
    TextSize(text, w, h, length);
    return w;
}

// Width is the unscaled advance of the run; height is the largest extent above the baseline plus
// the largest below it, so glyphs reaching 7/0 and 5/3 give 10. Without a loaded font both are 0.
void Z3DFont::TextSize(const char* text, unsigned int& width, unsigned int& height, unsigned int length) const {
    width = height = 0;
    if (!name || !text || length == 0) return;
    unsigned long long sum = 0;
    int above = 0, below = 0;
    for (unsigned i = 0; More(text, length, i); i++) {
        const unsigned char c = (unsigned char)text[i];
        sum += CharWidth(c) + charSpacing;
        if (c == ' ') continue;
        const Z3DGlyph* g = Glyph(c);
        if (!g) continue;
        if (g->height - g->below > above) above = g->height - g->below;
        if (g->below > below) below = g->below;
    }
    // Each character added its spacing, but none belongs after the last: widths 5 and 6 with
    // spacing 1 sum to 13 and give 12.
    if (sum) sum -= charSpacing;
    width = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned int)sum;
    height = (unsigned)above + (unsigned)below;
}

// Turns the caller's y into the baseline Quad expects. With ALIGN_TOP, y 10, ascent 12 and scale 2
// give 34; other alignments than top and bottom take y as the baseline itself.
float Z3DFont::Baseline(int y, float scale, FontAlign align) const {
    if (align == ALIGN_TOP) return (float)y + ascent * scale;
    if (align == ALIGN_BOTTOM) return (float)y - descent * scale;
    return (float)y;
}

// Sets no texture state, unlike the string methods, so the caller must have the font texture
// enabled and bound.
void Z3DFont::DrawChar(int x, int y, unsigned char c, float scale) {
    if (c == ' ') return;
    const Z3DGlyph* g = Glyph(c);
    if (!g) return;
    // Unlike the string forms, the position is scaled too.
    Quad(scale * (float)x, scale * (float)y, *g, scale);
}

void Z3DFont::DrawChar(unsigned char c, float scale) {
    if (c == ' ') return;
    const Z3DGlyph* g = Glyph(c);
    if (!g) return;
    Quad(0.0f, 0.0f, *g, scale);
}

// Infinite limits make both clip tests in DrawRun pass for every glyph.
void Z3DFont::DrawString(int x, int y, const char* text, unsigned int length, float scale, FontAlign align) {
    DrawRun(x, y, -HUGE_VALF, HUGE_VALF, text, length, scale, align);
}

// Draws at the current modelview origin and moves the matrix along instead of a pen, so text
// follows the caller's transform. The matrix is restored at the end, but the matrix mode stays
// GL_MODELVIEW and blending stays enabled.
void Z3DFont::DrawString(const char* text, unsigned int length, float scale, FontAlign align) {
    if (!text || !*text || !tex) return;
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, tex->id);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    if (align == ALIGN_TOP)
        glTranslatef(0.0f, ascent * scale, 0.0f);
    else if (align == ALIGN_BOTTOM)
        glTranslatef(0.0f, -descent * scale, 0.0f);
    for (unsigned i = 0; More(text, length, i); i++) {
        const unsigned char c = (unsigned char)text[i];
        if (c == ' ') {
            glTranslatef((whiteSize + charSpacing) * scale, 0.0f, 0.0f);
            continue;
        }
        const Z3DGlyph* g = Drawn(c);
        if (!g) continue;
        Quad(0.0f, 0.0f, *g, scale);
        glTranslatef((g->width + charSpacing) * scale, 0.0f, 0.0f);
    }
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
}

void Z3DFont::DrawClipString(int x, int y, int xMin, int xMax, const char* text, unsigned int length, float scale,
                             FontAlign align) {
    if (x > xMax) return;
    DrawRun(x, y, (float)xMin, (float)xMax, text, length, scale, align);
}

// Clips by whole glyphs, never cutting one. A glyph starting left of xMin is not drawn but still
// advances the pen, keeping the rest in place. The first one ending beyond xMax stops the run: pen
// 95 plus width 8 passes a limit of 100. Blending stays enabled afterwards.
void Z3DFont::DrawRun(int x, int y, float xMin, float xMax, const char* text, unsigned int length, float scale,
                      FontAlign align) {
    if (!text || !*text || !tex) return;
    const float baseline = Baseline(y, scale, align);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, tex->id);
    float pen = (float)x;
    for (unsigned i = 0; More(text, length, i); i++) {
        const unsigned char c = (unsigned char)text[i];
        if (c == ' ') {
            pen += (whiteSize + charSpacing) * scale;
            continue;
        }
        const Z3DGlyph* g = Drawn(c);
        if (!g) continue;
        if (pen + g->width * scale > xMax) break;
        if (pen >= xMin) Quad(pen, baseline, *g, scale);
        pen += (g->width + charSpacing) * scale;
    }
    glDisable(GL_TEXTURE_2D);
}

void Z3DFont::PrintInfo(bool characters) const {
    if (!name) {
        ZOK::LOG("Font not defined\n");
        return;
    }
    ZOK::LOG("Font name       : %s\n", name);
    ZOK::LOG("First char      : %d", (int)firstChar);
    // Only codes 32 to 127 are echoed as characters, which keeps control bytes out of the log.
    if (firstChar >= 32 && firstChar <= 127)
        ZOK::LOG(" [%c]\n", (char)firstChar);
    else
        ZOK::LOG("\n");
    ZOK::LOG("Last char       : %d", (int)lastChar);
    if (lastChar >= 32 && lastChar <= 127)
        ZOK::LOG(" [%c]\n", (char)lastChar);
    else
        ZOK::LOG("\n");
    ZOK::LOG("  Total         : %d\n", (int)(lastChar - firstChar + 1));
    ZOK::LOG("Char spacing    : %d\n", (int)charSpacing);
    ZOK::LOG("White char size : %d\n", (int)whiteSize);
    ZOK::LOG("Ascent          : %d\n", (int)ascent);
    ZOK::LOG("Descent         : %d\n", (int)descent);
    if (!characters || !glyphs) return;
    ZOK::LOG("------------------- Characters :\n");
    for (unsigned c = firstChar; c <= lastChar; c++) {
        const Z3DGlyph& g = glyphs[c - firstChar];
        ZOK::LOG("Char %d [", (int)c);
        if (c >= 32 && c <= 127)
            ZOK::LOG("%c", (char)c);
        else
            ZOK::LOG(" ");
        ZOK::LOG("] : ");
        ZOK::LOG("%3d %3d %3d %3d %3d\n", (int)g.left, (int)g.top, (int)g.right, (int)g.bottom, (int)g.below);
    }
}
