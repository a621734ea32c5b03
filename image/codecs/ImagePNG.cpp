// PNG reader and writer: chunks before the image data read by libspng, the data inflated by libdeflate and its
// row filters undone here; files written by libspng. Numbers big-endian:
//   signature 89 50 4E 47 0D 0A 1A 0A, then chunks: u32 length, 4-byte type, data, u32 CRC of type and data.
//   IHDR: u32 width, u32 height, u8 bit depth (1, 2, 4, 8, 16), u8 colour type (0 grey, 2 RGB, 3 palette,
//   4 grey + alpha, 6 RGBA), u8 compression 0, u8 filter 0, u8 interlace (0 none, 1 Adam7).
//   PLTE: r, g, b per entry (up to 256). tRNS: an alpha per palette entry, or the one grey or RGB value (u16 each)
//   that is transparent. IDAT: the zlib stream of the filtered rows. IEND ends the file.
// In memory: palette and grey images (16-bit grey rounded) are 8-bit with their palette or a grey ramp; RGB is
// 24-bit b, g, r; anything with alpha (a channel or tRNS) is 32-bit b, g, r, transparency (0 opaque, 255 - alpha).
// 16-bit samples are rounded to 8 bits.
// Writing: 8-bit images as palette PNGs (a grey ramp when the image has no palette), 15/16/24-bit as 8-bit RGB
// (15 bits read as 5-5-5, 16 as 5-6-5), 32-bit as RGBA; never interlaced.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include <libdeflate.h>
#include <spng.h>
#include <tmmintrin.h>

#include "ZOKCodecIO_int.h"
#include "ZOKCodecs.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKPal.h"
#include "ZOKPngRows_int.h"
#include "ZOKResFile.h"

using ZOKCodecIO::Buffer;
using ZOKCodecIO::Fail;
using ZOKCodecIO::Input;

namespace {

// Decompressed text and profile chunks kept at most; image data is bounded by the pixel cap instead.
const size_t CHUNK_CACHE = (size_t)1 << 24;

// Most bytes one byte of deflate data can stand for: a 258-byte match in two one-bit codes.
const uint64_t MAX_INFLATE = 1032;

struct Context {
    spng_ctx* ctx;
    explicit Context(int flags) : ctx(spng_ctx_new(flags)) {}
    ~Context() { spng_ctx_free(ctx); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

bool Error(int err) {
    ZOK::LOG("PNG: %s\n", spng_strerror(err));
    return false;
}

int WriteStream(spng_ctx*, void* user, void* src, size_t n) {
    ZOKResFile& file = *static_cast<ZOKResFile*>(user);
    while (n) {
        const unsigned part = (unsigned)std::min<size_t>(n, 1u << 30);
        if (file.Write(src, part) != part) return SPNG_IO_ERROR;
        src = static_cast<unsigned char*>(src) + part;
        n -= part;
    }
    return 0;
}

// A 16-bit sample rounded to 8 bits: v / 257, to nearest.
inline unsigned char Round16(unsigned v) {
    return (unsigned char)(((v + 128u) - ((v + 128u) >> 8)) >> 8);
}

// Row converters: n pixels from src (the decoder's row) to dst (the image's row). Those marked in place may have
// dst == src.

// Packed 1, 2 or 4-bit samples to one byte each, most significant first; in place, so from the end backwards.
void Unpack(unsigned char* dst, const unsigned char* src, unsigned n, unsigned depth) {
    // Depths are powers of two: shifts and masks in place of a division per pixel.
    const unsigned logPerByte = depth == 1 ? 3 : depth == 2 ? 2 : 1, last = (1u << logPerByte) - 1;
    const unsigned mask = (1u << depth) - 1;
    for (unsigned i = n; i-- > 0;) {
        const unsigned shift = (last - (i & last)) * depth;
        dst[i] = (unsigned char)(src[i >> logPerByte] >> shift & mask);
    }
}

// r, g, b to b, g, r; in place. Four pixels per step: 16 bytes read, 12 written, so that no read waits on the
// previous write.
__attribute__((target("ssse3"))) void SwapRGBVec(unsigned char* dst, const unsigned char* src, unsigned n) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    unsigned i = 0;
    for (; i + 6 <= n; i += 4) {
        const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(src + 3 * i)), order);
        memcpy(dst + 3 * i, &v, 12);
    }
    for (; i < n; i++) {
        const unsigned char r = src[3 * i];
        dst[3 * i + 1] = src[3 * i + 1];
        dst[3 * i] = src[3 * i + 2];
        dst[3 * i + 2] = r;
    }
}

