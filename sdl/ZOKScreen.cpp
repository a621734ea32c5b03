// The software screen. Drawing goes through the same pixel kernels as images (ZOKImagePaths_int.h), on the
// surface seen as a canvas whose area is SDL's clip rectangle; the surface is locked around them when SDL asks.
#include "ZOKScreen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ZOKCursor_int.h"
#include "ZOKFileUtils.h"
#include "ZOKImage.h"
#include "ZOKImagePaths_int.h"
#include "ZOKPal.h"

namespace {

// Wide enough that an int coordinate plus an unsigned size cannot overflow, so edges can be
// computed first and clipped afterwards.
typedef long long i64;

// The memcpy in Colours and the casts passed to SetFromRGBA rest on this.
static_assert(sizeof(SDL_Color) == 4 && sizeof(ZOKRGBA) == 4, "palette entries are four bytes on both sides");

SDL_Cursor* zokcursor = nullptr;

/** Holds the surface's lock for one operation, where SDL requires one. */
class SurfaceLock {
  public:
    // A surface that needs no lock is Ok at once. Where SDL demands one, both flags take the
    // result, so a failed lock leaves Ok false and the destructor unlocks nothing.
    explicit SurfaceLock(SDL_Surface* s) : m_surface(s), m_locked(false), m_ok(s != nullptr) {
        if (s && SDL_MUSTLOCK(s)) m_ok = m_locked = SDL_LockSurface(s) == 0;
    }
    ~SurfaceLock() {
        if (m_locked) SDL_UnlockSurface(m_surface);
    }
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;
    bool Ok() const { return m_ok; }

  private:
    SDL_Surface* m_surface;
    bool m_locked;
    bool m_ok;
};

/** The surface as a kernel canvas (taken while locked: the pixel pointer may move between locks). */
inline __attribute__((always_inline)) ZOK::Canvas SurfaceCanvas(const SDL_Surface* s) {
    ZOK::Canvas c;
    c.ok = c.readable = false;
    if (!s || !s->pixels || !s->format) return c;
    c.width = s->w;
    c.height = s->h;
    c.bpb = s->format->BytesPerPixel;
    c.pitch = s->pitch;
    if (c.width <= 0 || c.height <= 0 || c.bpb < 1 || c.bpb > 4 || (i64)c.pitch < c.width * c.bpb) return c;
    // readable stands for the whole surface, while ok also requires a non-empty clip area:
    // GetPixel needs the first, PutPixel and XorPixel the second.
    c.readable = true;
    c.pixels = static_cast<unsigned char*>(s->pixels);
    c.bpp = s->format->BitsPerPixel;
    const SDL_Rect& r = s->clip_rect;
    c.x1 = std::max<i64>(r.x, 0);
    c.y1 = std::max<i64>(r.y, 0);
    // SDL's rectangle has a width, the canvas inclusive corners, hence the - 1: x 10 with w 20
    // gives x2 = 29. A zero w puts x2 below x1, and ok becomes false.
    c.x2 = std::min<i64>((i64)r.x + r.w - 1, c.width - 1);
    c.y2 = std::min<i64>((i64)r.y + r.h - 1, c.height - 1);
    c.ok = c.x1 <= c.x2 && c.y1 <= c.y2;
    return c;
}

SDL_Palette* PaletteOf(const SDL_Surface* s) {
    return s && s->format && s->format->palette && s->format->palette->colors ? s->format->palette : nullptr;
}

/** Entries start .. start + n - 1 of pal as SDL colours. */
std::vector<SDL_Color> Colours(const ZOKPal& pal, unsigned start, unsigned n) {
    // No range check here: callers cut start and n to the palette's count first.
    std::vector<SDL_Color> out(n);
    if (n) memcpy(out.data(), pal.colours + start, (size_t)n * 4);
    return out;
}

/** An image's pixels seen by SDL without a copy; masks by depth, 32 bits with SDL's default layout or not. */
SDL_Surface* WrapImage(const ZOKImage& im, bool masks32) {
    Uint32 r = 0, g = 0, b = 0;
    if (im.bpp == 15) r = 0x7C00, g = 0x03E0, b = 0x001F;
    if (im.bpp == 16) r = 0xF800, g = 0x07E0, b = 0x001F;
    if (im.bpp == 24 || (im.bpp == 32 && masks32)) r = 0xFF0000, g = 0xFF00, b = 0xFF;
    // The surface borrows im.pixels and does not free them, so the image must outlive the wrapper.
    SDL_Surface* s =
        SDL_CreateRGBSurfaceFrom(im.pixels, (int)im.width, (int)im.height, im.bpp, (int)im.pitch, r, g, b, 0);
    if (s && im.bpp == 8 && im.palette && im.palette->count && PaletteOf(s)) {
        unsigned n = std::min<unsigned>(im.palette->count, 256);
        std::vector<SDL_Color> c = Colours(*im.palette, 0, n);
        SDL_SetColors(s, c.data(), 0, (int)n);
    }
    return s;
}

/** The number of fade steps (a power of two from 2 to 64) and its logarithm. */
void FadeSteps(char step, int& steps, int& shift) {
    const int st = (signed char)step;
    steps = 2;
    shift = 1;
    // Doubles while the result still fits in st: step 10 gives 2, 4, 8 and stops because 16
    // exceeds 10, so steps is 8 and shift 3. The largest step, 127, gives 64 and shift 6.
    while (st > 3 && 2 * steps <= st) {
        steps *= 2;
        shift++;
    }
}

// Multiplies each colour channel by i / 2^shift, rounding down: with shift 3 and i 4, a red of 200
// becomes 800 >> 3 = 100. An i of 2^shift returns the colours unchanged. to must be at least as
// long as from.
void Scale(const std::vector<SDL_Color>& from, std::vector<SDL_Color>& to, int i, int shift) {
    for (size_t k = 0; k < from.size(); k++) {
        to[k].r = (Uint8)((from[k].r * i) >> shift);
        to[k].g = (Uint8)((from[k].g * i) >> shift);
        to[k].b = (Uint8)((from[k].b * i) >> shift);
        to[k].unused = from[k].unused;
    }
}

}  // namespace

