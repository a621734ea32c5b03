// Drawing primitives of ZOKImage: lines, frames, filled rectangles, gradients, circles and disks.
// Coordinates are combined in 64 bits, so that no span end or radius term can wrap. Every primitive picks its
// pixel writer (depth and mode) once per call; the loops below are templates on that writer and store the same
// bytes as FastPut/FastXor would. Wide 24-bit fills use AVX2 where the processor has it, and fills of 2- and
// 4-byte pixels larger than the second-level cache the string stores (both chosen at load time); ZOK::SetFillPath
// lets the tests run the plain 24-bit fills there too.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <type_traits>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#include <unistd.h>
#endif

#include "ZOKImage.h"
#include "ZOKImagePaths_int.h"

namespace {

typedef long long i64;
typedef unsigned long long u64;

// Circles up to this radius run the plain midpoint loop; larger ones only visit the steps that can reach the clip.
const i64 PLAIN_RADIUS = 65536;
// Spans of 2- and 4-byte pixels up to this many bytes are stored inline rather than by the C library's fill.
const size_t SHORT_SPAN = 256;

typedef ZOK::Canvas Target;

inline Target GetTarget(const ZOKImage& im) {
    return ZOK::ImageCanvas(im);
}

/** The bytes a colour leaves in memory at one pixel (little-endian, bpb of them). */
void ColourBytes(unsigned colour, unsigned bpb, unsigned char* out) {
    for (unsigned i = 0; i < bpb; i++)
        out[i] = (unsigned char)(colour >> (8 * i));
}

// Single-pixel writers for one depth (B bytes per pixel) and mode; the same stores as FastPut and FastXor.

template <unsigned B>
struct PutPixel {
    unsigned char bytes[4];
    explicit PutPixel(unsigned colour) { ColourBytes(colour, 4, bytes); }
    void operator()(unsigned char* p) const { memcpy(p, bytes, B); }
};

template <unsigned B>
struct XorPixel {
    unsigned char value;  // the colour's low byte; only 8-bit pixels use it
    explicit XorPixel(unsigned colour) : value((unsigned char)colour) {}
    void operator()(unsigned char* p) const {
        if constexpr (B == 1) {
            *p ^= value;
        } else if constexpr (B == 3) {
            p[0] = (unsigned char)~p[0];
            p[1] = (unsigned char)~p[1];
            p[2] = (unsigned char)~p[2];
        } else {
            typename std::conditional<B == 2, uint16_t, uint32_t>::type w;
            memcpy(&w, p, B);
            w = (decltype(w))~w;
            memcpy(p, &w, B);
        }
    }
};

template <unsigned N, typename F>
void WithMode(bool xorMode, unsigned colour, F&& f) {
    if (xorMode)
        f(XorPixel<N>(colour));
    else
        f(PutPixel<N>(colour));
}

/** Calls f with the writer of the depth and mode: the one depth switch of a primitive. */
template <typename F>
void WithWriter(unsigned bpb, int mode, unsigned colour, F&& f) {
    bool xorMode = mode != ZOKImage::DRAW_NORMAL;
    switch (bpb) {
        case 1:
            WithMode<1>(xorMode, colour, f);
            break;
        case 2:
            WithMode<2>(xorMode, colour, f);
            break;
        case 3:
            WithMode<3>(xorMode, colour, f);
            break;
        default:
            WithMode<4>(xorMode, colour, f);
            break;
    }
}

typedef unsigned char V16 __attribute__((vector_size(16)));

/** Stores a 16-byte pattern over bytes (whole vectors, then the head of the pattern). */
void StoreVectors(unsigned char* p, size_t bytes, const unsigned char* pat, unsigned period) {
    // period is 16 or 48: one or three vectors whose bytes continue each other.
    V16 v[3];
    memcpy(v, pat, period);
    size_t i = 0;
    if (period == 16) {
        for (; i + 16 <= bytes; i += 16)
            memcpy(p + i, &v[0], 16);
    } else {
        for (; i + 48 <= bytes; i += 48) {
            memcpy(p + i, &v[0], 16);
            memcpy(p + i + 16, &v[1], 16);
            memcpy(p + i + 32, &v[2], 16);
        }
    }
    memcpy(p + i, pat, bytes - i);
}

#if defined(__x86_64__)
#define ZOK_WIDE_STORES 1

/** A 3-byte pattern (pat: 48 bytes of it) stored 96 bytes at a time with 32-byte stores. */
__attribute__((target("avx2"))) void StoreWide3(unsigned char* p, size_t bytes, const unsigned char* pat) {
    unsigned char wide[144];  // the pattern from phase 0, long enough to start at phase 1 or 2
    memcpy(wide, pat, 48);
    memcpy(wide + 48, pat, 48);
    memcpy(wide + 96, pat, 48);
    // Up to the next 32-byte boundary first, so that every wide store is aligned.
    size_t head = std::min<size_t>((32 - ((uintptr_t)p & 31)) & 31, bytes);
    memcpy(p, wide, head);
    const unsigned char* base = wide + head % 3;
    const __m256i a = _mm256_loadu_si256((const __m256i*)base);
    const __m256i b = _mm256_loadu_si256((const __m256i*)(base + 32));
    const __m256i c = _mm256_loadu_si256((const __m256i*)(base + 64));
    size_t i = head;
    for (; i + 96 <= bytes; i += 96) {
        _mm256_store_si256((__m256i*)(p + i), a);
        _mm256_store_si256((__m256i*)(p + i + 32), b);
        _mm256_store_si256((__m256i*)(p + i + 64), c);
    }
    memcpy(p + i, base, bytes - i);
}

bool HaveWideStores() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool HAVE_WIDE_STORES = HaveWideStores();
bool wideStores = HAVE_WIDE_STORES;

/**
 * From about the size of the second-level cache up, the processor's string stores fill memory faster than vector
 * loops (the C library's word fill is one; its byte fill already switches): the size from which 4-byte patterns
 * are stored by them, or none where the processor lacks fast string operations.
 */
size_t StringFillFrom() {
    unsigned a, b, c, d;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & (1u << 9))) return SIZE_MAX;  // no ERMS
    long l2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
    return l2 > 0 ? (size_t)l2 : (size_t)1 << 20;
}
const size_t STRING_FILL_FROM = StringFillFrom();