void SwapRGBPlain(unsigned char* dst, const unsigned char* src, unsigned n) {
    for (unsigned i = 0; i < n; i++) {
        const unsigned char r = src[3 * i];
        dst[3 * i + 1] = src[3 * i + 1];
        dst[3 * i] = src[3 * i + 2];
        dst[3 * i + 2] = r;
    }
}

// r, g, b, a to b, g, r, 255 - a; in place.
__attribute__((target("ssse3"))) void SwapRGBAVec(unsigned char* dst, const unsigned char* src, unsigned n) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m128i flip = _mm_set1_epi32((int)0xFF000000u);
    unsigned i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(src + 4 * i));
        _mm_storeu_si128((__m128i*)(dst + 4 * i), _mm_xor_si128(_mm_shuffle_epi8(v, order), flip));
    }
    for (; i < n; i++) {
        const unsigned char r = src[4 * i];
        dst[4 * i + 1] = src[4 * i + 1];
        dst[4 * i] = src[4 * i + 2];
        dst[4 * i + 2] = r;
        dst[4 * i + 3] = (unsigned char)~src[4 * i + 3];
    }
}

void SwapRGBAPlain(unsigned char* dst, const unsigned char* src, unsigned n) {
    for (unsigned i = 0; i < n; i++) {
        const unsigned char r = src[4 * i];
        dst[4 * i + 1] = src[4 * i + 1];
        dst[4 * i] = src[4 * i + 2];
        dst[4 * i + 2] = r;
        dst[4 * i + 3] = (unsigned char)~src[4 * i + 3];
    }
}

const bool HAVE_SSSE3 = __builtin_cpu_supports("ssse3");

void SwapRGB(unsigned char* dst, const unsigned char* src, unsigned n) {
    HAVE_SSSE3 ? SwapRGBVec(dst, src, n) : SwapRGBPlain(dst, src, n);
}
void SwapRGBA(unsigned char* dst, const unsigned char* src, unsigned n) {
    HAVE_SSSE3 ? SwapRGBAVec(dst, src, n) : SwapRGBAPlain(dst, src, n);
}

// The file's 16-bit samples are big-endian.
inline unsigned BE16(const unsigned char* p) {
    return (unsigned)p[0] << 8 | p[1];
}

// 16-bit grey to 8 bits.
void Grey16(unsigned char* dst, const unsigned char* src, unsigned n) {
    for (unsigned i = 0; i < n; i++)
        dst[i] = Round16(BE16(src + 2 * i));
}

// 16-bit r, g, b to 8-bit b, g, r.
void Rgb16(unsigned char* dst, const unsigned char* src, unsigned n) {
    for (unsigned i = 0; i < n; i++, src += 6, dst += 3) {
        dst[0] = Round16(BE16(src + 4));
        dst[1] = Round16(BE16(src + 2));
        dst[2] = Round16(BE16(src));
    }
}

// 16-bit r, g, b, a to 8-bit b, g, r, transparency.
void Rgba16(unsigned char* dst, const unsigned char* src, unsigned n) {
    for (unsigned i = 0; i < n; i++, src += 8, dst += 4) {
        dst[0] = Round16(BE16(src + 4));
        dst[1] = Round16(BE16(src + 2));
        dst[2] = Round16(BE16(src));
        dst[3] = (unsigned char)~Round16(BE16(src + 6));
    }
}