ZOKScreen* ZOKScreen::m_instance = nullptr;

ZOKScreen::ZOKScreen() : ZOKSDLMgr(SDL_INIT_VIDEO), m_surface(nullptr) {}

ZOKScreen* ZOKScreen::Singleton() {
    if (!m_instance) m_instance = new ZOKScreen();
    return m_instance;
}

ZOKScreen::~ZOKScreen() {
    m_instance = nullptr;
    if (m_surface) SDL_FreeSurface(m_surface);  // SDL keeps the video surface: this only lets go of it
    m_surface = nullptr;
    // The base destructor runs after this body and may call SDL_Quit, so the cursor has to go now,
    // while SDL is still up.
    if (zokcursor) SDL_FreeCursor(zokcursor);
    zokcursor = nullptr;
}

bool ZOKScreen::Init(unsigned int width, unsigned int height, unsigned int flags, unsigned int bpp) {
    if (m_surface) SDL_FreeSurface(m_surface);
    if ((flags & SDL_FULLSCREEN) && (flags & SDL_RESIZABLE)) flags &= ~(unsigned)SDL_RESIZABLE;
    // The old pointer is gone from here on; after a failure m_surface is null and the other
    // methods do nothing.
    m_surface = SDL_SetVideoMode((int)width, (int)height, (int)bpp, flags);
    if (!m_surface) return false;
    if (!zokcursor) {
        Uint8 data[2 * ZOKCursor::SIZE], mask[2 * ZOKCursor::SIZE];
        for (int r = 0; r < ZOKCursor::SIZE; r++) {
            // SDL wants the leftmost pixel in the top bit of the first byte, so each 16-bit row is
            // split high byte first, whatever the machine's byte order: 0x8FF0 becomes 0x8F, 0xF0.
            data[2 * r] = (Uint8)(ZOKCursor::DATA[r] >> 8);
            data[2 * r + 1] = (Uint8)ZOKCursor::DATA[r];
            mask[2 * r] = (Uint8)(ZOKCursor::MASK[r] >> 8);
            mask[2 * r + 1] = (Uint8)ZOKCursor::MASK[r];
        }
        // Null where the video driver has no cursor (the dummy one): the screen works without it.
        zokcursor = SDL_CreateCursor(data, mask, ZOKCursor::SIZE, ZOKCursor::SIZE, ZOKCursor::HOTX, ZOKCursor::HOTY);
    }
    if (zokcursor) SDL_SetCursor(zokcursor);
    return true;
}

