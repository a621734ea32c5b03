// GIF87a/GIF89a reader (first image only). Numbers little-endian:
//   "GIF87a" or "GIF89a"; screen descriptor: u16 width, u16 height, u8 flags (bit 7 global table, bits 0-2 size
//   code n: 2^(n+1) entries), u8 background, u8 aspect; global colour table: entries x (r, g, b).
//   Blocks: ',' image, '!' extension (label, then sub-blocks), ';' trailer; other bytes between blocks are skipped.
//   Image: u16 left, u16 top, u16 width, u16 height, u8 flags (bit 7 local table, bit 6 interlaced, bits 0-2
//   size code), local colour table, LZW minimum code size m, data sub-blocks (length k, k bytes; k = 0 ends).
// LZW: codes of m + 1 bits and up to 12, least significant bit first; clear code 2^m, end code 2^m + 1.
// Interlaced rows come in four passes: 0, 8, 16...; 4, 12...; 2, 6, 10...; 1, 3, 5...
// The decoder keeps no state between loads, so several GIFs may be read at once.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ZOKCodecIO_int.h"
#include "ZOKCodecs.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKPal.h"
#include "ZOKResFile.h"

using ZOKCodecIO::Fail;
using ZOKCodecIO::Get16;
using ZOKCodecIO::Input;

