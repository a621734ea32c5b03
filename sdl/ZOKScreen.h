// The software display: the SDL video surface, drawn on directly, with palette fades and screenshots.
#pragma once

#include <SDL.h>

#include "ZOKSDLMgr.h"

class ZOKImage;
class ZOKPal;

/**
 * The singleton software screen. It offers on the SDL video surface what ZOKImage offers on memory: palette
 * access, clipping, pixel reads and writes, lines and frames, block moves and copies from images; and it presents
 * the picture, fades 8-bit palettes, writes numbered BMP screenshots and sets the window's names and icon.
 * Every operation does nothing (false, 0 or null) while there is no surface.
 */
class ZOKScreen : public ZOKSDLMgr {
  public:
    /** Store the colour, or XOR it (any non-zero value). */
    enum DrawMode : int { DRAW_NORMAL = 0, DRAW_XOR = 1 };

    /** The single screen, created on the first call; delete it when done (a later call builds a new one). */
    static ZOKScreen* Singleton();
    ~ZOKScreen() override;

    /**
     * Sets the video mode (SDL flags third, depth fourth; bpp 0 takes the display's). A full-screen mode is never
     * resizable. Installs the library's cursor where SDL can make one.
     */
    bool Init(unsigned int width, unsigned int height, unsigned int flags, unsigned int bpp);
    /** A new size for a resizable window; false (keeping the surface) for other screens, false and no surface when
     * SDL refuses the size. */
    bool Resize(unsigned int width, unsigned int height);
    /** The SDL video surface, or null. */
    SDL_Surface* Surface() const { return m_surface; }

    // Palette of 8-bit screens.
    /** A copy of the screen's palette, owned by the caller; null without one. */
    ZOKPal* GetPalette() const;
    /** Screen entries first .. first + count - 1 take pal's entries of the same indexes (as far as pal has them). */
    void SetPalette(ZOKPal* pal, unsigned int first, unsigned int count);
    /** The screen's entries from 0 take all of pal's. */
    void ReplacePalette(ZOKPal* pal);
    /** Fades the physical palette from black to pal in about step updates (a power of two, at least 2). */
    void FadeIn(ZOKPal* pal, char step);
    /** Fades the physical palette from the current one to black; the black palette then stays. */
    void FadeOut(char step);

    // Drawing; x and y are signed, lengths and sizes unsigned, colours pixel values of the screen's format.
    /** The clipping rectangle, corners inclusive and in either order. */
    void SetClipping(int x1, int y1, int x2, int y2);
    /** The pixel at (x, y), or 0 outside the screen; 3-byte pixels read their first byte as the highest. */
    unsigned int GetPixel(int x, int y) const;
    void PutPixel(int x, int y, unsigned int colour);
    void XorPixel(int x, int y, unsigned int colour);
    void HLine(int x, int y, unsigned int length, unsigned int colour, DrawMode mode = DRAW_NORMAL);
    void VLine(int x, int y, unsigned int length, unsigned int colour, DrawMode mode = DRAW_NORMAL);
    /** A filled rectangle. */
    void Rectangle(int x, int y, unsigned int width, unsigned int height, unsigned int colour,
                   DrawMode mode = DRAW_NORMAL);
    /** A one-pixel outline; the corners belong to the top and bottom lines, the sides need a height of 3. */
    void Frame(int x, int y, unsigned int width, unsigned int height, unsigned int colour, DrawMode mode = DRAW_NORMAL);
    /** Moves a block within the screen; source and destination may overlap. */
    void MoveInside(int x, int y, unsigned int width, unsigned int height, int destx, int desty);
    /** Copies a block of an image of the screen's depth (others draw nothing: see ScreenFormat). */
    void CopyImage(int x, int y, ZOKImage* image, int sx, int sy, unsigned int width, unsigned int height);
    /** As CopyImage, skipping source pixels equal to key (24 bits: the first byte in memory lowest). */
    void TCopyImage(int x, int y, unsigned int key, ZOKImage* image, int sx, int sy, unsigned int width,
                    unsigned int height);
    /** Stores colour at a byte offset into the pixels: no clipping, bounds test or locking. */
    void FastPut(unsigned int offset, unsigned int colour);
    /** XORs the low byte at 8 bits, inverts the pixel above, at a byte offset: no clipping, bounds or locking. */
    void FastXor(unsigned int offset, unsigned int colour);

    // Conversion and presentation.
    /**
     * image in the screen's pixel format: image itself when its depth is the screen's, else a new image owned by
     * the caller; null when there is no surface, no image or SDL cannot convert it.
     */
    ZOKImage* ScreenFormat(const ZOKImage* image);
    /** Updates a rectangle of the window from the surface. */
    void Refresh(int x, int y, unsigned int width, unsigned int height);
    /** Presents a double-buffered or OpenGL screen; single-buffered screens are presented with Refresh. */
    void Flip();
    /** Black palette (8-bit screens), black pixels, whole window updated. */
    void BlackOut();
    /**
     * Writes the surface to prefixNNN.bmp with the first number 000..998 not taken.
     * \returns false when there is no free number or the file cannot be written
     */
    bool BMPScreenshot(const char* prefix);
    /** The window caption, and the icon title (title when icon is null). */
    void SetNames(const char* title, const char* icon);
    /** The window icon from an image; with usekey, pixels of value key are transparent. */
    void SetIcon(const ZOKImage* image, bool usekey, unsigned int key);

  private:
    ZOKScreen();

    SDL_Surface* m_surface;
    static ZOKScreen* m_instance;
};