bool ZOKScreen::Resize(unsigned int width, unsigned int height) {
    if (!m_surface) return false;
    // Copied before the mode change, because SDL may replace the surface. Code holding a pointer
    // from Surface() has to fetch it again after this call.
    const Uint32 flags = m_surface->flags;
    if (!(flags & SDL_RESIZABLE) || (flags & SDL_FULLSCREEN)) return false;
    m_surface = SDL_SetVideoMode((int)width, (int)height, m_surface->format->BitsPerPixel, flags);
    return m_surface != nullptr;
}

ZOKPal* ZOKScreen::GetPalette() const {
    const SDL_Palette* p = PaletteOf(m_surface);
    if (!p) return nullptr;
    const unsigned n = (unsigned)std::max(p->ncolors, 0);
    ZOKPal* pal = new ZOKPal(n);
    pal->SetFromRGBA(reinterpret_cast<const unsigned char*>(p->colors), n, 0);
    return pal;
}

void ZOKScreen::SetPalette(ZOKPal* pal, unsigned int first, unsigned int count) {
    const SDL_Palette* p = PaletteOf(m_surface);
    // The tests on first keep the unsigned subtractions below from wrapping. With 256 entries on
    // both sides, first 250 and count 20, min(20, 6, 6) leaves 6 entries to set.
    if (!p || !pal || !pal->colours || first >= pal->count || first >= (unsigned)p->ncolors) return;
    // Only the entries both palettes have: a short palette is never read past its end.
    count = std::min({count, pal->count - first, (unsigned)p->ncolors - first});
    std::vector<SDL_Color> c = Colours(*pal, first, count);
    SDL_SetColors(m_surface, c.data(), (int)first, (int)count);
}

void ZOKScreen::ReplacePalette(ZOKPal* pal) {
    if (!pal) return;
    SetPalette(pal, 0, pal->count);
}

void ZOKScreen::FadeIn(ZOKPal* pal, char step) {
    const SDL_Palette* p = PaletteOf(m_surface);
    if (!p || !pal || !pal->colours) return;
    const unsigned n = std::min(pal->count, (unsigned)std::max(p->ncolors, 0));
    const std::vector<SDL_Color> target = Colours(*pal, 0, n);
    std::vector<SDL_Color> c(n);
    int steps, shift;
    FadeSteps(step, steps, shift);
    // Runs from 0 to steps inclusive, one update more than steps: black first, and exactly pal's
    // colours at i = steps.
    for (int i = 0; i <= steps; i++) {
        Scale(target, c, i, shift);
        // Only the physical palette changes here; the logical one, which SDL matches blits
        // against, stays as it was until the fade ends.
        SDL_SetPalette(m_surface, SDL_PHYSPAL, c.data(), 0, (int)n);
    }
    SDL_SetPalette(m_surface, SDL_LOGPAL | SDL_PHYSPAL, c.data(), 0, (int)n);
}

void ZOKScreen::FadeOut(char step) {
    const SDL_Palette* p = PaletteOf(m_surface);
    if (!p) return;
    const std::vector<SDL_Color> from(p->colors, p->colors + std::max(p->ncolors, 0));
    std::vector<SDL_Color> c(from.size());
    int steps, shift;
    FadeSteps(step, steps, shift);
    // Begins at steps - 1, since full brightness is the starting picture, and ends at 0, where
    // each channel is 0.
    for (int i = steps - 1; i >= 0; i--) {
        Scale(from, c, i, shift);
        SDL_SetPalette(m_surface, SDL_PHYSPAL, c.data(), 0, (int)c.size());
    }
    // c is all black by now; writing the logical palette too makes GetPalette return black
    // afterwards.
    SDL_SetPalette(m_surface, SDL_LOGPAL | SDL_PHYSPAL, c.data(), 0, (int)c.size());
}

void ZOKScreen::SetClipping(int x1, int y1, int x2, int y2) {
    if (!m_surface) return;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // Cut to the surface before narrowing to SDL's 16-bit rectangle, which would wrap far corners.
    const i64 left = std::max<i64>(x1, 0), right = std::min<i64>(x2, (i64)m_surface->w - 1);
    const i64 top = std::max<i64>(y1, 0), bottom = std::min<i64>(y2, (i64)m_surface->h - 1);
    SDL_Rect r;
    r.x = (Sint16)left;
    r.y = (Sint16)top;
    // Inclusive corners become a size: -5 to 9 is cut to 0 to 9 and gives w 10. A range wholly
    // outside the surface gives 0, an empty area in which PutPixel and XorPixel write nothing.
    r.w = (Uint16)(right >= left ? right - left + 1 : 0);
    r.h = (Uint16)(bottom >= top ? bottom - top + 1 : 0);
    SDL_SetClipRect(m_surface, &r);
}

