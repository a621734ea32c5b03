// Blits between canvases of one depth (images, and the screen's surface), moves within one, and text drawing
// with bitmap fonts. Clipping is done once per call (and once per glyph) in 64 bits. Opaque rows go as one
// block when they are whole, inline when they are sprite-sized (sixteen bytes at a time, which measured faster
// than wider stores onto destinations outside the cache), else by memcpy.
// Keyed rows compare whole pixels many at a time: with AVX-512 masked stores where the processor has them
// (chosen at load time), else sixteen bytes at a time with SSE2, else pixel by pixel. ZOK::SetBlitPath
// lets the tests run each of these on a processor that has them all.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ZOKFont.h"
#include "ZOKImage.h"
#include "ZOKImagePaths_int.h"

namespace {

typedef long long i64;
typedef unsigned long long u64;

using ZOK::Canvas;

/** A blit rectangle after clipping against the destination's area and the source's bounds. */
struct Blit {
    i64 x, y, sx, sy, w, h;
    unsigned bpb;
};

/** A source is read within its bounds only: its own clipping rectangle does not matter. */
inline __attribute__((always_inline)) bool ClipBlit(const Canvas& dst, const Canvas& src, i64 x, i64 y, i64 sx, i64 sy,
                                                    i64 w, i64 h, Blit& b) {
    if (!dst.ok || !src.readable || dst.bpp != src.bpp || dst.bpb != src.bpb) return false;
    const i64 sw = src.width, sh = src.height;
    if (x > dst.x2 || y > dst.y2 || sx < 0 || sy < 0 || sx >= sw || sy >= sh) return false;
    if (x < dst.x1) {
        w -= dst.x1 - x;
        sx += dst.x1 - x;
        x = dst.x1;
    }
    if (sx + w > sw) w = sw - sx;
    if (x + w - 1 > dst.x2) w = dst.x2 - x + 1;
    if (y < dst.y1) {
        h -= dst.y1 - y;
        sy += dst.y1 - y;
        y = dst.y1;
    }
    if (sy + h > sh) h = sh - sy;
    if (y + h - 1 > dst.y2) h = dst.y2 - y + 1;
    if (w <= 0 || h <= 0) return false;
    b.x = x, b.y = y, b.sx = sx, b.sy = sy, b.w = w, b.h = h, b.bpb = dst.bpb;
    return true;
}

// Rows up to this many bytes are copied inline rather than by a call to the C library per row.
const size_t SHORT_ROW = 128;

/** Copies rows of bytes, d and s advancing by their pitches (which do not overlap). */
void CopyRows(unsigned char* d, size_t dPitch, const unsigned char* s, size_t sPitch, size_t bytes, i64 rows) {
    if (bytes == dPitch && bytes == sPitch) {  // whole rows: one block
        memcpy(d, s, bytes * (size_t)rows);
        return;
    }
    if (bytes >= 16 && bytes <= SHORT_ROW) {
        // Sprite rows: whole vectors, then one ending at the row's end, without a call per row.
        for (i64 r = 0; r < rows; r++, d += dPitch, s += sPitch) {
            for (size_t i = 0; i + 16 < bytes; i += 16)
                memcpy(d + i, s + i, 16);
            memcpy(d + bytes - 16, s + bytes - 16, 16);
        }
        return;
    }
    for (i64 r = 0; r < rows; r++, d += dPitch, s += sPitch)
        memcpy(d, s, bytes);
}

// Transparent row copies: a destination pixel is written only where the source pixel is not the key.

inline unsigned Load16(const unsigned char* p) {
    return (unsigned)p[0] | (unsigned)p[1] << 8;
}
inline unsigned Load24(const unsigned char* p) {
    return (unsigned)p[0] | (unsigned)p[1] << 8 | (unsigned)p[2] << 16;
}
inline unsigned Load32(const unsigned char* p) {
    unsigned v;
    memcpy(&v, p, 4);
    return v;
}

void KeyRowScalar(unsigned char* d, const unsigned char* s, size_t n, unsigned bpb, unsigned key) {
    switch (bpb) {
        case 1:
            for (size_t i = 0; i < n; i++)
                if (s[i] != (unsigned char)key) d[i] = s[i];
            break;
        case 2:
            for (size_t i = 0; i < n; i++, s += 2, d += 2)
                if (Load16(s) != (key & 0xFFFFu)) memcpy(d, s, 2);
            break;
        case 3:
            for (size_t i = 0; i < n; i++, s += 3, d += 3)
                if (Load24(s) != (key & 0xFFFFFFu)) memcpy(d, s, 3);
            break;
        default:
            for (size_t i = 0; i < n; i++, s += 4, d += 4)
                if (Load32(s) != key) memcpy(d, s, 4);
            break;
    }
}

/** The key, prepared once per blit for the row loops. */
struct Key {
    unsigned bpb;
    unsigned value;
    unsigned char pat[64];  // the key's bytes repeated (at 24 bits 21 whole pixels)
#if defined(__SSE2__)
    __m128i v[3];  // the first 48 bytes, as vectors
#endif
    Key(unsigned bytes, unsigned key) : bpb(bytes), value(key) {
        unsigned char unit[12];  // a whole number of pixels and of 4-byte words
        for (unsigned i = 0, j = 0; i < 12; i++, j = j + 1 == bytes ? 0 : j + 1)
            unit[i] = (unsigned char)(key >> (8 * j));
        for (unsigned i = 0; i + 12 <= sizeof(pat); i += 12)
            memcpy(pat + i, unit, 12);
        memcpy(pat + 60, unit, 4);
        if (bytes == 3) pat[63] = 0;
#if defined(__SSE2__)
        for (int i = 0; i < 3; i++)
            v[i] = _mm_loadu_si128((const __m128i*)(pat + 16 * i));
#endif
    }
};

#if defined(__SSE2__)

/** Stores s where the mask is clear and keeps the destination where it is set. */
inline void Blend(unsigned char* d, __m128i s, __m128i transparent) {
    __m128i old = _mm_loadu_si128((const __m128i*)d);
    _mm_storeu_si128((__m128i*)d, _mm_or_si128(_mm_and_si128(transparent, old), _mm_andnot_si128(transparent, s)));
}

/**
 * Sixteen bytes per compare: 16 pixels at 8 bits, 8 at 16 bits, 4 at 32 bits. Runs without the key are stored
 * and runs of it skipped without reading the destination, which is often not in the cache yet.
 */
template <int B>
size_t KeyRowWords(unsigned char* d, const unsigned char* s, size_t n, const Key& key) {
    const size_t per = 16 / B;
    const __m128i k = key.v[0];
    size_t i = 0;
    for (; i + per <= n; i += per, s += 16, d += 16) {
        __m128i v = _mm_loadu_si128((const __m128i*)s);
        __m128i eq = B == 1 ? _mm_cmpeq_epi8(v, k) : B == 2 ? _mm_cmpeq_epi16(v, k) : _mm_cmpeq_epi32(v, k);
        int m = _mm_movemask_epi8(eq);
        if (m == 0) {
            _mm_storeu_si128((__m128i*)d, v);
        } else if (m != 0xFFFF) {
            Blend(d, v, eq);
        }
    }
    return i;
}

/** Byte masks of 8 bits: byte i of entry b is 0xFF when bit i of b is set. */
struct ByteMasks {
    u64 m[256];
    ByteMasks() {
        for (unsigned b = 0; b < 256; b++) {
            m[b] = 0;
            for (unsigned i = 0; i < 8; i++)
                if (b & (1u << i)) m[b] |= 0xFFull << (8 * i);
        }
    }
};
const ByteMasks BYTE_MASKS;

/** The byte mask of 16 bits: byte i is 0xFF when bit i is set. */
inline __m128i ExpandBits(unsigned bits) {
    return _mm_set_epi64x((long long)BYTE_MASKS.m[(bits >> 8) & 0xFF], (long long)BYTE_MASKS.m[bits & 0xFF]);
}

/** 24-bit pixels, sixteen (48 bytes) at a time: a pixel is the key when its three bytes all match. */
size_t KeyRow24(unsigned char* d, const unsigned char* s, size_t n, const Key& key) {
    const u64 starts = 0x249249249249ull;  // bit 3j: the first byte of pixel j
    const u64 all = 0xFFFFFFFFFFFFull;
    size_t i = 0;
    for (; i + 16 <= n; i += 16, s += 48, d += 48) {
        __m128i v0 = _mm_loadu_si128((const __m128i*)s);
        __m128i v1 = _mm_loadu_si128((const __m128i*)(s + 16));
        __m128i v2 = _mm_loadu_si128((const __m128i*)(s + 32));
        u64 eq = (u64)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v0, key.v[0])) |
                 (u64)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v1, key.v[1])) << 16 |
                 (u64)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v2, key.v[2])) << 32;
        u64 hit = eq & (eq >> 1) & (eq >> 2) & starts;
        if (hit == 0) {
            _mm_storeu_si128((__m128i*)d, v0);
            _mm_storeu_si128((__m128i*)(d + 16), v1);
            _mm_storeu_si128((__m128i*)(d + 32), v2);
            continue;
        }
        u64 mask = (hit | hit << 1 | hit << 2) & all;
        if (mask == all) continue;
        Blend(d, v0, ExpandBits((unsigned)(mask & 0xFFFF)));
        Blend(d + 16, v1, ExpandBits((unsigned)(mask >> 16) & 0xFFFF));
        Blend(d + 32, v2, ExpandBits((unsigned)(mask >> 32) & 0xFFFF));
    }
    return i;
}

