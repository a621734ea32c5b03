// Drawing primitives of ZOKImage: lines, frames, filled rectangles, gradients, circles and disks.
// Coordinates are combined in 64 bits, so that no span end or radius term can wrap. Wide 24-bit fills use
// AVX2 where the processor has it; ZOK::SetFillPath lets the tests run the plain fills there too.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "ZOKImage.h"
#include "ZOKImagePaths_int.h"

namespace {

typedef long long i64;
typedef unsigned long long u64;

// Circles up to this radius run the plain midpoint loop; larger ones only visit the steps that can reach the clip.
const i64 PLAIN_RADIUS = 65536;

/** The clipping rectangle cut to the image, and what the inner loops need; ok is false when nothing can be drawn. */
struct Target {
    bool ok;
    i64 x1, x2, y1, y2;
    unsigned char* pixels;
    size_t pitch;
    unsigned bpb;
};

Target GetTarget(const ZOKImage& im) {
    Target t = {};
    if (!im.IsDrawable()) return t;
    t.bpb = im.BytesPerPixel();
    if ((u64)im.pitch < (u64)im.width * t.bpb) return t;
    t.x1 = std::max<i64>(im.clipx1, 0);
    t.x2 = std::min<i64>(im.clipx2, (i64)im.width - 1);
    t.y1 = std::max<i64>(im.clipy1, 0);
    t.y2 = std::min<i64>(im.clipy2, (i64)im.height - 1);
    t.pixels = im.pixels;
    t.pitch = im.pitch;
    t.ok = t.x1 <= t.x2 && t.y1 <= t.y2;
    return t;
}

/** The bytes a colour leaves in memory at one pixel (little-endian, bpb of them). */
void ColourBytes(unsigned colour, unsigned bpb, unsigned char* out) {
    for (unsigned i = 0; i < bpb; i++)
        out[i] = (unsigned char)(colour >> (8 * i));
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
#endif

/**
 * Fills n pixels of bpb bytes each with one pixel's bytes: memset when every byte is the same, wmemset for
 * 16- and 32-bit words on 4-byte boundaries (the C library's widest stores), vector stores otherwise.
 */
void FillPixels(unsigned char* p, size_t n, const unsigned char* pixel, unsigned bpb) {
    bool uniform = true;
    for (unsigned i = 1; i < bpb; i++)
        uniform = uniform && pixel[i] == pixel[0];
    if (uniform) {
        memset(p, pixel[0], n * bpb);
        return;
    }
    if (bpb == 2 && n && ((uintptr_t)p & 3) != 0) {  // one pixel up to the next word boundary
        memcpy(p, pixel, 2);
        p += 2;
        n--;
    }
    unsigned char pat[48];
    unsigned period = bpb == 3 ? 48 : 16;
    if (bpb == 3) {
        for (unsigned i = 0; i < period; i += 3) {
            pat[i] = pixel[0];
            pat[i + 1] = pixel[1];
            pat[i + 2] = pixel[2];
        }
    } else {
        for (unsigned i = 0; i < period; i++)
            pat[i] = pixel[i & (bpb - 1)];
    }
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

/** XORs every byte of a span with one value (the colour's low byte at 8 bits, 0xFF above). */
void XorBytes(unsigned char* p, size_t bytes, unsigned char value) {
    typedef unsigned char V16 __attribute__((vector_size(16)));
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

unsigned char XorValue(unsigned bpb, unsigned colour) {
    return bpb == 1 ? (unsigned char)colour : 0xFF;
}

/** Writes n pixels of a span starting at p in the given mode. */
void WriteSpan(const Target& t, unsigned char* p, size_t n, unsigned colour, int mode) {
    if (mode != ZOKImage::DRAW_NORMAL) {
        XorBytes(p, n * t.bpb, XorValue(t.bpb, colour));
        return;
    }
    unsigned char pat[4] = {0, 0, 0, 0};
    ColourBytes(colour, t.bpb, pat);
    FillPixels(p, n, pat, t.bpb);
}

void HSpan(const Target& t, i64 x, i64 y, u64 length, unsigned colour, int mode) {
    if (!t.ok || length == 0) return;
    i64 xe = x + (i64)length - 1;  // length < 2^33 here, so this cannot wrap
    if (y < t.y1 || y > t.y2 || x > t.x2 || xe < t.x1) return;
    x = std::max(x, t.x1);
    xe = std::min(xe, t.x2);
    WriteSpan(t, t.pixels + (size_t)y * t.pitch + (size_t)x * t.bpb, (size_t)(xe - x + 1), colour, mode);
}

template <unsigned B>
void ColumnLoop(unsigned char* p, size_t pitch, size_t n, unsigned colour, int mode) {
    if (mode != ZOKImage::DRAW_NORMAL) {
        unsigned char v = XorValue(B, colour);
        for (size_t i = 0; i < n; i++, p += pitch)
            for (unsigned k = 0; k < B; k++)
                p[k] ^= v;
        return;
    }
    unsigned char pat[4] = {0, 0, 0, 0};
    ColourBytes(colour, B, pat);
    for (size_t i = 0; i < n; i++, p += pitch)
        memcpy(p, pat, B);
}

void VSpan(const Target& t, i64 x, i64 y, u64 length, unsigned colour, int mode) {
    if (!t.ok || length == 0) return;
    i64 ye = y + (i64)length - 1;
    if (x < t.x1 || x > t.x2 || y > t.y2 || ye < t.y1) return;
    y = std::max(y, t.y1);
    ye = std::min(ye, t.y2);
    unsigned char* p = t.pixels + (size_t)y * t.pitch + (size_t)x * t.bpb;
    size_t n = (size_t)(ye - y + 1);
    switch (t.bpb) {
        case 1:
            ColumnLoop<1>(p, t.pitch, n, colour, mode);
            break;
        case 2:
            ColumnLoop<2>(p, t.pitch, n, colour, mode);
            break;
        case 3:
            ColumnLoop<3>(p, t.pitch, n, colour, mode);
            break;
        default:
            ColumnLoop<4>(p, t.pitch, n, colour, mode);
            break;
    }
}

/** One point of a line or circle, clipped on its own. */
inline void Plot(ZOKImage& im, const Target& t, i64 x, i64 y, unsigned colour, int mode) {
    if (x < t.x1 || x > t.x2 || y < t.y1 || y > t.y2) return;
    unsigned offset = (unsigned)((size_t)y * t.pitch + (size_t)x * t.bpb);
    if (mode != ZOKImage::DRAW_NORMAL) {
        im.FastXor(offset, colour);
    } else {
        im.FastPut(offset, colour);
    }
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
    std::sort(iv, iv + m, [](const Interval& p, const Interval& q) { return p.a < q.a; });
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

void CirclePoints(ZOKImage& im, const Target& t, i64 xc, i64 yc, i64 x, i64 y, unsigned colour, int mode) {
    Plot(im, t, xc + x, yc + y, colour, mode);
    if (x != 0) Plot(im, t, xc - x, yc + y, colour, mode);
    if (y != 0) Plot(im, t, xc + x, yc - y, colour, mode);
    if (x != 0 && y != 0) Plot(im, t, xc - x, yc - y, colour, mode);
    if (x != y) {
        Plot(im, t, xc + y, yc + x, colour, mode);
        if (x != 0) Plot(im, t, xc + y, yc - x, colour, mode);
        if (y != 0) Plot(im, t, xc - y, yc + x, colour, mode);
        if (x != 0 && y != 0) Plot(im, t, xc - y, yc - x, colour, mode);
    }
}

}  // namespace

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
    HSpan(GetTarget(*this), x, y, length, colour, mode);
}

void ZOKImage::VLine(int x, int y, unsigned int length, unsigned int colour, DrawMode mode) {
    VSpan(GetTarget(*this), x, y, length, colour, mode);
}

void ZOKImage::Line(int x1, int y1, int x2, int y2, unsigned int colour, DrawMode mode) {
    Target t = GetTarget(*this);
    if (!t.ok) return;
    i64 dx = (i64)x2 - x1, dy = (i64)y2 - y1;
    i64 sx = dx >= 0 ? 1 : -1, sy = dy >= 0 ? 1 : -1;
    i64 nx = (dx < 0 ? -dx : dx) + 1, ny = (dy < 0 ? -dy : dy) + 1;
    bool xMajor = nx >= ny;
    // Step i of the loop is at major coordinate start + s * i, its minor coordinate has moved
    // floor(i * minorSpan / majorSpan) times: only the steps whose major coordinate lies in the clip are run.
    i64 count = xMajor ? nx : ny, across = xMajor ? ny : nx;
    i64 m0 = xMajor ? x1 : y1, s = xMajor ? sx : sy;
    i64 lo = xMajor ? t.x1 : t.y1, hi = xMajor ? t.x2 : t.y2;
    i64 first = s > 0 ? lo - m0 : m0 - hi, last = s > 0 ? hi - m0 : m0 - lo;
    first = std::max<i64>(first, 0);
    last = std::min(last, count - 1);
    if (first > last) return;
    __int128 total = (__int128)first * across;
    i64 moved = (i64)(total / count), acc = (i64)(total % count);
    i64 x = xMajor ? x1 + sx * first : x1 + sx * moved;
    i64 y = xMajor ? y1 + sy * moved : y1 + sy * first;
    for (i64 i = first; i <= last; i++) {
        Plot(*this, t, x, y, colour, mode);
        acc += across;
        if (xMajor) {
            if (acc >= count) {
                acc -= count;
                y += sy;
            }
            x += sx;
        } else {
            if (acc >= count) {
                acc -= count;
                x += sx;
            }
            y += sy;
        }
    }
}

void ZOKImage::Frame(int x, int y, unsigned int w, unsigned int h, unsigned int colour, DrawMode mode) {
    Target t = GetTarget(*this);
    if (!t.ok || w == 0 || h == 0) return;  // a rectangle with no area has no outline
    HSpan(t, x, y, w, colour, mode);
    HSpan(t, x, (i64)y + h - 1, w, colour, mode);
    if (h > 2) {
        VSpan(t, x, (i64)y + 1, h - 2, colour, mode);
        VSpan(t, (i64)x + w - 1, (i64)y + 1, h - 2, colour, mode);
    }
}

void ZOKImage::Rectangle(int x, int y, unsigned int w, unsigned int h, unsigned int colour, DrawMode mode) {
    Target t = GetTarget(*this);
    i64 rx = x, ry = y, rw = w, rh = h;
    if (!ClipRect(t, rx, ry, rw, rh)) return;
    unsigned char* row = t.pixels + (size_t)ry * t.pitch + (size_t)rx * t.bpb;
    size_t bytes = (size_t)rw * t.bpb;
    if (mode != DRAW_NORMAL) {
        unsigned char v = XorValue(t.bpb, colour);
        for (i64 r = 0; r < rh; r++, row += t.pitch)
            XorBytes(row, bytes, v);
        return;
    }
    if (bytes == t.pitch) {  // whole rows: one block
        WriteSpan(t, row, (size_t)rw * (size_t)rh, colour, DRAW_NORMAL);
        return;
    }
    for (i64 r = 0; r < rh; r++, row += t.pitch)
        WriteSpan(t, row, (size_t)rw, colour, DRAW_NORMAL);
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
    for (i64 i = 0; i < n; i++) {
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
        if (direction == 0) {
            WriteSpan(t, origin + (size_t)i * t.pitch, (size_t)rw, colour, DRAW_NORMAL);
        } else {
            unsigned char pat[4] = {0, 0, 0, 0};
            ColourBytes(colour, t.bpb, pat);
            memcpy(origin + (size_t)i * t.bpb, pat, t.bpb);
        }
    }
    // Columns: the first row holds every column's colour; the rows below repeat it.
    if (direction == 1) CopyFirstRow(t, origin, rowBytes, rh);
}

void ZOKImage::Circle(int xc, int yc, int radius, unsigned int colour, DrawMode mode) {
    Target t = GetTarget(*this);
    if (!t.ok || radius < 0) return;
    i64 r = radius, cx = xc, cy = yc;
    if (cx + r < t.x1 || cx - r > t.x2 || cy + r < t.y1 || cy - r > t.y2) return;
    MidState s;
    if (r <= PLAIN_RADIUS) {
        s.Start(r, 0);
        while (s.x <= s.y) {
            CirclePoints(*this, t, cx, cy, s.x, s.y, colour, mode);
            s.Step();
        }
        return;
    }
    // Every point has one coordinate at xc +- x or yc +- x, so only the steps whose x puts that coordinate
    // inside the clip can draw anything.
    Interval iv[4] = {{t.x1 - cx, t.x2 - cx}, {cx - t.x2, cx - t.x1}, {t.y1 - cy, t.y2 - cy}, {cy - t.y2, cy - t.y1}};
    int n = Merge(iv, 4, 0, r);
    for (int k = 0; k < n; k++) {
        s.Start(r, iv[k].a);
        while (s.x <= s.y && s.x <= iv[k].b) {
            CirclePoints(*this, t, cx, cy, s.x, s.y, colour, mode);
            s.Step();
        }
    }
}

void ZOKImage::Disk(int xc, int yc, int radius, unsigned int colour, DrawMode mode) {
    Target t = GetTarget(*this);
    if (!t.ok || radius < 0) return;
    i64 r = radius, cx = xc, cy = yc;
    if (cx + r < t.x1 || cx - r > t.x2 || cy + r < t.y1 || cy - r > t.y2) return;
    MidState s;
    if (r <= PLAIN_RADIUS) {
        s.Start(r, 0);
        while (s.x <= s.y) {
            HSpan(t, cx - s.y, cy - s.x, 2 * (u64)s.y, colour, mode);
            if (s.x != 0) HSpan(t, cx - s.y, cy + s.x, 2 * (u64)s.y, colour, mode);
            if (s.d >= 0 && s.x != s.y) {
                HSpan(t, cx - s.x, cy - s.y, 2 * (u64)s.x, colour, mode);
                if (s.y != 0) HSpan(t, cx - s.x, cy + s.y, 2 * (u64)s.x, colour, mode);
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
            HSpan(t, cx - s.y, cy - s.x, 2 * (u64)s.y, colour, mode);
            if (s.x != 0) HSpan(t, cx - s.y, cy + s.x, 2 * (u64)s.y, colour, mode);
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
            HSpan(t, cx - xv, cy - v, 2 * (u64)xv, colour, mode);
            if (v != 0) HSpan(t, cx - xv, cy + v, 2 * (u64)xv, colour, mode);
        }
    }
}