unsigned int ZOKScreen::GetPixel(int x, int y) const {
    SurfaceLock lock(m_surface);
    if (!lock.Ok()) return 0;
    const ZOK::Canvas c = SurfaceCanvas(m_surface);
    // Tests the surface's bounds and not the clip area, so pixels outside the clipping can still
    // be read.
    if (!c.readable || x < 0 || y < 0 || x >= c.width || y >= c.height) return 0;
    const unsigned char* p = c.pixels + (size_t)y * c.pitch + (size_t)x * c.bpb;
    switch (c.bpb) {
        case 1:
            return *p;
        case 2: {
            Uint16 v;
            memcpy(&v, p, 2);
            return v;
        }
        case 3:
            return (unsigned)p[0] << 16 | (unsigned)p[1] << 8 | p[2];
        default: {
            Uint32 v;
            memcpy(&v, p, 4);
            return v;
        }
    }
}

void ZOKScreen::PutPixel(int x, int y, unsigned int colour) {
    SurfaceLock lock(m_surface);
    if (!lock.Ok()) return;
    const ZOK::Canvas c = SurfaceCanvas(m_surface);
    if (!c.ok || x < c.x1 || x > c.x2 || y < c.y1 || y > c.y2) return;
    FastPut((unsigned)((size_t)y * c.pitch + (size_t)x * c.bpb), colour);
}

void ZOKScreen::XorPixel(int x, int y, unsigned int colour) {
    SurfaceLock lock(m_surface);
    if (!lock.Ok()) return;
    const ZOK::Canvas c = SurfaceCanvas(m_surface);
    if (!c.ok || x < c.x1 || x > c.x2 || y < c.y1 || y > c.y2) return;
    FastXor((unsigned)((size_t)y * c.pitch + (size_t)x * c.bpb), colour);
}

// offset is y * pitch + x * bytes per pixel, as PutPixel computes it. A direct caller must hold
// the lock where SDL needs one and stay inside the surface.
void ZOKScreen::FastPut(unsigned int offset, unsigned int colour) {
    if (!m_surface || !m_surface->pixels) return;
    unsigned char* p = static_cast<unsigned char*>(m_surface->pixels) + offset;
    switch (m_surface->format->BytesPerPixel) {
        case 1:
            *p = (unsigned char)colour;
            break;
        case 2: {
            const Uint16 v = (Uint16)colour;
            memcpy(p, &v, 2);
            break;
        }
        case 3:
            // Lowest byte first: 0x112233 goes to memory as 0x33, 0x22, 0x11, while GetPixel takes
            // the first byte as the highest.
            p[0] = (unsigned char)colour;
            p[1] = (unsigned char)(colour >> 8);
            p[2] = (unsigned char)(colour >> 16);
            break;
        default:
            memcpy(p, &colour, 4);
            break;
    }
}

// A second call with the same offset and colour restores the pixel at every depth. Above 8 bits
// colour has no part in the result.
void ZOKScreen::FastXor(unsigned int offset, unsigned int colour) {
    if (!m_surface || !m_surface->pixels) return;
    unsigned char* p = static_cast<unsigned char*>(m_surface->pixels) + offset;
    switch (m_surface->format->BytesPerPixel) {
        case 1:
            *p ^= (unsigned char)colour;
            break;
        case 2:
            p[0] = (unsigned char)~p[0];
            p[1] = (unsigned char)~p[1];
            break;
        case 3:
            p[0] = (unsigned char)~p[0];
            p[1] = (unsigned char)~p[1];
            p[2] = (unsigned char)~p[2];
            break;
        default: {
            Uint32 v;
            memcpy(&v, p, 4);
            v = ~v;
            memcpy(p, &v, 4);
            break;
        }
    }
}

// lock is a named local so that it lives until the method returns, and the canvas is built only
// after Ok, because the pixel pointer is valid under the lock. The other line, block and copy
// methods follow the same order.
void ZOKScreen::HLine(int x, int y, unsigned int length, unsigned int colour, DrawMode mode) {
    SurfaceLock lock(m_surface);
    if (lock.Ok()) ZOK::CanvasHLine(SurfaceCanvas(m_surface), x, y, length, colour, mode);
}