// Grey and alpha, 8 or 16 bits, to b, g, r, transparency.
void GreyAlpha8(unsigned char* dst, const unsigned char* src, unsigned n) {
    for (unsigned i = 0; i < n; i++, src += 2, dst += 4)
        dst[0] = dst[1] = dst[2] = src[0], dst[3] = (unsigned char)~src[1];
}
void GreyAlpha16(unsigned char* dst, const unsigned char* src, unsigned n) {
    for (unsigned i = 0; i < n; i++, src += 4, dst += 4) {
        dst[0] = dst[1] = dst[2] = Round16(BE16(src));
        dst[3] = (unsigned char)~Round16(BE16(src + 2));
    }
}

// Samples per pixel of a colour type.
unsigned Channels(uint8_t colourType) {
    switch (colourType) {
        case SPNG_COLOR_TYPE_TRUECOLOR:
            return 3;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
            return 2;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
            return 4;
        default:
            return 1;
    }
}

// How one kind of PNG becomes image rows.
enum Kind {
    INDEX,      // palette or grey samples of 8 bits: the image's bytes
    UNPACK,     // palette or grey samples of 1, 2 or 4 bits, one byte each
    GREY16,     // 16-bit grey, rounded
    RGB8,       // swapped to b, g, r
    RGB16,      //
    RGBA8,      // swapped to b, g, r, transparency
    RGBA16,     //
    GA8,        // grey and alpha
    GA16,       //
    TABLE,      // palette or grey of up to 8 bits with tRNS: each sample value's pixel from a table
    GREY16KEY,  // 16-bit grey with its transparent value
    RGB8KEY,    // RGB with its transparent colour
    RGB16KEY,   //
};

struct Plan {
    Kind kind;
    unsigned short bpp;   // of the image
    unsigned depth;       // bits of the file's samples
    uint32_t table[256];  // TABLE: b, g, r, transparency in memory order
    unsigned key[3];      // the transparent grey value or colour
};

void Choose(Plan& plan, const spng_ihdr& ih, const spng_trns* trns, const spng_plte& plte) {
    plan.depth = ih.bit_depth;
    const bool wide = ih.bit_depth == 16;
    switch (ih.color_type) {
        case SPNG_COLOR_TYPE_TRUECOLOR:
            plan.kind = trns ? (wide ? RGB16KEY : RGB8KEY) : (wide ? RGB16 : RGB8);
            break;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
            plan.kind = wide ? RGBA16 : RGBA8;
            break;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
            plan.kind = wide ? GA16 : GA8;
            break;
        default:
            if (trns && wide)
                plan.kind = GREY16KEY;
            else if (trns)
                plan.kind = TABLE;
            else
                plan.kind = wide ? GREY16 : ih.bit_depth < 8 ? UNPACK : INDEX;
    }
    plan.bpp = plan.kind == INDEX || plan.kind == UNPACK || plan.kind == GREY16 ? 8
               : plan.kind == RGB8 || plan.kind == RGB16                        ? 24
                                                                                : 32;
    if (trns) plan.key[0] = trns->red, plan.key[1] = trns->green, plan.key[2] = trns->blue;
    if (trns && ih.color_type == SPNG_COLOR_TYPE_GRAYSCALE) plan.key[0] = trns->gray;
    if (plan.kind != TABLE) return;
    // Grey samples widened to 8 bits; palette entries past the palette black, past the tRNS entries opaque.
    const unsigned values = 1u << ih.bit_depth;
    for (unsigned v = 0; v < 256; v++) {
        unsigned char r = 0, g = 0, b = 0, alpha = 255;
        if (v >= values) {
        } else if (ih.color_type == SPNG_COLOR_TYPE_INDEXED) {
            if (v < plte.n_entries) r = plte.entries[v].red, g = plte.entries[v].green, b = plte.entries[v].blue;
            if (v < trns->n_type3_entries) alpha = trns->type3_alpha[v];
        } else {
            r = g = b = (unsigned char)(v * 255 / (values - 1));
            if (v == trns->gray) alpha = 0;
        }
        const unsigned char px[4] = {b, g, r, (unsigned char)(255 - alpha)};
        memcpy(&plan.table[v], px, 4);
    }
}