#endif

#if defined(__x86_64__)
#define ZOK_MASKED_STORES 1

/**
 * With AVX-512 the row is keyed by masked loads and stores: key pixels are never written and the destination is
 * never read, so a destination that is not in the cache costs no waiting.
 */
template <int B>
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void KeyRowMasked(unsigned char* d, const unsigned char* s,
                                                                              size_t n, const Key& key) {
    const size_t bytes = n * B;
    if (B == 3) {
        const __m256i k01 = _mm256_loadu_si256((const __m256i*)key.pat);
        const __m128i k2 = key.v[2];
        const u64 starts = 0x249249249249ull;  // bit 3j: the first byte of pixel j
        size_t i = 0;
        for (; i + 48 <= bytes; i += 48) {
            __m256i v01 = _mm256_loadu_si256((const __m256i*)(s + i));
            __m128i v2 = _mm_loadu_si128((const __m128i*)(s + i + 32));
            u64 eq = (u64)_mm256_cmpeq_epi8_mask(v01, k01) | (u64)_mm_cmpeq_epi8_mask(v2, k2) << 32;
            u64 hit = eq & (eq >> 1) & (eq >> 2) & starts;
            u64 write = ~(hit | hit << 1 | hit << 2);
            _mm256_mask_storeu_epi8(d + i, (__mmask32)write, v01);
            _mm_mask_storeu_epi8(d + i + 32, (__mmask16)(write >> 32), v2);
        }
        if (i < bytes) {
            u64 lanes = (1ull << (bytes - i)) - 1;
            __m512i v = _mm512_maskz_loadu_epi8(lanes, s + i);
            u64 eq = _mm512_mask_cmpeq_epi8_mask(lanes, v, _mm512_loadu_si512(key.pat));
            u64 hit = eq & (eq >> 1) & (eq >> 2) & starts;
            _mm512_mask_storeu_epi8(d + i, lanes & ~(hit | hit << 1 | hit << 2), v);
        }
        return;
    }
    const __m256i k = _mm256_loadu_si256((const __m256i*)key.pat);
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i v = _mm256_loadu_si256((const __m256i*)(s + i));
        if (B == 1) _mm256_mask_storeu_epi8(d + i, _mm256_cmpneq_epi8_mask(v, k), v);
        if (B == 2) _mm256_mask_storeu_epi16(d + i, _mm256_cmpneq_epi16_mask(v, k), v);
        if (B == 4) _mm256_mask_storeu_epi32(d + i, _mm256_cmpneq_epi32_mask(v, k), v);
    }
    if (i == bytes) return;
    size_t c = bytes - i;  // below 32, a whole number of pixels
    if (B == 1) {
        __mmask32 lanes = (1u << c) - 1;
        __m256i v = _mm256_maskz_loadu_epi8(lanes, s + i);
        _mm256_mask_storeu_epi8(d + i, _mm256_mask_cmpneq_epi8_mask(lanes, v, k), v);
    } else if (B == 2) {
        __mmask16 lanes = (__mmask16)((1u << (c / 2)) - 1);
        __m256i v = _mm256_maskz_loadu_epi16(lanes, s + i);
        _mm256_mask_storeu_epi16(d + i, _mm256_mask_cmpneq_epi16_mask(lanes, v, k), v);
    } else {
        __mmask8 lanes = (__mmask8)((1u << (c / 4)) - 1);
        __m256i v = _mm256_maskz_loadu_epi32(lanes, s + i);
        _mm256_mask_storeu_epi32(d + i, _mm256_mask_cmpneq_epi32_mask(lanes, v, k), v);
    }
}