void ZOKScreen::VLine(int x, int y, unsigned int length, unsigned int colour, DrawMode mode) {
    SurfaceLock lock(m_surface);
    if (lock.Ok()) ZOK::CanvasVLine(SurfaceCanvas(m_surface), x, y, length, colour, mode);
}

void ZOKScreen::Rectangle(int x, int y, unsigned int width, unsigned int height, unsigned int colour, DrawMode mode) {
    SurfaceLock lock(m_surface);
    if (lock.Ok()) ZOK::CanvasRectangle(SurfaceCanvas(m_surface), x, y, width, height, colour, mode);
}

void ZOKScreen::Frame(int x, int y, unsigned int width, unsigned int height, unsigned int colour, DrawMode mode) {
    SurfaceLock lock(m_surface);
    if (!lock.Ok() || width == 0 || height == 0) return;  // a rectangle with no area has no outline
    const ZOK::Canvas c = SurfaceCanvas(m_surface);
    ZOK::CanvasHLine(c, x, y, width, colour, mode);
    ZOK::CanvasHLine(c, x, (i64)y + height - 1, width, colour, mode);
    // The sides skip the first and last rows, already drawn above: a height of 5 leaves 3 pixels
    // from y + 1. The test also keeps the unsigned height - 2 from wrapping.
    if (height > 2) {
        ZOK::CanvasVLine(c, x, (i64)y + 1, height - 2, colour, mode);
        ZOK::CanvasVLine(c, (i64)x + width - 1, (i64)y + 1, height - 2, colour, mode);
    }
}

void ZOKScreen::MoveInside(int x, int y, unsigned int width, unsigned int height, int destx, int desty) {
    SurfaceLock lock(m_surface);
    if (lock.Ok()) ZOK::CanvasMove(SurfaceCanvas(m_surface), x, y, width, height, destx, desty);
}

void ZOKScreen::CopyImage(int x, int y, ZOKImage* image, int sx, int sy, unsigned int width, unsigned int height) {
    if (!image) return;
    SurfaceLock lock(m_surface);
    if (lock.Ok()) ZOK::CanvasCopy(SurfaceCanvas(m_surface), ZOK::ImageCanvas(*image), x, y, sx, sy, width, height);
}

void ZOKScreen::TCopyImage(int x, int y, unsigned int key, ZOKImage* image, int sx, int sy, unsigned int width,
                           unsigned int height) {
    if (!image) return;
    SurfaceLock lock(m_surface);
    if (lock.Ok())
        ZOK::CanvasKeyCopy(SurfaceCanvas(m_surface), ZOK::ImageCanvas(*image), x, y, key, sx, sy, width, height);
}

ZOKImage* ZOKScreen::ScreenFormat(const ZOKImage* image) {
    if (!m_surface || !image || !image->IsDrawable()) return nullptr;
    const unsigned depth = m_surface->format->BitsPerPixel;
    // The caller gets its own image back here, so it must compare pointers before deleting the
    // result. Writing to the result then changes the input as well.
    if (image->bpp == depth) return const_cast<ZOKImage*>(image);
    SDL_Surface* wrap = WrapImage(*image, false);
    if (!wrap) return nullptr;
    SDL_Surface* conv = SDL_DisplayFormat(wrap);
    SDL_FreeSurface(wrap);
    if (!conv) return nullptr;
    ZOKImage* out = new ZOKImage(image->width, image->height, depth);
    SDL_LockSurface(conv);
    const size_t rowBytes = (size_t)out->pitch;
    // Each row copy below takes rowBytes from conv, so conv needs the same size and rows at least
    // that long, or the copy would read past its end.
    if (!out->pixels || conv->w != (int)out->width || conv->h != (int)out->height || (size_t)conv->pitch < rowBytes) {
        SDL_UnlockSurface(conv);
        SDL_FreeSurface(conv);
        delete out;
        return nullptr;
    }
    if (depth == 8 && PaletteOf(conv)) {
        const SDL_Palette* p = PaletteOf(conv);
        ZOKPal* pal = new ZOKPal((unsigned)p->ncolors);
        pal->SetFromRGBA(reinterpret_cast<const unsigned char*>(p->colors), (unsigned)p->ncolors, 0);
        out->ReplacePalette(pal);
    }
    const unsigned char* s = static_cast<const unsigned char*>(conv->pixels);
    // Equal pitches allow one block copy. Otherwise rows go singly to drop conv's padding: a pitch
    // of 104 against a rowBytes of 100 skips 4 bytes per row.
    if ((size_t)conv->pitch == rowBytes) {
        memcpy(out->pixels, s, rowBytes * out->height);
    } else {
        for (unsigned r = 0; r < out->height; r++)
            memcpy(out->pixels + r * rowBytes, s + (size_t)r * conv->pitch, rowBytes);
    }
    SDL_UnlockSurface(conv);
    SDL_FreeSurface(conv);
    return out;
}

