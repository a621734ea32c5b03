// In-memory raster images: pixel layouts, clipping, drawing, blits and text.
#pragma once

#include "ZOKResource.h"

class ZOKResFile;
class ZOKPal;
class ZOKFont;

/** Image format codes taken by ZOKImage::Load and ZOKImage::Save. */
enum ImageFormat {
    IMG_AUTO = 0,     ///< Load: detect from the data; Save: PCX up to 8 bits, run-length TGA above
    IMG_BMP = 1,      ///< Windows bitmap
    IMG_PCX = 2,      ///< ZSoft PCX
    IMG_GIF = 3,      ///< GIF (load only)
    IMG_TGA = 4,      ///< Truevision TGA, uncompressed when saving
    IMG_TGA_RLE = 5,  ///< Truevision TGA, run-length (save only)
    IMG_FONT = 6,     ///< the glyph sheet of a "ZOKF" font file (load only)
    IMG_PNG = 7,      ///< PNG
    IMG_JPEG = 8      ///< JPEG (load only)
};

/** Where the y argument of text drawing lies relative to the text. */
enum FontAlign : int {
    ALIGN_TOP = 0,      ///< y is the top row of the tallest glyphs
    ALIGN_BOTTOM = 1,   ///< y is the lowest row a glyph can reach
    ALIGN_BASELINE = 2  ///< y is the baseline row (any other value acts the same)
};

/** Font, alignment and colours of DrawTextEx; colour[1..3] paint the values of a 2-bit font, colour[3] others. */
struct FontParams {
    ZOKFont* font;
    FontAlign align;
    unsigned int colour[4];
};

/**
 * A width x height raster of 8-bit palette indices, 15/16-bit words, 24-bit byte triplets or 32-bit words,
 * with an owned palette for 8-bit images and an inclusive clipping rectangle honoured by every drawing call.
 * Rows are pitch = ((bpp + 7) / 8) * width bytes apart, with no gap; the fields are open to the codecs,
 * fonts, the screen and the texture manager.
 */
class ZOKImage : public ZOKResource {
  public:
    /** Effect of a drawing primitive on each pixel: store the colour, or XOR (any non-zero value). */
    // A fixed underlying type keeps any int a valid mode: every non-zero value draws by XOR.
    enum DrawMode : int { DRAW_NORMAL = 0, DRAW_XOR = 1 };

    unsigned int width;   ///< pixels per row; 0 when empty
    unsigned int height;  ///< rows; 0 when empty
    short clipx1;         ///< clipping rectangle, all edges inclusive
    short clipx2;
    short clipy1;
    short clipy2;
    unsigned char* pixels;  ///< pitch * height bytes, top row first; null exactly when empty
    ZOKPal* palette;        ///< colours of an 8-bit image, owned; may be null
    unsigned int pitch;     ///< bytes per row
    unsigned short bpp;     ///< bits per pixel: 8, 15, 16, 24 or 32

    /** An empty image of depth 0. */
    ZOKImage();
    /**
     * An image of the given size and depth with zeroed pixels. A zero dimension, a size whose bytes do not fit
     * 32 bits or a failed allocation gives an empty image. The depth is stored as given.
     */
    ZOKImage(unsigned int width, unsigned int height, unsigned int bpp);
    /** A deep copy of source (pixels and palette); an empty image of depth 0 when source is null. */
    explicit ZOKImage(const ZOKImage* source);
    ~ZOKImage() override;

    ZOKImage(const ZOKImage&) = delete;
    ZOKImage& operator=(const ZOKImage&) = delete;

    /** Bytes per pixel of the current depth: (bpp + 7) / 8. */
    unsigned int BytesPerPixel() const { return (bpp + 7u) / 8u; }
    /** True for the depths pixel operations work on: 8, 15, 16, 24, 32. */
    static bool ValidDepth(unsigned int bpp) { return bpp == 8 || bpp == 15 || bpp == 16 || bpp == 24 || bpp == 32; }
    /** True when the image has pixels of a depth that drawing, blits and pixel reads handle. */
    bool IsDrawable() const { return pixels && width && height && ValidDepth(bpp); }

    // Palette attachment (8-bit images only; other depths ignore these calls).
    /** Copies entries start .. start + count - 1 of pal into the same indices, growing the palette as needed. */
    void SetPalette(ZOKPal* pal, unsigned int start, unsigned int count);
    /** Destroys the current palette and takes ownership of pal (which may be null). */
    void ReplacePalette(ZOKPal* pal);

    // Clipping.
    /** Orders and clamps the corners to the image; a start outside the image leaves the rectangle unchanged. */
    void SetClipping(int x1, int y1, int x2, int y2);
    /** False exactly when the clipping rectangle is the whole image. */
    bool IsClipping() const;
    /** Sets the clipping rectangle to the whole image. */
    void StopClipping();