/** Stores words copies of word from p with the string store. */
inline void StoreWords(unsigned char* p, size_t words, uint32_t word) {
    asm volatile("rep stosl" : "+D"(p), "+c"(words) : "a"(word) : "memory");
}
#endif

/** XORs every byte of a span with one value (the colour's low byte at 8 bits, 0xFF above). */
void XorBytes(unsigned char* p, size_t bytes, unsigned char value) {
    V16 v;
    for (int i = 0; i < 16; i++)
        v[i] = value;
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        V16 x;
        memcpy(&x, p + i, 16);
        x ^= v;
        memcpy(p + i, &x, 16);
    }
    for (; i < bytes; i++)
        p[i] ^= value;
}

/**
 * How one colour fills spans at one depth and mode, worked out once per call: XOR of every byte, memset when
 * every byte of the pixel is the same, wmemset for 16- and 32-bit words on 4-byte boundaries (the C library's
 * widest stores), vector stores of a repeating pattern otherwise.
 */
struct SpanFill {
    unsigned bpb;
    bool xorMode;
    bool uniform;
    unsigned char value;  // the XOR byte, or the byte of a uniform fill
    unsigned period;      // bytes of pat in use: 16, or 48 at 24 bits
    unsigned char pat[48];

    SpanFill(unsigned bytesPerPixel, unsigned colour, int mode)
        : bpb(bytesPerPixel), xorMode(mode != ZOKImage::DRAW_NORMAL), uniform(false), value(0), period(16) {
        if (xorMode) {
            value = bpb == 1 ? (unsigned char)colour : 0xFF;
            return;
        }
        unsigned char pixel[4] = {0, 0, 0, 0};
        ColourBytes(colour, bpb, pixel);
        uniform = true;
        for (unsigned i = 1; i < bpb; i++)
            uniform = uniform && pixel[i] == pixel[0];
        value = pixel[0];
        if (uniform) {
            memset(pat, value, 16);
            return;
        }
        if (bpb == 3) {
            period = 48;
            for (unsigned i = 0; i < 48; i += 3) {
                pat[i] = pixel[0];
                pat[i + 1] = pixel[1];
                pat[i + 2] = pixel[2];
            }
        } else {
            const uint32_t word = bpb == 2 ? (colour & 0xFFFFu) * 0x10001u : colour;  // little-endian bytes
            for (unsigned i = 0; i < 16; i += 4)
                memcpy(pat + i, &word, 4);
        }
    }

