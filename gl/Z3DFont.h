// Text drawn with OpenGL as one textured quad per character, from the metrics of a "ZOKF" font file.
#pragma once

#include "ZOKImage.h"
#include "ZOKResource.h"

class ZOKResFile;
struct Z3DTexture;

/** A glyph as drawn: its rectangle in texture coordinates and its size around the baseline. */
struct Z3DGlyph {
    float left;           ///< x / texture width
    float top;            ///< y / texture height
    float right;          ///< (x + width) / texture width
    float bottom;         ///< (y + height) / texture height
    unsigned char width;  ///< pixels
    unsigned char height;
    signed char below;  ///< rows below the baseline
    signed char above;  ///< rows above the baseline, the baseline row included
};

/**
 * A font for OpenGL: metrics and glyph rectangles read from a font file, drawn from a texture holding the file's
 * sheet at its top-left corner padded to powers of two (as the texture manager uploads it). The owner sets the
 * texture; the font never creates or frees it. Positions are in the game's projection, y growing downwards.
 */
class Z3DFont : public ZOKResource {
  public:
    using FontAlign = ::FontAlign;

    char* name = nullptr;  ///< owned; null when no font is defined
    unsigned int firstChar = 0;
    unsigned int lastChar = 0;
    Z3DGlyph* glyphs = nullptr;  ///< lastChar - firstChar + 1 records
    short ascent = 0;
    short descent = 0;
    unsigned char charSpacing = 0;
    unsigned char whiteSize = 0;  ///< advance of a space

    /** An empty font; with a file name, loads that disk file (a failure logs at debug level and leaves it empty). */
    explicit Z3DFont(const char* fileName = nullptr);
    ~Z3DFont() override;
    Z3DFont(const Z3DFont&) = delete;
    Z3DFont& operator=(const Z3DFont&) = delete;

    /** Releases the name and glyphs and clears the metrics; the texture stays set. */
    void Free();

    /** The texture drawing binds; not owned. */
    void SetTexture(Z3DTexture* texture) { tex = texture; }
    Z3DTexture* GetTexture() const { return tex; }

    /** The drawing record of c, or null. */
    const Z3DGlyph* Glyph(unsigned char c) const {
        return (glyphs && c >= firstChar && c <= lastChar) ? &glyphs[c - firstChar] : nullptr;
    }

    unsigned int MemoryUsed() const override;
    /** Reads the metrics of a version 2 "ZOKF" file (format must be 0); the sheet's pixels are not read. */
    bool Load(ZOKResFile& file, int format) override;
    /** Always false: GL fonts are not written. */
    bool Save(ZOKResFile& file, int format) override;

    /** White size for a space, the glyph width in range, else 0. */
    unsigned int CharWidth(unsigned char c) const;
    /** Glyph height; 0 for the space and codes out of range. */
    unsigned int CharHeight(unsigned char c) const;
    /** Width of length characters (0xFFFFFFFF: up to the zero byte) without the last spacing; a tab is a code. */
    unsigned int TextWidth(const char* text, unsigned int length = 0xFFFFFFFFu) const;
    void TextSize(const char* text, unsigned int& width, unsigned int& height, unsigned int length = 0xFFFFFFFFu) const;

    /**
     * One glyph at (x, y) with every coordinate, the position included, multiplied by scale. Enables and binds
     * nothing: texturing and the font's texture are the caller's.
     */
    void DrawChar(int x, int y, unsigned char c, float scale);
    /** One glyph with its left end of the baseline at the modelview origin. */
    void DrawChar(unsigned char c, float scale);
    /** Text from (x, y); enables texturing and blending and binds the texture, then disables texturing. */
    void DrawString(int x, int y, const char* text, unsigned int length, float scale, FontAlign align);
    /** Text from the modelview origin, moving it by each advance within a pushed matrix. */
    void DrawString(const char* text, unsigned int length, float scale, FontAlign align);
    /** As DrawString, drawing only whole glyphs inside xMin .. xMax and stopping at the first past xMax. */
    void DrawClipString(int x, int y, int xMin, int xMax, const char* text, unsigned int length, float scale,
                        FontAlign align);

    /** Logs the name and metrics, and with characters every glyph's texture rectangle. */
    void PrintInfo(bool characters) const;

    /** Texture side for a sheet side: the smallest power of two at or above it, at least 2. */
    static unsigned long long TextureSide(unsigned int side);

  private:
    /** The glyph of c that draws and advances: in range with a width. */
    const Z3DGlyph* Drawn(unsigned char c) const {
        const Z3DGlyph* g = Glyph(c);
        return g && g->width ? g : nullptr;
    }
    float Baseline(int y, float scale, FontAlign align) const;
    /** Glyph quads along the baseline from x, those starting before xMin skipped, stopping at the first past xMax. */
    void DrawRun(int x, int y, float xMin, float xMax, const char* text, unsigned int length, float scale,
                 FontAlign align);

    Z3DTexture* tex = nullptr;
};