// One row of n pixels of the file (undone of its filter) into the image's pixels; samples is a work row of n
// bytes for packed samples.
void Convert(const Plan& plan, unsigned char* dst, const unsigned char* src, unsigned n, unsigned char* samples) {
    switch (plan.kind) {
        case INDEX:
            memcpy(dst, src, n);
            return;
        case UNPACK:
            Unpack(dst, src, n, plan.depth);
            return;
        case GREY16:
            Grey16(dst, src, n);
            return;
        case RGB8:
            SwapRGB(dst, src, n);
            return;
        case RGB16:
            Rgb16(dst, src, n);
            return;
        case RGBA8:
            SwapRGBA(dst, src, n);
            return;
        case RGBA16:
            Rgba16(dst, src, n);
            return;
        case GA8:
            GreyAlpha8(dst, src, n);
            return;
        case GA16:
            GreyAlpha16(dst, src, n);
            return;
        case TABLE:
            if (plan.depth < 8) Unpack(samples, src, n, plan.depth), src = samples;
            for (unsigned i = 0; i < n; i++)
                memcpy(dst + 4 * i, &plan.table[src[i]], 4);
            return;
        case GREY16KEY:
            for (unsigned i = 0; i < n; i++, src += 2, dst += 4) {
                const unsigned v = BE16(src);
                dst[0] = dst[1] = dst[2] = Round16(v);
                dst[3] = v == plan.key[0] ? 255 : 0;
            }
            return;
        case RGB8KEY:
            for (unsigned i = 0; i < n; i++, src += 3, dst += 4) {
                const unsigned char r = src[0], g = src[1], b = src[2];
                dst[0] = b, dst[1] = g, dst[2] = r;
                dst[3] = r == plan.key[0] && g == plan.key[1] && b == plan.key[2] ? 255 : 0;
            }
            return;
        case RGB16KEY:
            for (unsigned i = 0; i < n; i++, src += 6, dst += 4) {
                const unsigned r = BE16(src), g = BE16(src + 2), b = BE16(src + 4);
                dst[0] = Round16(b), dst[1] = Round16(g), dst[2] = Round16(r);
                dst[3] = r == plan.key[0] && g == plan.key[1] && b == plan.key[2] ? 255 : 0;
            }
            return;
    }
}

// The largest byte of data, 64 at a time in four running maxima, so that no step waits on the one before.
unsigned char Highest(const unsigned char* data, size_t size) {
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        a = _mm_max_epu8(a, _mm_loadu_si128((const __m128i*)(data + i)));
        b = _mm_max_epu8(b, _mm_loadu_si128((const __m128i*)(data + i + 16)));
        c = _mm_max_epu8(c, _mm_loadu_si128((const __m128i*)(data + i + 32)));
        d = _mm_max_epu8(d, _mm_loadu_si128((const __m128i*)(data + i + 48)));
    }
    a = _mm_max_epu8(_mm_max_epu8(a, b), _mm_max_epu8(c, d));
    for (; i + 16 <= size; i += 16)
        a = _mm_max_epu8(a, _mm_loadu_si128((const __m128i*)(data + i)));
    unsigned char top[16];
    _mm_storeu_si128((__m128i*)top, a);
    unsigned char m = 0;
    for (unsigned k = 0; k < 16; k++)
        m = std::max(m, top[k]);
    for (; i < size; i++)
        m = std::max(m, data[i]);
    return m;
}