    /** True when a plain fill of bytes is stored by ShortSpan. */
    bool IsShort(size_t bytes) const { return !xorMode && (uniform || bpb != 3) && bytes <= SHORT_SPAN; }

    /**
     * A span short enough that a call to the C library costs more than the stores: whole vectors, then one more
     * ending at the span's end. Every store starts a whole number of pixels into the span (16, 8 and 4 are
     * multiples of 1, 2 and 4), so the pattern is in phase; a uniform pattern is in phase at 3 bytes too.
     */
    void ShortSpan(unsigned char* p, size_t bytes) const {
        if (bytes >= 16) {
            V16 v;
            memcpy(&v, pat, 16);
            for (size_t i = 0; i + 16 < bytes; i += 16)
                memcpy(p + i, &v, 16);
            memcpy(p + bytes - 16, &v, 16);
        } else if (bytes >= 8) {
            memcpy(p, pat, 8);
            memcpy(p + bytes - 8, pat, 8);
        } else if (bytes >= 4) {
            memcpy(p, pat, 4);
            memcpy(p + bytes - 4, pat, 4);
        } else {
            memcpy(p, pat, bytes);
        }
    }

    /** Writes n pixels starting at p. */
    void Write(unsigned char* p, size_t n) const {
        if (xorMode) {
            XorBytes(p, n * bpb, value);
            return;
        }
        const size_t bytes = n * bpb;
        if (IsShort(bytes)) {
            ShortSpan(p, bytes);
            return;
        }
        if (uniform) {
            memset(p, value, bytes);
            return;
        }
        if (bpb == 2 && n && ((uintptr_t)p & 3) != 0) {  // one pixel up to the next word boundary
            memcpy(p, pat, 2);
            p += 2;
            n--;
        }
#if defined(ZOK_WIDE_STORES)
        if ((bpb == 2 || bpb == 4) && ((uintptr_t)p & 3) == 0 && n * bpb >= STRING_FILL_FROM) {
            uint32_t word;
            memcpy(&word, pat, 4);
            const size_t words = n * bpb / 4;
            StoreWords(p, words, word);
            memcpy(p + words * 4, pat, n * bpb - words * 4);  // an odd 2-byte pixel
            return;
        }
#endif
        if (sizeof(wchar_t) == 4 && (bpb == 2 || bpb == 4) && ((uintptr_t)p & 3) == 0) {
            wchar_t word;
            memcpy(&word, pat, 4);
            size_t words = n * bpb / 4;
            wmemset(reinterpret_cast<wchar_t*>(p), word, words);
            memcpy(p + words * 4, pat, n * bpb - words * 4);
            return;
        }
#if defined(ZOK_WIDE_STORES)
        if (bpb == 3 && wideStores && n * 3 >= 96) {
            StoreWide3(p, n * 3, pat);
            return;
        }
#endif
        StoreVectors(p, n * bpb, pat, period);
    }
};

void HSpan(const Target& t, const SpanFill& fill, i64 x, i64 y, u64 length) {
    if (!t.ok || length == 0) return;
    length = std::min<u64>(length, 1ull << 40);  // longer than any area: the end cannot wrap
    i64 xe = x + (i64)length - 1;
    if (y < t.y1 || y > t.y2 || x > t.x2 || xe < t.x1) return;
    x = std::max(x, t.x1);
    xe = std::min(xe, t.x2);
    fill.Write(t.pixels + (size_t)y * t.pitch + (size_t)x * t.bpb, (size_t)(xe - x + 1));
}

void VSpan(const Target& t, i64 x, i64 y, u64 length, unsigned colour, int mode) {
    if (!t.ok || length == 0) return;
    length = std::min<u64>(length, 1ull << 40);
    i64 ye = y + (i64)length - 1;
    if (x < t.x1 || x > t.x2 || y > t.y2 || ye < t.y1) return;
    y = std::max(y, t.y1);
    ye = std::min(ye, t.y2);
    unsigned char* p = t.pixels + (size_t)y * t.pitch + (size_t)x * t.bpb;
    size_t n = (size_t)(ye - y + 1), pitch = t.pitch;
    WithWriter(t.bpb, mode, colour, [&](const auto& put) {
        unsigned char* q = p;
        for (size_t i = 0; i < n; i++, q += pitch)
            put(q);
    });
}

