// Preparation of texture uploads. Images keep 24-bit pixels as blue, green, red and 32-bit pixels as blue, green,
// red and the inverse of the opacity; OpenGL takes red, green, blue (and alpha) in that order.
#include "Z3DTexPrep_int.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define Z3D_X86 1
#endif

#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKPal.h"

namespace Z3DPrep {

namespace {

// Largest dimension the 16-bit size fields of a texture hold as a power of two.
const unsigned long long MAX_SIDE = 32768;

inline uint32_t Load32(const unsigned char* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

inline void Store32(unsigned char* p, uint32_t v) {
    memcpy(p, &v, 4);
}

// b, g, r, inverse alpha (a little-endian word) to r, g, b, alpha.
inline uint32_t RGBAWord(uint32_t v) {
    return (((v << 16) | (v >> 16)) & 0x00FF00FFu) | ((v ^ 0xFF000000u) & 0xFF00FF00u);
}

// n pixels; in and out may be the same buffer.
void ConvertBGRAPlain(const unsigned char* in, unsigned char* out, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i rb = _mm_set1_epi32(0x00FF00FF);
    const __m128i ga = _mm_set1_epi32((int)0xFF00FF00u);
    const __m128i flip = _mm_set1_epi32((int)0xFF000000u);
    for (; i + 4 <= n; i += 4) {
        __m128i v = _mm_loadu_si128((const __m128i*)(in + 4 * i));
        __m128i rot = _mm_or_si128(_mm_slli_epi32(v, 16), _mm_srli_epi32(v, 16));
        __m128i r = _mm_or_si128(_mm_and_si128(rot, rb), _mm_and_si128(_mm_xor_si128(v, flip), ga));
        _mm_storeu_si128((__m128i*)(out + 4 * i), r);
    }
#endif
    for (; i < n; i++)
        Store32(out + 4 * i, RGBAWord(Load32(in + 4 * i)));
}

void ConvertBGRPlain(const unsigned char* in, unsigned char* out, size_t n) {
    for (size_t i = 0; i < n; i++) {
        const unsigned char b = in[3 * i], g = in[3 * i + 1], r = in[3 * i + 2];
        out[3 * i] = r;
        out[3 * i + 1] = g;
        out[3 * i + 2] = b;
    }
}

// Palette colours as r, g, b, 0 words; indices without a colour are black.
void PaletteTable(const ZOKImage& image, uint32_t table[256]) {
    memset(table, 0, 256 * sizeof(uint32_t));
    const ZOKPal* pal = image.palette;
    if (!pal || !pal->colours) return;
    const unsigned n = pal->count < 256 ? pal->count : 256;
    for (unsigned i = 0; i < n; i++)
        table[i] = pal->colours[i].r | (uint32_t)pal->colours[i].g << 8 | (uint32_t)pal->colours[i].b << 16;
}

// Each row of w indices becomes 3 * w bytes; out has one byte of slack after its last pixel for the word stores.
void ConvertIndexed(const unsigned char* in, unsigned char* out, size_t n, const uint32_t* table) {
    for (size_t i = 0; i < n; i++)
        Store32(out + 3 * i, table[in[i]]);
}

void ConvertLumAlpha(const unsigned char* in, unsigned char* out, size_t n) {
    for (size_t i = 0; i < n; i++) {
        out[2 * i] = in[i];
        out[2 * i + 1] = in[i];
    }
}

using Kernel = void (*)(const unsigned char*, unsigned char*, size_t);
using IndexedKernel = void (*)(const unsigned char*, unsigned char*, size_t, const uint32_t*);

#ifdef Z3D_X86
// Five pixels per 16-byte block; the block's last byte is the next pixel's first, kept as it is, so blocks may
// follow each other in place.
__attribute__((target("ssse3"))) void ConvertBGRSsse3(const unsigned char* in, unsigned char* out, size_t n) {
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    const size_t bytes = 3 * n;
    size_t i = 0;
    for (; i + 16 <= bytes; i += 15) {
        __m128i v = _mm_loadu_si128((const __m128i*)(in + i));
        _mm_storeu_si128((__m128i*)(out + i), _mm_shuffle_epi8(v, swap));
    }
    ConvertBGRPlain(in + i, out + i, (bytes - i) / 3);
}

__attribute__((target("avx2"))) void ConvertBGRAAvx2(const unsigned char* in, unsigned char* out, size_t n) {
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7,
                                          10, 9, 8, 11, 14, 13, 12, 15);
    const __m256i flip = _mm256_set1_epi32((int)0xFF000000u);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i v = _mm256_loadu_si256((const __m256i*)(in + 4 * i));
        _mm256_storeu_si256((__m256i*)(out + 4 * i), _mm256_xor_si256(_mm256_shuffle_epi8(v, swap), flip));
    }
    ConvertBGRAPlain(in + 4 * i, out + 4 * i, n - i);
}

// Byte lookups in registers: each channel's 256 entries are four 64-byte registers, and 64 indices at a time take
// two two-register permutes and a blend on the index's top bit; the three channels are then interleaved into
// 192 bytes of r, g, b by permutes whose indices depend only on the position.
struct Interleave {
    unsigned char rg[3][64];  // from r (0..63) or g (64..127)
    unsigned char b[3][64];
    uint64_t bMask[3];
    Interleave() {
        for (int j = 0; j < 3; j++) {
            bMask[j] = 0;
            for (int t = 0; t < 64; t++) {
                const int k = 64 * j + t, p = k / 3, c = k % 3;
                rg[j][t] = (unsigned char)(c == 1 ? 64 + p : p);
                b[j][t] = (unsigned char)p;
                if (c == 2) bMask[j] |= 1ull << t;
            }
        }
    }
};
const Interleave INTERLEAVE;

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void ConvertIndexedVbmi(const unsigned char* in,
                                                                               unsigned char* out, size_t n,
                                                                               const uint32_t* table) {
    alignas(64) unsigned char planes[3][256];
    for (int i = 0; i < 256; i++) {
        planes[0][i] = (unsigned char)table[i];
        planes[1][i] = (unsigned char)(table[i] >> 8);
        planes[2][i] = (unsigned char)(table[i] >> 16);
    }
    __m512i q[3][4];
    for (int c = 0; c < 3; c++)
        for (int k = 0; k < 4; k++)
            q[c][k] = _mm512_load_si512((const void*)(planes[c] + 64 * k));
    __m512i rg[3], bi[3];
    for (int j = 0; j < 3; j++) {
        rg[j] = _mm512_loadu_si512((const void*)INTERLEAVE.rg[j]);
        bi[j] = _mm512_loadu_si512((const void*)INTERLEAVE.b[j]);
    }
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i idx = _mm512_loadu_si512((const void*)(in + i));
        const __mmask64 high = _mm512_movepi8_mask(idx);
        __m512i ch[3];
        for (int c = 0; c < 3; c++) {
            const __m512i lo = _mm512_permutex2var_epi8(q[c][0], idx, q[c][1]);
            const __m512i hi = _mm512_permutex2var_epi8(q[c][2], idx, q[c][3]);
            ch[c] = _mm512_mask_blend_epi8(high, lo, hi);
        }
        unsigned char* o = out + 3 * i;
        for (int j = 0; j < 3; j++) {
            __m512i v = _mm512_permutex2var_epi8(ch[0], rg[j], ch[1]);
            v = _mm512_mask_permutexvar_epi8(v, (__mmask64)INTERLEAVE.bMask[j], bi[j], ch[2]);
            _mm512_storeu_si512((void*)(o + 64 * j), v);
        }
    }
    ConvertIndexed(in + i, out + 3 * i, n - i, table);
}