/** A rectangle of rows keyed in one call, so that the row loop runs with the wide instructions too. */
template <int B>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void KeyRectMasked(unsigned char* d, size_t dPitch,
                                                                        const unsigned char* s, size_t sPitch, size_t n,
                                                                        i64 rows, const Key& key) {
    for (i64 r = 0; r < rows; r++, d += dPitch, s += sPitch)
        KeyRowMasked<B>(d, s, n, key);
}

bool HaveMaskedStores() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl");
}
#endif

/** Keyed row paths, each also run where a wider one exists. */
enum BlitPath { PATH_PLAIN = 0, PATH_SSE2 = 1, PATH_MASKED = 2 };

int BestBlitPath() {
#if defined(ZOK_MASKED_STORES)
    if (HaveMaskedStores()) return PATH_MASKED;
#endif
#if defined(__SSE2__)
    return PATH_SSE2;
#else
    return PATH_PLAIN;
#endif
}
const int BEST_BLIT_PATH = BestBlitPath();
int blitPath = BEST_BLIT_PATH;

void KeyRow(unsigned char* d, const unsigned char* s, size_t n, const Key& key) {
    size_t done = 0;
#if defined(__SSE2__)
    if (blitPath >= PATH_SSE2) {
        switch (key.bpb) {
            case 1:
                done = KeyRowWords<1>(d, s, n, key);
                break;
            case 2:
                done = KeyRowWords<2>(d, s, n, key);
                break;
            case 3:
                done = KeyRow24(d, s, n, key);
                break;
            default:
                done = KeyRowWords<4>(d, s, n, key);
                break;
        }
    }
#endif
    if (done < n) KeyRowScalar(d + done * key.bpb, s + done * key.bpb, n - done, key.bpb, key.value);
}

