// PNG reader and writer, through libspng. Numbers big-endian:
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

#include <spng.h>
#include <tmmintrin.h>

#include "ZOKCodecIO_int.h"
#include "ZOKCodecs.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKPal.h"
#include "ZOKResFile.h"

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

int ReadStream(spng_ctx*, void* user, void* dst, size_t n) {
    return static_cast<Input*>(user)->Read(static_cast<unsigned char*>(dst), n) == n ? 0 : SPNG_IO_EOF;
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

// The decoder gives 16-bit samples in host order.

// 16-bit grey to 8 bits.
void Grey16(unsigned char* dst, const unsigned char* src, unsigned n) {
    for (unsigned i = 0; i < n; i++) {
        uint16_t s;
        memcpy(&s, src + 2 * i, 2);
        dst[i] = Round16(s);
    }
}

// 16-bit r, g, b to 8-bit b, g, r.
void RGB16(unsigned char* dst, const unsigned char* src, unsigned n) {
    for (unsigned i = 0; i < n; i++, src += 6, dst += 3) {
        uint16_t s[3];
        memcpy(s, src, 6);
        dst[0] = Round16(s[2]);
        dst[1] = Round16(s[1]);
        dst[2] = Round16(s[0]);
    }
}

// 16-bit r, g, b, a to 8-bit b, g, r, transparency.
void RGBA16(unsigned char* dst, const unsigned char* src, unsigned n) {
    for (unsigned i = 0; i < n; i++, src += 8, dst += 4) {
        uint16_t s[4];
        memcpy(s, src, 8);
        dst[0] = Round16(s[2]);
        dst[1] = Round16(s[1]);
        dst[2] = Round16(s[0]);
        dst[3] = (unsigned char)~Round16(s[3]);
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

// How one kind of PNG is decoded: the decoder's output format and flags, the image depth, and the row converter
// (none when the decoder's rows are the image's rows; in place when they fit in the image's row).
struct Plan {
    int fmt, flags;
    unsigned short bpp;
    void (*convert)(unsigned char*, const unsigned char*, unsigned);
    bool inPlace;
};

Plan Choose(const spng_ihdr& ih, bool trns) {
    const bool alpha =
        trns || ih.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || ih.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (alpha)
        return ih.bit_depth == 16 ? Plan{SPNG_FMT_RGBA16, SPNG_DECODE_TRNS, 32, RGBA16, false}
                                  : Plan{SPNG_FMT_RGBA8, SPNG_DECODE_TRNS, 32, SwapRGBA, true};
    if (ih.color_type == SPNG_COLOR_TYPE_TRUECOLOR)
        return ih.bit_depth == 16 ? Plan{SPNG_FMT_PNG, 0, 24, RGB16, false} : Plan{SPNG_FMT_PNG, 0, 24, SwapRGB, true};
    if (ih.bit_depth == 16) return Plan{SPNG_FMT_PNG, 0, 8, Grey16, false};
    // Palette or grey of up to 8 bits: the samples themselves are the indices.
    return Plan{SPNG_FMT_PNG, 0, 8, nullptr, true};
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

// The palette of an 8-bit result: the file's, grown with black when an index lies beyond it, or a grey ramp of
// one entry per sample value.
bool MakePalette(spng_ctx* ctx, const spng_ihdr& ih, const unsigned char* data, size_t size, ZOKPal** palette) {
    unsigned count;
    spng_plte plte;
    const bool mapped = ih.color_type == SPNG_COLOR_TYPE_INDEXED;
    if (mapped) {
        const int err = spng_get_plte(ctx, &plte);
        if (err) return Error(err);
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

bool Decode(spng_ctx* ctx, Input& in, unsigned char** pixels, unsigned int& width, unsigned int& height,
            ZOKPal** palette, unsigned short& bpp) {
    int err = spng_set_png_stream(ctx, ReadStream, &in);
    if (!err) {
        // A chunk is never longer than the file.
        const size_t chunk = (size_t)std::min<uint64_t>(in.Available(), INT32_MAX);
        err = spng_set_chunk_limits(ctx, chunk, CHUNK_CACHE);
    }
    spng_ihdr ih;
    if (!err) err = spng_get_ihdr(ctx, &ih);
    if (err) return Error(err);
    if (!ih.width || !ih.height) return Fail("PNG: bad image size\n");

    spng_trns trns;
    err = spng_get_trns(ctx, &trns);
    if (err && err != SPNG_ECHUNKAVAIL) return Error(err);
    const Plan plan = Choose(ih, err == 0);
    const unsigned bytes = plan.bpp / 8;
    const uint64_t total = (uint64_t)ih.width * ih.height * bytes;
    size_t srcSize = 0;
    err = spng_decoded_image_size(ctx, plan.fmt, &srcSize);
    if (err) return Error(err);
    const bool interlaced = ih.interlace_method != SPNG_INTERLACE_NONE;
    // An interlaced 16-bit image also goes through a whole work image of twice its size.
    if (total > ZOKCodecIO::MAX_IMAGE_BYTES || (!plan.inPlace && interlaced && srcSize > ZOKCodecIO::MAX_IMAGE_BYTES)) {
        ZOK::LOG("PNG: image too large (%u x %u)\n", ih.width, ih.height);
        return false;
    }
    // Deflate gives at most 1032 bytes per byte it reads: rows the rest of the file cannot fill are refused before
    // anything is allocated for them.
    const uint64_t stored = (uint64_t)ih.width * ih.height * Channels(ih.color_type) * ih.bit_depth / 8;
    if (stored / MAX_INFLATE > in.Available()) {
        ZOK::LOG("PNG: file too short for %u x %u pixels\n", ih.width, ih.height);
        return false;
    }
    const size_t srcRow = srcSize / ih.height, dstRow = (size_t)ih.width * bytes;

    delete[] * pixels;
    *pixels = new (std::nothrow) unsigned char[total];
    // Rows that do not fit in the image's rows go through a work row, or a whole work image when interlaced rows
    // come back several times.
    unsigned char* work = nullptr;
    if (*pixels && !plan.inPlace) work = new (std::nothrow) unsigned char[interlaced ? srcSize : srcRow];
    if (!*pixels || (!plan.inPlace && !work)) {
        delete[] work;
        return Fail("PNG: not enough memory\n");
    }
    width = ih.width;
    height = ih.height;
    bpp = plan.bpp;
    unsigned char* const data = *pixels;
    // Interlaced packed samples are merged into their bytes pass by pass.
    if (interlaced && ih.bit_depth < 8) memset(data, 0, total);

    // Rows the decoder gives as the image keeps them come in one call, without the cost of a call per row.
    const bool direct = !plan.convert && srcSize == total;
    if (direct) {
        err = spng_decode_image(ctx, data, srcSize, plan.fmt, plan.flags);
        if (!err) err = SPNG_EOI;
    } else {
        err = spng_decode_image(ctx, nullptr, 0, plan.fmt, plan.flags | SPNG_DECODE_PROGRESSIVE);
    }
    while (!err) {
        spng_row_info row;
        err = spng_get_row_info(ctx, &row);
        if (err) break;
        unsigned char* dst = data + row.row_num * dstRow;
        unsigned char* src = plan.inPlace ? dst : work + (interlaced ? row.row_num * srcRow : 0);
        err = spng_decode_row(ctx, src, srcRow);
        if ((err == 0 || err == SPNG_EOI) && !interlaced) {
            if (plan.convert)
                plan.convert(dst, src, ih.width);
            else if (ih.bit_depth < 8)
                Unpack(dst, src, ih.width, ih.bit_depth);
        }
    }
    if (err == SPNG_EOI && interlaced && !direct) {
        for (unsigned r = 0; r < ih.height; r++) {
            unsigned char* dst = data + r * dstRow;
            const unsigned char* src = plan.inPlace ? dst : work + r * srcRow;
            if (plan.convert)
                plan.convert(dst, src, ih.width);
            else if (ih.bit_depth < 8)
                Unpack(dst, src, ih.width, ih.bit_depth);
        }
    }
    delete[] work;
    if (err != SPNG_EOI) return Error(err);
    // On through IEND, so that the stream ends after the file; a damaged chunk after the image data is no error.
    spng_decode_chunks(ctx);
    if (bpp == 8 && !MakePalette(ctx, ih, data, (size_t)total, palette)) return false;
    return true;
}

}  // namespace

bool Load_PNG(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
              unsigned short& bpp) {
    if (!pixels || !palette || file.GetState() != ZOKResFile::STATE_OK) return false;
    // Every chunk's CRC is checked, the compressed image data's included; zlib's own checksum over the inflated
    // rows would only repeat that check, at a sixth of the time of a flat image.
    Context c(SPNG_CTX_IGNORE_ADLER32);
    if (!c.ctx) return Fail("PNG: not enough memory\n");
    Input in(file);
    const bool ok = Decode(c.ctx, in, pixels, width, height, palette, bpp);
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