struct Kernels {
    Kernel bgr = ConvertBGRPlain;
    Kernel bgra = ConvertBGRAPlain;
    IndexedKernel indexed = ConvertIndexed;
    void Choose(bool best) {
        *this = Kernels();
        if (!best) return;
        __builtin_cpu_init();
        if (__builtin_cpu_supports("ssse3")) bgr = ConvertBGRSsse3;
        if (__builtin_cpu_supports("avx2")) bgra = ConvertBGRAAvx2;
        if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) indexed = ConvertIndexedVbmi;
    }
    Kernels() = default;
    explicit Kernels(bool best) { Choose(best); }
};
#else
struct Kernels {
    Kernel bgr = ConvertBGRPlain;
    Kernel bgra = ConvertBGRAPlain;
    IndexedKernel indexed = ConvertIndexed;
    void Choose(bool) {}
    Kernels() = default;
    explicit Kernels(bool) {}
};
#endif
Kernels KERNELS(true);

// Fills n pixels of size bytes with the first size bytes of word (one byte of slack for 3-byte pixels).
void FillPixels(unsigned char* out, size_t n, unsigned size, uint32_t word) {
    if (word == 0) {
        memset(out, 0, n * size);
        return;
    }
    if (size == 4) {
        for (size_t i = 0; i < n; i++)
            Store32(out + 4 * i, word);
    } else {
        for (size_t i = 0; i < n; i++)
            Store32(out + 3 * i, word);
    }
}