/** The rectangle cut to the clip; false when nothing of it is visible. */
bool ClipRect(const Target& t, i64& x, i64& y, i64& w, i64& h) {
    if (!t.ok || w <= 0 || h <= 0) return false;
    i64 xe = x + w - 1, ye = y + h - 1;
    if (x > t.x2 || xe < t.x1 || y > t.y2 || ye < t.y1) return false;
    x = std::max(x, t.x1);
    y = std::max(y, t.y1);
    w = std::min(xe, t.x2) - x + 1;
    h = std::min(ye, t.y2) - y + 1;
    return true;
}

/** Fills a clipped rectangle whose first row is already written: every other row is a copy of it. */
void CopyFirstRow(const Target& t, unsigned char* row, size_t bytes, i64 rows) {
    unsigned char* p = row;
    for (i64 r = 1; r < rows; r++) {
        p += t.pitch;
        memcpy(p, row, bytes);
    }
}

/** Left to right: every column's colour on the first row (B bytes per pixel); the caller copies the rows. */
template <unsigned B>
void GradientColumns(unsigned char* row, i64 n, int channels, float* value, const float* step) {
    for (i64 i = 0; i < n; i++, row += B) {
        unsigned colour;
        if (channels == 1) {
            colour = (unsigned)(i64)value[0];
        } else {
            colour = 0xFF000000u;
            for (int c = 0; c < 3; c++) {
                i64 v = std::min<i64>(std::max<i64>((i64)value[c], 0), 255);
                colour += (unsigned)v << (8 * c);
            }
        }
        for (int c = 0; c < channels; c++)
            value[c] += step[c];
        const PutPixel<B> put(colour);
        put(row);
    }
}

// Midpoint circle helpers. For a radius r the loop plots at step x the row y = Rows(x), the largest y with
// x^2 + y(y - 1) < r^2 (y = r at x = 0); its decision variable there is (x + 1)^2 + y(y - 1) - r^2.
i64 Rows(i64 r, i64 x) {
    if (x == 0) return r;
    __int128 rest = (__int128)r * r - (__int128)x * x;
    if (rest <= 0) return -1;
    i64 y = (i64)((1.0L + sqrtl(4.0L * (long double)rest + 1.0L)) / 2.0L);
    while (y > 0 && (__int128)y * (y - 1) >= rest)
        y--;
    while ((__int128)(y + 1) * y < rest)
        y++;
    return y;
}

struct MidState {
    i64 x, y, d, dE, dSE;
    void Start(i64 r, i64 x0) {
        x = x0;
        y = Rows(r, x0);
        d = (i64)((__int128)(x + 1) * (x + 1) + (__int128)y * (y - 1) - (__int128)r * r);
        dE = 2 * x + 3;
        dSE = 2 * x - 2 * y + 5;
    }
    /** Advances one step; true when y went down. */
    bool Step() {
        bool down = d >= 0;
        if (down) {
            d += dSE;
            dE += 2;
            dSE += 4;
            y--;
        } else {
            d += dE;
            dE += 2;
            dSE += 2;
        }
        x++;
        return down;
    }
};

/** A closed range of loop steps. */
struct Interval {
    i64 a, b;
};

/** Cuts the ranges to [lo, hi] and merges them into ascending disjoint ones; returns how many remain. */
int Merge(Interval* iv, int n, i64 lo, i64 hi) {
    int m = 0;
    for (int i = 0; i < n; i++) {
        Interval c = {std::max(iv[i].a, lo), std::min(iv[i].b, hi)};
        if (c.a <= c.b) iv[m++] = c;
    }
    for (int i = 1; i < m; i++)  // at most four ranges: an insertion sort
        for (int j = i; j > 0 && iv[j].a < iv[j - 1].a; j--)
            std::swap(iv[j], iv[j - 1]);
    int k = 0;
    for (int i = 0; i < m; i++) {
        if (k > 0 && iv[i].a <= iv[k - 1].b + 1) {
            iv[k - 1].b = std::max(iv[k - 1].b, iv[i].b);
        } else {
            iv[k++] = iv[i];
        }
    }
    return k;
}