/** Keys rows of n pixels, d and s advancing by their pitches. */
void KeyRect(unsigned char* d, size_t dPitch, const unsigned char* s, size_t sPitch, size_t n, i64 rows,
             const Key& key) {
#if defined(ZOK_MASKED_STORES)
    if (blitPath >= PATH_MASKED) {
        switch (key.bpb) {
            case 1:
                KeyRectMasked<1>(d, dPitch, s, sPitch, n, rows, key);
                break;
            case 2:
                KeyRectMasked<2>(d, dPitch, s, sPitch, n, rows, key);
                break;
            case 3:
                KeyRectMasked<3>(d, dPitch, s, sPitch, n, rows, key);
                break;
            default:
                KeyRectMasked<4>(d, dPitch, s, sPitch, n, rows, key);
                break;
        }
        return;
    }
#endif
    for (i64 r = 0; r < rows; r++, d += dPitch, s += sPitch)
        KeyRow(d, s, n, key);
}

// Text drawing.

/** Writes the colour bytes of one pixel at each non-zero cell of one glyph row. */
template <unsigned B>
void GlyphRows(unsigned char* d, size_t pitch, const unsigned char* s, size_t stride, i64 w, i64 h,
               const unsigned char (*pat)[4]) {
    for (i64 r = 0; r < h; r++, d += pitch, s += stride) {
        unsigned char* p = d;
        for (i64 c = 0; c < w; c++, p += B) {
            unsigned v = s[c];
            if (v) memcpy(p, pat[v > 3 ? 3 : v], B);
        }
    }
}