    // Pixel access.
    /** The pixel value at (x, y), or 0 outside the image; at 24 bits byte 0 lands in bits 16-23. */
    unsigned int GetPixel(int x, int y) const;
    /** Stores colour at a precomputed, already clipped byte offset (no checks); no-op outside 8/15/16/24/32 bits. */
    void FastPut(unsigned int offset, unsigned int colour) {
        unsigned char* p = pixels + offset;
        switch (bpp) {
            case 8:
                *p = (unsigned char)colour;
                break;
            case 32:
                p[0] = (unsigned char)colour;
                p[1] = (unsigned char)(colour >> 8);
                p[2] = (unsigned char)(colour >> 16);
                p[3] = (unsigned char)(colour >> 24);
                break;
            case 24:
                p[0] = (unsigned char)colour;
                p[1] = (unsigned char)(colour >> 8);
                p[2] = (unsigned char)(colour >> 16);
                break;
            case 15:
            case 16:
                p[0] = (unsigned char)colour;
                p[1] = (unsigned char)(colour >> 8);
                break;
            default:  // no pixel layout: a pixel may be narrower than the word
                break;
        }
    }
    /** XORs the index with the colour's low byte at 8 bits; inverts the whole pixel at 15/16/24/32 bits. */
    void FastXor(unsigned int offset, unsigned int colour) {
        unsigned char* p = pixels + offset;
        switch (bpp) {
            case 8:
                *p ^= (unsigned char)colour;
                break;
            case 32:
                p[3] = (unsigned char)~p[3];
                /* fall through */
            case 24:
                p[2] = (unsigned char)~p[2];
                /* fall through */
            case 15:
            case 16:
                p[0] = (unsigned char)~p[0];
                p[1] = (unsigned char)~p[1];
                break;
            default:  // no pixel layout
                break;
        }
    }

    // Reallocation, cropping and flipping.
    /**
     * New dimensions and depth with fresh zeroed storage (old pixels discarded). False, changing nothing, for a
     * depth other than 8/15/16/24/32 or a size that does not fit 32 bits or cannot be allocated.
     */
    bool NewFormat(unsigned int width, unsigned int height, unsigned int bpp);
    /** Turns the image upside down. */
    void VFlip();
    /** Crops or extends keeping the top-left content; new area is zero. False for a zero or oversized dimension. */
    bool Resize(unsigned int width, unsigned int height);

    // Resource operations.
    unsigned int MemoryUsed() const override;
    /** Reads an image with the codec of format (IMG_AUTO detects it); the fields then describe what was read. */
    bool Load(ZOKResFile& file, int format) override;
    /** Writes the image with the codec of format. */
    bool Save(ZOKResFile& file, int format) override;
    /**
     * Detects an image format from the first four bytes and returns to where the file was.
     * \returns an IMG_ code, or 0 (with a log line) when four bytes cannot be read
     */
    static int FindFormat(ZOKResFile& file);
    /** Logs the size, depth, pitch and palette size. */
    void PrintInfo() const;

    // Drawing primitives: all honour the clipping rectangle.
    /** Pixels (x .. x + length - 1, y). */
    void HLine(int x, int y, unsigned int length, unsigned int colour, DrawMode mode = DRAW_NORMAL);
    /** Pixels (x, y .. y + length - 1). */
    void VLine(int x, int y, unsigned int length, unsigned int colour, DrawMode mode = DRAW_NORMAL);
    /** A line with both end points included. */
    void Line(int x1, int y1, int x2, int y2, unsigned int colour, DrawMode mode = DRAW_NORMAL);
    /** The one-pixel outline of a rectangle. */
    void Frame(int x, int y, unsigned int width, unsigned int height, unsigned int colour, DrawMode mode = DRAW_NORMAL);
    /** A filled rectangle. */
    void Rectangle(int x, int y, unsigned int width, unsigned int height, unsigned int colour,
                   DrawMode mode = DRAW_NORMAL);
    /** A filled rectangle shading from colour1 to colour2; direction 0 top to bottom, 1 left to right. */
    void Gradient(int x, int y, unsigned int width, unsigned int height, unsigned int colour1, unsigned int colour2,
                  int direction, DrawMode mode = DRAW_NORMAL);
    /** The outline of a circle, each pixel drawn once. */
    void Circle(int xc, int yc, int radius, unsigned int colour, DrawMode mode = DRAW_NORMAL);
    /** A filled disk covering columns xc - radius .. xc + radius - 1. */
    void Disk(int xc, int yc, int radius, unsigned int colour, DrawMode mode = DRAW_NORMAL);

    // Blits and text.
    /** Copies a rectangle of another image of the same depth to (x, y). */
    void CopyImage(int x, int y, ZOKImage* source, int sx, int sy, unsigned int width, unsigned int height);
    /** As CopyImage, leaving destination pixels where the source pixel equals key. */
    void TCopyImage(int x, int y, unsigned int key, ZOKImage* source, int sx, int sy, unsigned int width,
                    unsigned int height);
    /** Moves a rectangle within this image; overlapping areas are handled. */
    void MoveInside(int sx, int sy, unsigned int width, unsigned int height, int dx, int dy);
    /** Draws length characters (-1: up to the zero byte) of text in one colour from pen column x. */
    void DrawText(int x, int y, const char* text, unsigned int colour, ZOKFont* font, FontAlign align = ALIGN_TOP,
                  int length = -1);
    /** As DrawText with the font, alignment and colours of params; 2-bit fonts use up to three colours. */
    void DrawTextEx(int x, int y, const char* text, FontParams& params, int length = -1);

  private:
    /** Makes pitch and clip agree with width, height, bpp and pixels; null pixels make the image empty. */
    void Normalise();
};