/** floor(a * b / c) and its remainder for a, b >= 0 and c > 0, in 64 bits when the product fits. */
void MulDiv(i64 a, i64 b, i64 c, i64& quotient, i64& remainder) {
    if (a == 0 || b == 0) {
        quotient = remainder = 0;
    } else if (a < (1LL << 31) && b < (1LL << 31)) {
        quotient = a * b / c;
        remainder = a * b % c;
    } else {
        __int128 p = (__int128)a * b;
        quotient = (i64)(p / c);
        remainder = (i64)(p % c);
    }
}

inline bool Inside(i64 v, i64 lo, i64 hi) {
    return v >= lo && v <= hi;
}

/**
 * Runs the midpoint loop from state s while x <= y and x <= xEnd, plotting the eight symmetric points of each
 * step. Row and column byte offsets follow the loop by additions; they are kept modulo 2^64 (size_t), so those of
 * rows or columns outside the image may wrap, but the sum for a point inside the clip is its true offset.
 */
template <bool CLIP, typename W>
void CircleRun(const W& put, const Target& t, i64 cx, i64 cy, MidState& s, i64 xEnd) {
    const size_t pitch = t.pitch, bpb = t.bpb;
    unsigned char* base = t.pixels;
    size_t rowYp = (size_t)(cy + s.y) * pitch, rowYm = (size_t)(cy - s.y) * pitch;
    size_t rowXp = (size_t)(cy + s.x) * pitch, rowXm = (size_t)(cy - s.x) * pitch;
    size_t colXp = (size_t)(cx + s.x) * bpb, colXm = (size_t)(cx - s.x) * bpb;
    size_t colYp = (size_t)(cx + s.y) * bpb, colYm = (size_t)(cx - s.y) * bpb;
    while (s.x <= s.y && s.x <= xEnd) {
        const i64 x = s.x, y = s.y;
        // Which of the four columns and four rows of this step lie in the clip (all of them, for a circle that
        // lies wholly inside), and which points the symmetry conditions leave out.
        bool cxp = !CLIP || Inside(cx + x, t.x1, t.x2), cxm = x != 0 && (!CLIP || Inside(cx - x, t.x1, t.x2));
        bool cyp = !CLIP || Inside(cx + y, t.x1, t.x2), cym = y != 0 && (!CLIP || Inside(cx - y, t.x1, t.x2));
        bool ryp = !CLIP || Inside(cy + y, t.y1, t.y2), rym = y != 0 && (!CLIP || Inside(cy - y, t.y1, t.y2));
        bool rxp = !CLIP || Inside(cy + x, t.y1, t.y2), rxm = x != 0 && (!CLIP || Inside(cy - x, t.y1, t.y2));
        if (cxp && ryp) put(base + (rowYp + colXp));
        if (cxm && ryp) put(base + (rowYp + colXm));
        if (cxp && rym) put(base + (rowYm + colXp));
        if (cxm && rym) put(base + (rowYm + colXm));
        if (x != y) {
            if (cyp && rxp) put(base + (rowXp + colYp));
            if (cyp && rxm) put(base + (rowXm + colYp));
            if (cym && rxp) put(base + (rowXp + colYm));
            if (cym && rxm) put(base + (rowXm + colYm));
        }
        if (s.Step()) {
            rowYp -= pitch;
            rowYm += pitch;
            colYp -= bpb;
            colYm += bpb;
        }
        rowXp += pitch;
        rowXm -= pitch;
        colXp += bpb;
        colXm -= bpb;
    }
}

/** Runs n steps of a line from byte offset off: one pixel each, the minor step when the accumulator overflows. */
template <typename W>
void LineRun(const W& put, unsigned char* base, size_t off, size_t majorStep, size_t minorStep, i64 n, i64 acc,
             i64 across, i64 count) {
    for (i64 i = 0; i < n; i++) {
        put(base + off);
        acc += across;
        if (acc >= count) {
            acc -= count;
            off += minorStep;
        }
        off += majorStep;  // wraps modulo 2^64 for a negative step
    }
}

}  // namespace

ZOK::Canvas ZOK::ImageCanvas(const ZOKImage& im) {
    Canvas c = {};
    if (!im.IsDrawable()) return c;
    c.bpb = im.BytesPerPixel();
    if ((u64)im.pitch < (u64)im.width * c.bpb) return c;
    c.readable = true;
    c.width = im.width;
    c.height = im.height;
    c.pixels = im.pixels;
    c.pitch = im.pitch;
    c.bpp = im.bpp;
    c.x1 = std::max<i64>(im.clipx1, 0);
    c.x2 = std::min<i64>(im.clipx2, (i64)im.width - 1);
    c.y1 = std::max<i64>(im.clipy1, 0);
    c.y2 = std::min<i64>(im.clipy2, (i64)im.height - 1);
    c.ok = c.x1 <= c.x2 && c.y1 <= c.y2;
    return c;
}