void ZOKScreen::Refresh(int x, int y, unsigned int width, unsigned int height) {
    if (!m_surface) return;
    i64 rx = x, ry = y, rw = width, rh = height;
    const i64 sw = m_surface->w, sh = m_surface->h;
    if (rx >= sw || ry >= sh || rx + rw < 0 || ry + rh < 0) return;
    // Cutting the left edge shortens the width by the same amount: x -10 with width 50 becomes x
    // 0, width 40. This comes before the right edge is cut, which uses the new values.
    if (rx < 0) rw += rx, rx = 0;
    if (ry < 0) rh += ry, ry = 0;
    if (rx + rw > sw) rw = sw - rx;
    if (ry + rh > sh) rh = sh - ry;
    if (rw <= 0 || rh <= 0) return;  // SDL reads an empty rectangle as the whole screen
    SDL_Rect r = {(Sint16)rx, (Sint16)ry, (Uint16)rw, (Uint16)rh};
    SDL_UpdateRects(m_surface, 1, &r);
}

void ZOKScreen::Flip() {
    if (!m_surface) return;
    // Reads the flags of the surface SDL granted, which may lack the double buffer that Init asked
    // for.
    if (m_surface->flags & SDL_DOUBLEBUF)
        SDL_Flip(m_surface);
    else if (m_surface->flags & SDL_OPENGL)
        SDL_GL_SwapBuffers();
}

void ZOKScreen::BlackOut() {
    if (!m_surface) return;
    if (const SDL_Palette* p = PaletteOf(m_surface)) {
        std::vector<SDL_Color> black((size_t)std::max(p->ncolors, 0));
        memset(black.data(), 0, black.size() * sizeof(SDL_Color));
        SDL_SetColors(m_surface, black.data(), 0, (int)black.size());
    }
    // Value 0 is black in the RGB formats, and on 8-bit screens it is an index into the palette
    // just blackened.
    SDL_FillRect(m_surface, nullptr, 0);
    SDL_UpdateRect(m_surface, 0, 0, 0, 0);
}

bool ZOKScreen::BMPScreenshot(const char* prefix) {
    if (!m_surface || !prefix) return false;
    std::string name;
    for (int n = 0; n < 999; n++) {
        char number[16];
        snprintf(number, sizeof number, "%03d.bmp", n);
        name = std::string(prefix) + number;
        // One exclusive creation: a file that appears meanwhile is never overwritten.
        SDL_RWops* rw = SDL_RWFromFile(name.c_str(), "wbx");
        if (!rw) {
            // A taken name only moves on to the next number. A failure without such a file, as in
            // a missing directory, would repeat for the other numbers, so it ends the search.
            if (ZOKFileUtils::FileExist(name.c_str())) continue;
            return false;
        }
        // The 1 makes SDL close rw whether or not the writing succeeded, so the file is already
        // closed when remove runs.
        if (SDL_SaveBMP_RW(m_surface, rw, 1) == 0) return true;
        remove(name.c_str());  // a partial picture is no screenshot
        return false;
    }
    return false;
}

void ZOKScreen::SetNames(const char* title, const char* icon) {
    if (!m_surface) return;
    SDL_WM_SetCaption(title, icon ? icon : title);
}

void ZOKScreen::SetIcon(const ZOKImage* image, bool usekey, unsigned int key) {
    if (!m_surface || !image || !image->IsDrawable()) return;
    SDL_Surface* s = WrapImage(*image, true);
    if (!s) return;
    if (usekey) SDL_SetColorKey(s, SDL_SRCCOLORKEY, key);
    // With a null mask SDL derives the icon's transparency from the colour key set above. The
    // wrapper can go afterwards; the image keeps its pixels.
    SDL_WM_SetIcon(s, nullptr);
    SDL_FreeSurface(s);
}