namespace {

const unsigned int MAX_CODES = 4096;
const unsigned int MAX_CODE_SIZE = 11;
// A file whose data cannot fill its image still gives the rows it reaches, up to this size; larger ones fail
// rather than allocate for pixels the file does not hold.
const uint64_t MAX_PARTIAL_BYTES = (uint64_t)1 << 24;
// Output room past the image: the longest string plus one 16-byte copy.
const size_t SLACK = MAX_CODES + 32;

bool ReadColorMap(Input& in, unsigned int entries, unsigned char* buffer) {
    if (in.Read(buffer, (size_t)entries * 3) != (size_t)entries * 3) return Fail("GIF: bad colormap\n");
    return true;
}

// Skips data sub-blocks up to the terminator, or until the data ends.
void SkipBlocks(Input& in) {
    for (;;) {
        const int k = in.Byte();
        if (k <= 0 || !in.Skip((size_t)k)) return;
    }
}

// Every extension (graphic control, comment, application...) is read and dropped.
void DoExtension(Input& in, int /*label*/) {
    SkipBlocks(in);
}

// The payload of the data sub-blocks up to the terminator, in one malloc'd buffer followed by 8 zero bytes.
// Data that ends without a terminator keeps what arrived. Null when memory runs out.
unsigned char* GetDataBlocks(Input& in, size_t& size) {
    size_t cap = 1 << 16, n = 0;
    unsigned char* data = (unsigned char*)malloc(cap + 8);
    if (!data) return nullptr;
    for (;;) {
        const int k = in.Byte();
        if (k <= 0) break;
        if (n + (size_t)k > cap) {
            cap *= 2;
            unsigned char* grown = (unsigned char*)realloc(data, cap + 8);
            if (!grown) {
                free(data);
                return nullptr;
            }
            data = grown;
        }
        const size_t got = in.Read(data + n, (size_t)k);
        n += got;
        if (got < (size_t)k) break;
    }
    memset(data + n, 0, 8);
    size = n;
    return data;
}

inline uint64_t Load64LE(const unsigned char* p) {
    uint64_t v;
    memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Copies a string in 16-byte steps; the source ends at or before the destination, and the bytes written past len
// are later overwritten (the output has SLACK bytes of room).
inline void CopyString(unsigned char* d, const unsigned char* s, unsigned int len) {
    for (unsigned int i = 0; i < len; i += 16) {
        unsigned char t[16];
        memcpy(t, s + i, 16);
        memcpy(d + i, t, 16);
    }
}

// LZW decoder writing strings straight into the output: every table entry is a string that already lies in the
// output (the previous code's string plus the first byte after it), kept as an offset and a length.
// data has 8 readable bytes past size; out has room for total + SLACK bytes. Returns the pixels produced.
size_t LZWDecode(const unsigned char* data, size_t size, unsigned int m, unsigned char* out, size_t total) {
    const unsigned int clear = 1u << m, end = clear + 1;
    uint32_t offset[MAX_CODES];
    uint16_t length[MAX_CODES];
    unsigned int codeSize = m + 1, limit = clear * 2, next = clear + 2;
    uint64_t acc = 0, bitsLeft = (uint64_t)size * 8;
    unsigned int bits = 0;
    const unsigned char* p = data;
    size_t pos = 0, prevPos = 0;
    unsigned int prevLen = 0;
    bool fresh = true;
    while (pos < total && bitsLeft >= codeSize) {
        if (bits < codeSize) {
            acc |= Load64LE(p) << bits;
            p += (63 - bits) >> 3;
            bits |= 56;
        }
        const unsigned int code = (unsigned int)acc & ((1u << codeSize) - 1);
        acc >>= codeSize;
        bits -= codeSize;
        bitsLeft -= codeSize;

        if (code == clear) {
            codeSize = m + 1;
            limit = clear * 2;
            next = clear + 2;
            fresh = true;
            continue;
        }
        if (code == end) break;
        unsigned int len;
        if (code < clear) {
            out[pos] = (unsigned char)code;
            len = 1;
        } else if (fresh) {
            break;  // only a root can follow a clear code
        } else if (code < next) {
            len = length[code];
            CopyString(out + pos, out + offset[code], len);
        } else {
            // Not yet in the table (or beyond it, taken the same way): the previous string plus its first byte.
            len = prevLen + 1;
            CopyString(out + pos, out + prevPos, prevLen);
            out[pos + prevLen] = out[prevPos];
        }
        if (!fresh && next < MAX_CODES) {
            offset[next] = (uint32_t)prevPos;
            length[next] = (uint16_t)(prevLen + 1);
            if (++next >= limit && limit < MAX_CODES) {
                limit *= 2;
                codeSize++;
            }
        }
        fresh = false;
        prevPos = pos;
        prevLen = len;
        pos += len;
    }
    return std::min(pos, total);
}

// Decodes one image; null when the data cannot be decoded (the caller goes on scanning the file).
unsigned char* ReadImage(Input& in, unsigned int width, unsigned int height, bool interlaced) {
    const int m = in.Byte();
    if (m < 0) {
        Fail("GIF: EOF / read error on image data\n");
        return nullptr;
    }
    size_t size = 0;
    unsigned char* data = GetDataBlocks(in, size);
    if (!data) return nullptr;
    const uint64_t total = (uint64_t)width * height;
    // The k-th code after a clear gives at most k pixels (and never more than the table holds).
    const uint64_t codes = (uint64_t)size * 8 / ((unsigned int)m + 1);
    const bool fillable = total <= codes * std::min<uint64_t>(codes, MAX_CODES);
    if (m > (int)MAX_CODE_SIZE || total > (fillable ? ZOKCodecIO::MAX_IMAGE_BYTES : MAX_PARTIAL_BYTES)) {
        free(data);
        return nullptr;
    }
    unsigned char* out = new (std::nothrow) unsigned char[total + SLACK];
    if (!out) {
        free(data);
        return nullptr;
    }
    const size_t produced = LZWDecode(data, size, (unsigned int)m, out, total);
    free(data);
    // Rows the data did not reach are black (index 0).
    memset(out + produced, 0, total - produced);
    if (!interlaced) return out;

    unsigned char* rows = new (std::nothrow) unsigned char[total];
    if (!rows) {
        delete[] out;
        return nullptr;
    }
    static const unsigned int START[4] = {0, 4, 2, 1}, STEP[4] = {8, 8, 4, 2};
    const unsigned char* src = out;
    for (int pass = 0; pass < 4; pass++)
        for (unsigned int y = START[pass]; y < height; y += STEP[pass], src += width)
            memcpy(rows + (size_t)y * width, src, width);
    delete[] out;
    return rows;
}

}  // namespace

bool Load_GIF(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
              unsigned short& bpp) {
    if (!pixels || !palette || file.GetState() != ZOKResFile::STATE_OK) return false;
    Input in(file);
    const bool ok = [&]() {
        unsigned char head[13];
        if (in.Read(head, 6) != 6 || memcmp(head, "GIF8", 4) != 0 || (head[4] != '7' && head[4] != '9') ||
            head[5] != 'a')
            return Fail("GIF: error reading magic number\n");
        if (in.Read(head + 6, 7) != 7) return Fail("GIF: failed to read screen descriptor\n");
        unsigned char global[768], local[768];
        unsigned int globalCount = 0;
        if (head[10] & 0x80) {
            globalCount = 2u << (head[10] & 7);
            if (!ReadColorMap(in, globalCount, global)) return Fail("GIF: error reading global colormap\n");
        }

        unsigned int images = 0;
        for (;;) {
            const int c = in.Byte();
            if (c < 0) return Fail("GIF: EOF / read error on image data\n");
            if (c == ';') {
                if (images) continue;
                ZOK::LOG("GIF: only %d/%d images found in file\n", 0, 1);
                return false;
            }
            if (c == '!') {
                const int label = in.Byte();
                if (label < 0) return Fail("GIF: EOF / read error on extension function code\n");
                DoExtension(in, label);
                continue;
            }
            if (c != ',') continue;

            images++;
            unsigned char d[9];
            if (in.Read(d, 9) != 9 || !Get16(d + 4) || !Get16(d + 6))
                return Fail("GIF: couldn't read left/top/width/height\n");
            unsigned int localCount = 0;
            if (d[8] & 0x80) {
                localCount = 2u << (d[8] & 7);
                if (!ReadColorMap(in, localCount, local)) return Fail("GIF: error reading local colormap\n");
            }
            if (images > 1) {
                if (in.Byte() >= 0) SkipBlocks(in);
                continue;
            }
            const unsigned int w = Get16(d + 4), h = Get16(d + 6);
            unsigned char* data = ReadImage(in, w, h, d[8] & 0x40);
            if (!data) continue;

            // The local table, else the global one, else a grey ramp.
            const unsigned char* table = localCount ? local : global;
            const unsigned int count = localCount ? localCount : globalCount ? globalCount : 256;
            if (!*palette) *palette = new (std::nothrow) ZOKPal(count);
            if (*palette) (*palette)->Resize(count);
            if (!*palette || (*palette)->count != count) {
                delete[] data;
                return false;
            }
            if (localCount || globalCount) {
                for (unsigned int i = 0; i < count; i++)
                    (*palette)->colours[i] = ZOKRGBA(table[3 * i], table[3 * i + 1], table[3 * i + 2], 0);
            } else {
                (*palette)->GenerateGreyScale(256);
            }
            delete[] * pixels;
            *pixels = data;
            width = w;
            height = h;
            bpp = 8;
            return true;
        }
    }();
    in.Finish();
    return ok;
}

bool Save_GIF(ZOKResFile&, ZOKImage&) {
    return false;
}