void ZOK::CanvasHLine(const Canvas& c, long long x, long long y, unsigned long long length, unsigned colour, int mode) {
    if (!c.ok || length == 0) return;
    HSpan(c, SpanFill(c.bpb, colour, mode), x, y, length);
}

void ZOK::CanvasRectangle(const Canvas& c, long long x, long long y, long long w, long long h, unsigned colour,
                          int mode) {
    if (!ClipRect(c, x, y, w, h)) return;
    unsigned char* row = c.pixels + (size_t)y * c.pitch + (size_t)x * c.bpb;
    SpanFill fill(c.bpb, colour, mode);
    if ((size_t)w * c.bpb == c.pitch) {  // whole rows: one block
        fill.Write(row, (size_t)w * (size_t)h);
        return;
    }
    const size_t bytes = (size_t)w * c.bpb;
    if (fill.IsShort(bytes)) {  // sprite-sized boxes: the row loop around the inline stores
        for (i64 r = 0; r < h; r++, row += c.pitch)
            fill.ShortSpan(row, bytes);
        return;
    }
    for (i64 r = 0; r < h; r++, row += c.pitch)
        fill.Write(row, (size_t)w);
}

void ZOK::CanvasVLine(const Canvas& c, long long x, long long y, unsigned long long length, unsigned colour, int mode) {
    VSpan(c, x, y, length, colour, mode);
}

int ZOK::SetFillPath(int path) {
#if defined(ZOK_WIDE_STORES)
    wideStores = HAVE_WIDE_STORES && path != 0;
    return wideStores ? 1 : 0;
#else
    (void)path;
    return 0;
#endif
}

void ZOKImage::HLine(int x, int y, unsigned int length, unsigned int colour, DrawMode mode) {
    ZOK::CanvasHLine(GetTarget(*this), x, y, length, colour, mode);
}

void ZOKImage::VLine(int x, int y, unsigned int length, unsigned int colour, DrawMode mode) {
    ZOK::CanvasVLine(GetTarget(*this), x, y, length, colour, mode);
}

void ZOKImage::Line(int x1, int y1, int x2, int y2, unsigned int colour, DrawMode mode) {
    Target t = GetTarget(*this);
    if (!t.ok) return;
    i64 dx = (i64)x2 - x1, dy = (i64)y2 - y1;
    i64 sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
    i64 nx = (dx < 0 ? -dx : dx) + 1, ny = (dy < 0 ? -dy : dy) + 1;
    bool xMajor = nx >= ny;
    // Step i of the loop is at major coordinate m0 + s * i and its minor coordinate has moved
    // k(i) = floor(i * across / count) times, which never decreases. So the steps whose point lies in the clip
    // form one range, the intersection of the major and the minor one, and only those are run.
    i64 count = xMajor ? nx : ny, across = xMajor ? ny : nx;
    i64 m0 = xMajor ? x1 : y1, s = xMajor ? sx : sy;
    i64 n0 = xMajor ? y1 : x1, sm = xMajor ? sy : sx;
    i64 lo = xMajor ? t.x1 : t.y1, hi = xMajor ? t.x2 : t.y2;
    i64 mlo = xMajor ? t.y1 : t.x1, mhi = xMajor ? t.y2 : t.x2;
    i64 first = s > 0 ? lo - m0 : m0 - hi, last = s > 0 ? hi - m0 : m0 - lo;
    first = std::max<i64>(first, 0);
    last = std::min(last, count - 1);
    i64 ka = sm > 0 ? mlo - n0 : n0 - mhi, kb = sm > 0 ? mhi - n0 : n0 - mlo;
    ka = std::max<i64>(ka, 0);
    if (first > last || ka > kb) return;
    // k(i) >= ka exactly when i >= ceil(ka * count / across); k(i) <= kb exactly when i * across < (kb + 1) * count.
    // A line whose minor span lies inside the clip needs neither (k(count - 1) < across), nor any division.
    if (ka > 0) {
        __int128 ia = ((__int128)ka * count + across - 1) / across;
        if (ia > first) first = (i64)std::min<__int128>(ia, (__int128)last + 1);
    }
    if (kb + 1 < across) {
        __int128 ib = ((__int128)(kb + 1) * count - 1) / across;
        if (ib < last) last = (i64)ib;
    }
    if (first > last) return;
    i64 moved, acc;
    MulDiv(first, across, count, moved, acc);
    i64 x = xMajor ? x1 + sx * first : x1 + sx * moved;
    i64 y = xMajor ? y1 + sy * moved : y1 + sy * first;
    size_t off = (size_t)y * t.pitch + (size_t)x * t.bpb;
    size_t stepX = sx > 0 ? t.bpb : (size_t)0 - t.bpb, stepY = sy > 0 ? t.pitch : (size_t)0 - t.pitch;
    size_t majorStep = xMajor ? stepX : stepY, minorStep = xMajor ? stepY : stepX;
    WithWriter(t.bpb, mode, colour, [&](const auto& put) {
        LineRun(put, t.pixels, off, majorStep, minorStep, last - first + 1, acc, across, count);
    });
}