// The palette of an 8-bit result: the file's (plte), grown with black when an index lies beyond it, or a grey ramp
// of one entry per sample value.
bool MakePalette(const spng_plte& plte, const spng_ihdr& ih, const unsigned char* data, size_t size, ZOKPal** palette) {
    unsigned count;
    const bool mapped = ih.color_type == SPNG_COLOR_TYPE_INDEXED;
    if (mapped) {
        // Only a short palette needs the pixels scanned.
        count = plte.n_entries;
        if (count < 256) count = std::max<unsigned>(count, Highest(data, size) + 1u);
    } else {
        count = ih.bit_depth >= 8 ? 256 : 1u << ih.bit_depth;
    }
    if (!*palette) *palette = new (std::nothrow) ZOKPal(count);
    if (*palette) (*palette)->Resize(count);
    if (!*palette || (*palette)->count != count) return Fail("PNG: not enough memory\n");
    for (unsigned i = 0; i < count; i++) {
        if (mapped) {
            (*palette)->colours[i] = i < plte.n_entries
                                         ? ZOKRGBA(plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue, 0)
                                         : ZOKRGBA(0, 0, 0, 0);
        } else {
            const unsigned char v = (unsigned char)(i * 255 / (count - 1));
            (*palette)->colours[i] = ZOKRGBA(v, v, v, 0);
        }
    }
    return true;
}