/** The text walk shared by DrawText and DrawTextEx; colours[v] paints the sheet value v (values above 3: [3]). */
void WalkText(ZOKImage& im, int x, int y, const char* text, const unsigned* colours, const ZOKFont* font,
              FontAlign align, int length) {
    const Canvas a = ZOK::ImageCanvas(im);
    if (!font || !text || !a.ok || x > a.x2) return;
    i64 base = align == ALIGN_TOP ? (i64)y + font->ascent - 1 : align == ALIGN_BOTTOM ? (i64)y - font->descent : y;
    if (base - font->ascent > a.y2 || base + font->descent < a.y1) return;
    if (length == 0) return;
    i64 count = length < 0 ? -1 : length;

    unsigned char pat[4][4];
    for (int v = 0; v < 4; v++)
        for (unsigned k = 0; k < 4; k++)
            pat[v][k] = (unsigned char)(colours[v] >> (8 * k));
    const size_t stride = (size_t)((font->bpp + 7u) / 8u) * font->sheetWidth;
    const i64 spacing = font->charSpacing, white = font->whiteSize;

    i64 pen = x;
    for (i64 i = 0; (count < 0 || i < count) && text[i]; i++) {
        unsigned char c = (unsigned char)text[i];
        const ZOKChar* g = font->Glyph(c);
        if (c == ' ') {
            pen += white + spacing;
        } else if (c == '\t') {
            pen += 8 * white + spacing;
        } else if (!g) {
            pen += spacing;
        } else if (g->width == 0 || pen + g->width <= a.x1) {
            pen += g->width + spacing;
        } else {
            // Visible cells: the glyph box cut to the clip and to the part of the cell inside the sheet.
            i64 top = base - g->height + g->offset + 1;
            i64 c0 = std::max<i64>(0, a.x1 - pen), c1 = std::min<i64>(g->width, a.x2 - pen + 1);
            i64 r0 = std::max<i64>(0, a.y1 - top), r1 = std::min<i64>(g->height, a.y2 - top + 1);
            c1 = std::min<i64>(c1, (i64)font->sheetWidth - g->x);
            r1 = std::min<i64>(r1, (i64)font->sheetHeight - g->y);
            if (font->pixels && c0 < c1 && r0 < r1) {
                unsigned char* d = im.pixels + (size_t)(top + r0) * im.pitch + (size_t)(pen + c0) * a.bpb;
                const unsigned char* s = font->pixels + (size_t)(g->y + r0) * stride + (size_t)(g->x + c0);
                switch (a.bpb) {
                    case 1:
                        GlyphRows<1>(d, im.pitch, s, stride, c1 - c0, r1 - r0, pat);
                        break;
                    case 2:
                        GlyphRows<2>(d, im.pitch, s, stride, c1 - c0, r1 - r0, pat);
                        break;
                    case 3:
                        GlyphRows<3>(d, im.pitch, s, stride, c1 - c0, r1 - r0, pat);
                        break;
                    default:
                        GlyphRows<4>(d, im.pitch, s, stride, c1 - c0, r1 - r0, pat);
                        break;
                }
            }
            pen += g->width + spacing;
        }
        if (pen > a.x2) break;
    }
}

}  // namespace

int ZOK::SetBlitPath(int path) {
    blitPath = path < 0 || path > BEST_BLIT_PATH ? BEST_BLIT_PATH : path;
    return blitPath;
}

void ZOK::CanvasCopy(const Canvas& dst, const Canvas& src, long long x, long long y, long long sx, long long sy,
                     long long w, long long h) {
    Blit b;
    if (!ClipBlit(dst, src, x, y, sx, sy, w, h, b)) return;
    CopyRows(dst.pixels + (size_t)b.y * dst.pitch + (size_t)b.x * b.bpb, dst.pitch,
             src.pixels + (size_t)b.sy * src.pitch + (size_t)b.sx * b.bpb, src.pitch, (size_t)b.w * b.bpb, b.h);
}