void ZOKImage::Frame(int x, int y, unsigned int w, unsigned int h, unsigned int colour, DrawMode mode) {
    Target t = GetTarget(*this);
    if (!t.ok || w == 0 || h == 0) return;  // a rectangle with no area has no outline
    SpanFill fill(t.bpb, colour, mode);
    HSpan(t, fill, x, y, w);
    HSpan(t, fill, x, (i64)y + h - 1, w);
    if (h > 2) {
        VSpan(t, x, (i64)y + 1, h - 2, colour, mode);
        VSpan(t, (i64)x + w - 1, (i64)y + 1, h - 2, colour, mode);
    }
}

void ZOKImage::Rectangle(int x, int y, unsigned int w, unsigned int h, unsigned int colour, DrawMode mode) {
    ZOK::CanvasRectangle(GetTarget(*this), x, y, w, h, colour, mode);
}

void ZOKImage::Gradient(int x, int y, unsigned int w, unsigned int h, unsigned int colour1, unsigned int colour2,
                        int direction, DrawMode mode) {
    if (colour1 == colour2) {
        Rectangle(x, y, w, h, colour1, mode);
        return;
    }
    if (mode != DRAW_NORMAL || (direction != 0 && direction != 1)) return;
    Target t = GetTarget(*this);
    i64 rx = x, ry = y, rw = w, rh = h;
    if (!ClipRect(t, rx, ry, rw, rh)) return;
    i64 n = direction == 0 ? rh : rw;
    unsigned char* origin = t.pixels + (size_t)ry * t.pitch + (size_t)rx * t.bpb;
    size_t rowBytes = (size_t)rw * t.bpb;

    // One running value per channel (a whole index at 8 bits); one row or column means no step at all.
    int channels = t.bpb == 1 ? 1 : 3;
    float value[3], step[3];
    for (int c = 0; c < channels; c++) {
        i64 c1 = channels == 1 ? colour1 : (colour1 >> (8 * c)) & 0xFF;
        i64 c2 = channels == 1 ? colour2 : (colour2 >> (8 * c)) & 0xFF;
        value[c] = (float)c1 + 0.5f;
        step[c] = n > 1 ? (float)(c2 - c1) / (float)(n - 1) : 0.0f;
    }
    if (direction == 0) {
        unsigned char* row = origin;
        for (i64 i = 0; i < n; i++, row += t.pitch) {
            unsigned colour;
            if (channels == 1) {
                colour = (unsigned)(i64)value[0];
            } else {
                colour = 0xFF000000u;
                for (int c = 0; c < 3; c++) {
                    i64 v = std::min<i64>(std::max<i64>((i64)value[c], 0), 255);
                    colour += (unsigned)v << (8 * c);
                }
            }
            for (int c = 0; c < channels; c++)
                value[c] += step[c];
            SpanFill(t.bpb, colour, DRAW_NORMAL).Write(row, (size_t)rw);
        }
        return;
    }
    // Columns: the first row holds every column's colour; the rows below repeat it.
    switch (t.bpb) {
        case 1:
            GradientColumns<1>(origin, n, channels, value, step);
            break;
        case 2:
            GradientColumns<2>(origin, n, channels, value, step);
            break;
        case 3:
            GradientColumns<3>(origin, n, channels, value, step);
            break;
        default:
            GradientColumns<4>(origin, n, channels, value, step);
            break;
    }
    CopyFirstRow(t, origin, rowBytes, rh);
}