inline uint32_t BE32(const unsigned char* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// The signature and the chunks before the image data, into head, closed by an empty IDAT chunk so that libspng
// checks them in memory and stops where the data starts. A file cut short leaves head cut there too, for libspng to
// report. first becomes the length of the first IDAT chunk, whose data comes next. \returns false when memory ran
// out
bool ReadHead(Input& in, Buffer& head, bool& data, uint32_t& first) {
    static const unsigned char EMPTY_IDAT[12] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    data = false;
    if (!head.Take(in, 8)) return head.data != nullptr;
    for (;;) {
        unsigned char h[8];
        const size_t got = in.Read(h, 8);
        if (got != 8 || memcmp(h + 4, "IDAT", 4) != 0) {
            if (!head.Append(h, got)) return false;
            if (got != 8) return true;
        }
        const uint32_t len = BE32(h);
        if (memcmp(h + 4, "IDAT", 4) == 0) {
            data = true;
            first = len;
            return head.Append(EMPTY_IDAT, sizeof(EMPTY_IDAT));
        }
        // A length past the data is libspng's to refuse.
        if ((uint64_t)len + 4 > in.Available()) return true;
        if (!head.Take(in, (size_t)len + 4)) return head.data != nullptr;
        if (memcmp(h + 4, "IEND", 4) == 0) return true;
    }
}

// The image data: the run of IDAT chunks from the first (whose length was read), joined, their CRCs checked; then the
// chunks after it passed over through IEND, so that the stream ends after the file. Missing chunks after the data
// are no error.
bool ReadData(Input& in, uint32_t len, Buffer& data) {
    static const unsigned char IDAT[4] = {'I', 'D', 'A', 'T'};
    const uint32_t crcIDAT = libdeflate_crc32(0, IDAT, 4);
    unsigned char h[8];
    for (;;) {
        if (len > INT32_MAX || (uint64_t)len + 4 > in.Available()) return Fail("PNG: image data cut short\n");
        const size_t at = data.size;
        if (!data.Reserve(len)) return Fail("PNG: not enough memory\n");
        unsigned char crc[4];
        if (!data.Take(in, len) || in.Read(crc, 4) != 4) return Fail("PNG: image data cut short\n");
        if (libdeflate_crc32(crcIDAT, data.data + at, len) != BE32(crc)) return Fail("PNG: image data CRC mismatch\n");
        if (in.Read(h, 8) != 8) return true;
        len = BE32(h);
        if (memcmp(h + 4, IDAT, 4) != 0) break;
    }
    while (memcmp(h + 4, "IEND", 4) != 0) {
        if (!in.Skip((uint64_t)BE32(h) + 4) || in.Read(h, 8) != 8) return true;
    }
    in.Skip(4);
    return true;
}

// Adam7's passes: first column and row, and the steps between them; one pass of every pixel without interlacing.
struct Pass {
    unsigned x, y, dx, dy;
};
const Pass ADAM7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
const Pass WHOLE = {0, 0, 1, 1};

inline unsigned Span(unsigned size, unsigned start, unsigned step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

// Bytes of a row of n pixels of bits bits each, as the file stores it (without its filter byte).
inline uint64_t RowBytes(uint64_t n, unsigned bits) {
    return (n * bits + 7) / 8;
}

// Pixels of one pass row, each bytes bytes, to their columns in an image row.
void Scatter(unsigned char* dst, const unsigned char* src, unsigned n, unsigned x, unsigned dx, unsigned bytes) {
    unsigned char* p = dst + (size_t)x * bytes;
    const size_t step = (size_t)dx * bytes;
    if (bytes == 1)
        for (unsigned i = 0; i < n; i++, p += step)
            *p = src[i];
    else if (bytes == 3)
        for (unsigned i = 0; i < n; i++, p += step)
            memcpy(p, src + 3 * i, 3);
    else
        for (unsigned i = 0; i < n; i++, p += step)
            memcpy(p, src + 4 * i, 4);
}

struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    Decompressor() = default;
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    ~Decompressor() {
        if (d) libdeflate_free_decompressor(d);
    }
};

bool Decode(Input& in, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
            unsigned short& bpp) {
    // The chunks before the image data are read and checked by libspng; the data itself is inflated here in one
    // piece, which zlib's way row by row makes several times slower on flat art.
    Buffer head;
    bool haveData = false;
    uint32_t first = 0;
    if (!ReadHead(in, head, haveData, first)) return Fail("PNG: not enough memory\n");
    Context c(0);
    if (!c.ctx) return Fail("PNG: not enough memory\n");
    spng_ctx* ctx = c.ctx;
    int err = spng_set_png_buffer(ctx, head.data, head.size);
    if (!err) err = spng_set_chunk_limits(ctx, std::min<size_t>(head.size, INT32_MAX), CHUNK_CACHE);
    spng_ihdr ih;
    if (!err) err = spng_get_ihdr(ctx, &ih);
    if (err) return Error(err);
    if (!ih.width || !ih.height) return Fail("PNG: bad image size\n");
    spng_trns trns;
    err = spng_get_trns(ctx, &trns);
    if (err && err != SPNG_ECHUNKAVAIL) return Error(err);
    const bool transparent = err == 0;
    spng_plte plte = {};
    if (ih.color_type == SPNG_COLOR_TYPE_INDEXED && (err = spng_get_plte(ctx, &plte)) != 0) return Error(err);
    if (!haveData) return Fail("PNG: no image data\n");

    Plan plan;
    Choose(plan, ih, transparent ? &trns : nullptr, plte);
    const unsigned bytes = plan.bpp / 8, bits = Channels(ih.color_type) * ih.bit_depth;
    const uint64_t total = (uint64_t)ih.width * ih.height * bytes;
    const bool interlaced = ih.interlace_method != SPNG_INTERLACE_NONE;
    const Pass* passes = interlaced ? ADAM7 : &WHOLE;
    const unsigned passCount = interlaced ? 7 : 1;
    uint64_t raw = 0, filters = 0;  // bytes of the inflated data, and of it the filter types
    for (unsigned p = 0; p < passCount; p++) {
        const uint64_t w = Span(ih.width, passes[p].x, passes[p].dx), h = Span(ih.height, passes[p].y, passes[p].dy);
        if (w && h) raw += h * (1 + RowBytes(w, bits)), filters += h;
    }
    // 16-bit samples are inflated whole before they are rounded: they count against the cap as well.
    if (total > ZOKCodecIO::MAX_IMAGE_BYTES || raw - filters > ZOKCodecIO::MAX_IMAGE_BYTES) {
        ZOK::LOG("PNG: image too large (%u x %u)\n", ih.width, ih.height);
        return false;
    }
    Buffer compressed;
    if (!ReadData(in, first, compressed)) return false;
    // Deflate gives at most 1032 bytes per byte it reads: rows the data cannot fill are refused before anything is
    // allocated for them.
    if (raw / MAX_INFLATE > compressed.size) {
        ZOK::LOG("PNG: file too short for %u x %u pixels\n", ih.width, ih.height);
        return false;
    }

    // Rows the size of the image's are inflated into the image itself, one filter byte ahead per row: each row is
    // undone into a work row before its place is written, and its place never reaches the next row's bytes.
    const bool inPlace = !interlaced && (plan.kind == INDEX || plan.kind == RGB8 || plan.kind == RGBA8);
    const size_t rowMax = (size_t)RowBytes(ih.width, bits) + ZOKPngRows::SLACK;
    const size_t dstRow = (size_t)ih.width * bytes;
    delete[] * pixels;
    *pixels = new (std::nothrow) unsigned char[inPlace ? raw + ZOKPngRows::SLACK : total];
    unsigned char* rawData = inPlace   ? *pixels
                             : *pixels ? new (std::nothrow) unsigned char[raw + ZOKPngRows::SLACK]
                                       : nullptr;
    // Two rows undone in turn, a row of zeros above the first, unpacked samples, and a pass's converted pixels.
    unsigned char* work =
        rawData ? new (std::nothrow) unsigned char[3 * rowMax + 2 * (dstRow + ZOKPngRows::SLACK)] : nullptr;
    Decompressor inflater;
    if (!work || !inflater.d) {
        if (!inPlace) delete[] rawData;
        delete[] work;
        return Fail("PNG: not enough memory\n");
    }
    width = ih.width;
    height = ih.height;
    bpp = plan.bpp;
    unsigned char* const data = *pixels;
    unsigned char* rows[2] = {work, work + rowMax};
    unsigned char* zeros = work + 2 * rowMax;
    unsigned char* samples = zeros + rowMax;
    unsigned char* passRow = samples + dstRow + ZOKPngRows::SLACK;
    memset(zeros, 0, rowMax);

    bool ok = true;
    switch (libdeflate_zlib_decompress(inflater.d, compressed.data, compressed.size, rawData, (size_t)raw, nullptr)) {
        case LIBDEFLATE_SUCCESS:
            break;
        case LIBDEFLATE_SHORT_OUTPUT:
            ok = Fail("PNG: image data ends early\n");
            break;
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            ok = Fail("PNG: more image data than pixels\n");
            break;
        default:
            ok = Fail("PNG: bad image data\n");
    }
    const unsigned pixelBytes = std::max(1u, bits / 8);
    const unsigned char* src = rawData;
    for (unsigned p = 0; ok && p < passCount; p++) {
        const Pass& pass = passes[p];
        const unsigned w = Span(ih.width, pass.x, pass.dx), h = Span(ih.height, pass.y, pass.dy);
        if (!w || !h) continue;
        const size_t n = (size_t)RowBytes(w, bits);
        const unsigned char* prior = zeros;
        for (unsigned r = 0; r < h; r++, src += 1 + n) {
            unsigned char* out = rows[r & 1];
            if (!ZOKPngRows::Unfilter(src[0], out, src + 1, prior, n, pixelBytes)) {
                ok = Fail("PNG: unknown row filter\n");
                break;
            }
            unsigned char* dst = data + (size_t)(pass.y + r * pass.dy) * dstRow;
            if (interlaced) {
                Convert(plan, passRow, out, w, samples);
                Scatter(dst, passRow, w, pass.x, pass.dx, bytes);
            } else {
                Convert(plan, dst, out, w, samples);
            }
            prior = out;
        }
    }
    if (!inPlace) delete[] rawData;
    delete[] work;
    if (!ok) return false;
    if (bpp == 8 && !MakePalette(plte, ih, data, (size_t)total, palette)) return false;
    return true;
}

}  // namespace