enum Kind { COPY, INDEXED, BGR, BGRA, LUMALPHA };

/** Pads image to the new size as Resize does, for the images rejected after padding or padded in place. */
void PadImage(ZOKImage& image, unsigned w, unsigned h, bool inPlace) {
    if (inPlace && (image.width != w || image.height != h)) image.Resize(w, h);
}

}  // namespace

int SetPath(int path) {
    KERNELS.Choose(path != 0);
    return path != 0 ? 1 : 0;
}

unsigned long long PowerOfTwo(unsigned long long n) {
    unsigned long long p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

bool Prepare(ZOKImage& image, bool inPlace, unsigned int format, Upload& up) {
    up = Upload();
    if (!image.pixels || image.width == 0 || image.height == 0 || image.bpp == 0) {
        ZOK::ERR("TexMgr: image without pixels\n");
        return false;
    }
    const unsigned bytes = image.BytesPerPixel();
    if (bytes > 4) {
        ZOK::ERR("TexMgr: image format = %d bits, not supported.\n", (int)image.bpp);
        return false;
    }
    const unsigned long long pw = PowerOfTwo(image.width), ph = PowerOfTwo(image.height);
    if (pw > MAX_SIDE || ph > MAX_SIDE) {
        ZOK::ERR("TexMgr: image too large (%u x %u)\n", image.width, image.height);
        return false;
    }
    const unsigned w = image.width, h = image.height, tw = (unsigned)pw, th = (unsigned)ph;
    const bool pad = tw != w || th != h;
    if (pad) ZOK::WARN("TexMgr: image resized (%d x %d -> %d x %d)\n", (int)w, (int)h, (int)tw, (int)th);

    Kind kind;
    unsigned outSize;
    if (format != 0 && (format < GL_ALPHA || format > GL_LUMINANCE_ALPHA)) {
        PadImage(image, tw, th, inPlace);
        ZOK::ERR("TexMgr: format not supported (%d)\n", (int)format);
        return false;
    }
    if (format == GL_ALPHA || format == GL_LUMINANCE) {
        if (bytes != 1) {
            PadImage(image, tw, th, inPlace);
            ZOK::WARN("TexMgr: warning GL_LUMINANCE or GL_ALPHA requested for a %d bits image.\n", (int)image.bpp);
            return false;
        }
        kind = COPY, outSize = 1, up.format = (int)format;
    } else if (format == GL_LUMINANCE_ALPHA) {
        if (bytes != 1) {
            PadImage(image, tw, th, inPlace);
            ZOK::WARN("TexMgr: warning GL_LUMINANCE_ALPHA requested for a %d bits image.\n", (int)image.bpp);
            return false;
        }
        kind = LUMALPHA, outSize = 2, up.format = GL_LUMINANCE_ALPHA;
    } else if (bytes == 1) {
        kind = INDEXED, outSize = 3, up.format = GL_RGB;
    } else if (bytes == 2) {
        PadImage(image, tw, th, inPlace);
        ZOK::ERR("TexMgr: image format = 16 bits, not supported.\n");
        return false;
    } else if (bytes == 3) {
        kind = BGR, outSize = 3, up.format = GL_RGB;
    } else {
        kind = BGRA, outSize = 4, up.format = GL_RGBA;
    }
    up.width = tw;
    up.height = th;

    // One-byte images padded in place are small: pad them first, then convert without padding.
    if (pad && inPlace && bytes == 1) {
        if (!image.Resize(tw, th)) {
            up = Upload();
            return false;
        }
    }
    const bool padHere = image.width != tw || image.height != th;
    const size_t srcRow = (size_t)image.width;  // pixels per source row; rows follow each other (pitch = width)

    if (kind == COPY && !padHere) {
        up.pixels = image.pixels;
        return true;
    }
    // Three- and four-byte images converted in place without padding need no other buffer.
    if ((kind == BGR || kind == BGRA) && inPlace && !padHere) {
        const size_t n = (size_t)w * h;
        if (kind == BGR)
            KERNELS.bgr(image.pixels, image.pixels, n);
        else
            KERNELS.bgra(image.pixels, image.pixels, n);
        up.pixels = image.pixels;
        return true;
    }

    const size_t total = (size_t)tw * th * outSize;
    unsigned char* out = new (std::nothrow) unsigned char[total + 1];
    if (!out) {
        ZOK::ERR("TexMgr: out of memory (%u x %u)\n", tw, th);
        up = Upload();
        return false;
    }
    uint32_t table[256];
    uint32_t padWord = 0;
    if (kind == INDEXED) {
        PaletteTable(image, table);
        padWord = table[0];
    } else if (kind == BGRA) {
        padWord = 0xFF000000u;  // zero pixels are opaque black
    }
    const unsigned char* src = image.pixels;
    const size_t srcPitch = srcRow * bytes;
    const size_t outPitch = (size_t)tw * outSize;
    // Without padding the whole picture is one long row.
    const unsigned rows = padHere ? image.height : 1;
    const size_t rowPixels = padHere ? srcRow : srcRow * image.height;
    for (unsigned y = 0; y < rows; y++) {
        const unsigned char* in = src + (size_t)y * srcPitch;
        unsigned char* o = out + (size_t)y * outPitch;
        switch (kind) {
            case COPY:
                memcpy(o, in, rowPixels);
                break;
            case INDEXED:
                KERNELS.indexed(in, o, rowPixels, table);
                break;
            case BGR:
                KERNELS.bgr(in, o, rowPixels);
                break;
            case BGRA:
                KERNELS.bgra(in, o, rowPixels);
                break;
            case LUMALPHA:
                ConvertLumAlpha(in, o, rowPixels);
                break;
        }
        if (padHere) FillPixels(o + rowPixels * outSize, tw - rowPixels, outSize, padWord);
    }
    if (padHere) FillPixels(out + (size_t)rows * outPitch, (size_t)(th - rows) * tw, outSize, padWord);

    if (inPlace && bytes == outSize && padHere) {
        // The padded, converted picture becomes the image's own.
        delete[] image.pixels;
        image.pixels = out;
        image.width = tw;
        image.height = th;
        image.pitch = tw * bytes;
        image.StopClipping();
        up.pixels = image.pixels;
        return true;
    }
    up.buffer = out;
    up.pixels = out;
    return true;
}

}  // namespace Z3DPrep