void ZOKImage::Circle(int xc, int yc, int radius, unsigned int colour, DrawMode mode) {
    Target t = GetTarget(*this);
    if (!t.ok || radius < 0) return;
    i64 r = radius, cx = xc, cy = yc;
    if (cx + r < t.x1 || cx - r > t.x2 || cy + r < t.y1 || cy - r > t.y2) return;
    // Every point has one coordinate at xc +- x or yc +- x, so only the steps whose x puts that coordinate
    // inside the clip can draw anything; small circles run every step.
    Interval iv[4] = {{t.x1 - cx, t.x2 - cx}, {cx - t.x2, cx - t.x1}, {t.y1 - cy, t.y2 - cy}, {cy - t.y2, cy - t.y1}};
    int n = 1;
    if (r <= PLAIN_RADIUS) {
        iv[0] = {0, r};
    } else {
        n = Merge(iv, 4, 0, r);
    }
    bool inside = cx - r >= t.x1 && cx + r <= t.x2 && cy - r >= t.y1 && cy + r <= t.y2;
    WithWriter(t.bpb, mode, colour, [&](const auto& put) {
        for (int k = 0; k < n; k++) {
            MidState s;
            s.Start(r, iv[k].a);
            if (inside) {
                CircleRun<false>(put, t, cx, cy, s, iv[k].b);
            } else {
                CircleRun<true>(put, t, cx, cy, s, iv[k].b);
            }
        }
    });
}

void ZOKImage::Disk(int xc, int yc, int radius, unsigned int colour, DrawMode mode) {
    Target t = GetTarget(*this);
    if (!t.ok || radius < 0) return;
    i64 r = radius, cx = xc, cy = yc;
    if (cx + r < t.x1 || cx - r > t.x2 || cy + r < t.y1 || cy - r > t.y2) return;
    SpanFill fill(t.bpb, colour, mode);
    MidState s;
    if (r <= PLAIN_RADIUS) {
        s.Start(r, 0);
        while (s.x <= s.y) {
            HSpan(t, fill, cx - s.y, cy - s.x, 2 * (u64)s.y);
            if (s.x != 0) HSpan(t, fill, cx - s.y, cy + s.x, 2 * (u64)s.y);
            if (s.d >= 0 && s.x != s.y) {
                HSpan(t, fill, cx - s.x, cy - s.y, 2 * (u64)s.x);
                if (s.y != 0) HSpan(t, fill, cx - s.x, cy + s.y, 2 * (u64)s.x);
            }
            s.Step();
        }
        return;
    }
    // Spans on rows yc +- x: run the steps whose x reaches a clip row.
    Interval iv[2] = {{t.y1 - cy, t.y2 - cy}, {cy - t.y2, cy - t.y1}};
    int n = Merge(iv, 2, 0, r);
    for (int k = 0; k < n; k++) {
        s.Start(r, iv[k].a);
        while (s.x <= s.y && s.x <= iv[k].b) {
            HSpan(t, fill, cx - s.y, cy - s.x, 2 * (u64)s.y);
            if (s.x != 0) HSpan(t, fill, cx - s.y, cy + s.x, 2 * (u64)s.y);
            s.Step();
        }
    }
    // Spans on rows yc +- y: drawn at the last step of each y (where y goes down), for the y that reach a clip row.
    Interval rows[2] = {{t.y1 - cy, t.y2 - cy}, {cy - t.y2, cy - t.y1}};
    n = Merge(rows, 2, 0, r);
    for (int k = 0; k < n; k++) {
        for (i64 v = rows[k].a; v <= rows[k].b; v++) {
            __int128 rest = (__int128)r * r - (__int128)v * (v - 1);
            if (rest <= 0) continue;
            // The last x with x^2 < rest.
            i64 xv = (i64)sqrtl((long double)(rest - 1));
            while (xv > 0 && (__int128)xv * xv >= rest)
                xv--;
            while ((__int128)(xv + 1) * (xv + 1) < rest)
                xv++;
            if (xv >= v || Rows(r, xv) != v) continue;
            HSpan(t, fill, cx - xv, cy - v, 2 * (u64)xv);
            if (v != 0) HSpan(t, fill, cx - xv, cy + v, 2 * (u64)xv);
        }
    }
}