bool Load_PNG(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
              unsigned short& bpp) {
    if (!pixels || !palette || file.GetState() != ZOKResFile::STATE_OK) return false;
    Input in(file);
    const bool ok = Decode(in, pixels, width, height, palette, bpp);
    in.Finish();
    return ok;
}

bool Save_PNG(ZOKResFile& file, ZOKImage& image) {
    if (file.GetState() != ZOKResFile::STATE_OK) return false;
    if (!image.pixels || !image.width || !image.height) return Fail("PNG: empty image\n");
    const unsigned w = image.width, h = image.height, depth = image.bpp;
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) {
        ZOK::LOG("PNG: can not write %u-bit images\n", depth);
        return false;
    }
    Context c(SPNG_CTX_ENCODER);
    if (!c.ctx) return Fail("PNG: not enough memory\n");
    spng_ctx* ctx = c.ctx;

    spng_ihdr ih = {};
    ih.width = w;
    ih.height = h;
    ih.bit_depth = 8;
    ih.color_type = depth == 8    ? SPNG_COLOR_TYPE_INDEXED
                    : depth == 32 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                                  : SPNG_COLOR_TYPE_TRUECOLOR;
    int err = spng_set_png_stream(ctx, WriteStream, &file);
    if (!err) err = spng_set_ihdr(ctx, &ih);
    if (!err && depth == 8) {
        // Every index used must have an entry.
        spng_plte plte = {};
        const ZOKPal* pal = image.palette;
        plte.n_entries = pal ? std::min(pal->count, 256u) : 256u;
        if (plte.n_entries < 256)
            plte.n_entries = std::max<unsigned>(plte.n_entries, Highest(image.pixels, (size_t)image.pitch * h) + 1u);
        for (unsigned i = 0; i < plte.n_entries; i++) {
            spng_plte_entry& e = plte.entries[i];
            if (!pal)
                e.red = e.green = e.blue = (uint8_t)i;
            else if (i < pal->count)
                e.red = pal->colours[i].r, e.green = pal->colours[i].g, e.blue = pal->colours[i].b;
        }
        err = spng_set_plte(ctx, &plte);
    }
    if (!err) err = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (err) return Error(err);

    const size_t outRow = (size_t)w * (depth == 8 ? 1 : depth == 32 ? 4 : 3);
    unsigned char* row = new (std::nothrow) unsigned char[outRow];
    if (!row) return Fail("PNG: not enough memory\n");
    for (unsigned y = 0; y < h && !err; y++) {
        const unsigned char* src = image.pixels + (size_t)y * image.pitch;
        if (depth == 8) {
            memcpy(row, src, outRow);
        } else if (depth == 24) {
            SwapRGB(row, src, w);
        } else if (depth == 32) {
            SwapRGBA(row, src, w);
        } else {
            // 5-bit and 6-bit channels widened with their top bits repeated below.
            const unsigned gBits = depth == 16 ? 6 : 5, rShift = depth == 16 ? 11 : 10;
            for (unsigned x = 0; x < w; x++) {
                const unsigned v = (unsigned)src[2 * x] | (unsigned)src[2 * x + 1] << 8;
                const unsigned r = v >> rShift & 31, g = v >> 5 & ((1u << gBits) - 1), b = v & 31;
                row[3 * x] = (unsigned char)(r << 3 | r >> 2);
                row[3 * x + 1] = (unsigned char)(gBits == 6 ? g << 2 | g >> 4 : g << 3 | g >> 2);
                row[3 * x + 2] = (unsigned char)(b << 3 | b >> 2);
            }
        }
        err = spng_encode_row(ctx, row, outRow);
    }
    delete[] row;
    if (err != SPNG_EOI) return Error(err);
    return true;
}