void ZOK::CanvasKeyCopy(const Canvas& dst, const Canvas& src, long long x, long long y, unsigned key, long long sx,
                        long long sy, long long w, long long h) {
    Blit b;
    if (!ClipBlit(dst, src, x, y, sx, sy, w, h, b)) return;
    KeyRect(dst.pixels + (size_t)b.y * dst.pitch + (size_t)b.x * b.bpb, dst.pitch,
            src.pixels + (size_t)b.sy * src.pitch + (size_t)b.sx * b.bpb, src.pitch, (size_t)b.w, b.h, Key(b.bpb, key));
}

void ZOK::CanvasMove(const Canvas& c, long long sx, long long sy, long long w, long long h, long long dx,
                     long long dy) {
    Blit b;
    if (!ClipBlit(c, c, dx, dy, sx, sy, w, h, b)) return;
    size_t bytes = (size_t)b.w * b.bpb;
    unsigned char* d = c.pixels + (size_t)b.y * c.pitch + (size_t)b.x * b.bpb;
    const unsigned char* s = c.pixels + (size_t)b.sy * c.pitch + (size_t)b.sx * b.bpb;
    if (b.sy <= b.y) {  // moving down: last row first, so no row is overwritten before it moved
        for (i64 r = b.h - 1; r >= 0; r--)
            memmove(d + (size_t)r * c.pitch, s + (size_t)r * c.pitch, bytes);
    } else {
        for (i64 r = 0; r < b.h; r++)
            memmove(d + (size_t)r * c.pitch, s + (size_t)r * c.pitch, bytes);
    }
}

void ZOKImage::CopyImage(int x, int y, ZOKImage* source, int sx, int sy, unsigned int w, unsigned int h) {
    if (!source) return;
    if (source == this) {  // overlapping rows need moves, not copies
        MoveInside(sx, sy, w, h, x, y);
        return;
    }
    ZOK::CanvasCopy(ZOK::ImageCanvas(*this), ZOK::ImageCanvas(*source), x, y, sx, sy, w, h);
}

void ZOKImage::TCopyImage(int x, int y, unsigned int key, ZOKImage* source, int sx, int sy, unsigned int w,
                          unsigned int h) {
    if (!source) return;
    const Canvas dst = ZOK::ImageCanvas(*this);
    if (source == this) {
        // Within one image the rows may overlap: go through a copy of the source rectangle.
        Blit b;
        if (!ClipBlit(dst, dst, x, y, sx, sy, w, h, b)) return;
        ZOKImage part(b.w, b.h, bpp);
        if (!part.pixels) return;
        part.CopyImage(0, 0, this, b.sx, b.sy, b.w, b.h);
        ZOK::CanvasKeyCopy(dst, ZOK::ImageCanvas(part), b.x, b.y, key, 0, 0, b.w, b.h);
        return;
    }
    ZOK::CanvasKeyCopy(dst, ZOK::ImageCanvas(*source), x, y, key, sx, sy, w, h);
}

void ZOKImage::MoveInside(int sx, int sy, unsigned int w, unsigned int h, int dx, int dy) {
    ZOK::CanvasMove(ZOK::ImageCanvas(*this), sx, sy, w, h, dx, dy);
}

void ZOKImage::DrawText(int x, int y, const char* text, unsigned int colour, ZOKFont* font, FontAlign align,
                        int length) {
    const unsigned colours[4] = {colour, colour, colour, colour};
    WalkText(*this, x, y, text, colours, font, align, length);
}

void ZOKImage::DrawTextEx(int x, int y, const char* text, FontParams& params, int length) {
    if (!params.font || !text || !IsDrawable()) return;
    if (params.font->bpp == 2) {
        WalkText(*this, x, y, text, params.colour, params.font, params.align, length);
    } else {
        DrawText(x, y, text, params.colour[3], params.font, params.align, length);
    }
}
