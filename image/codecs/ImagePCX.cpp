// ZSoft PCX reader and writer, 8 bits per plane, 1, 3 or 4 planes. Header, 128 bytes, numbers little-endian:
//   0 u8 manufacturer 10  1 u8 version (5: a 256-colour palette may follow the data)  2 u8 encoding 1 (RLE)
//   3 u8 bits per pixel per plane  4 s16 xmin  6 s16 ymin  8 s16 xmax  10 s16 ymax  12 u16 h-dpi  14 u16 v-dpi
//   16 48-byte 16-colour palette  64 reserved  65 u8 planes  66 u16 bytes per line (per plane)
//   68 u16 palette type  70 screen size and filler up to 128
// Data: for each row, top first, each plane in turn, bytes-per-line decoded bytes; plane k holds image byte
// (planes - 1 - k) of each pixel, so a 24-bit image (b, g, r in memory) is stored as r, g, b planes.
// A byte 0xC0..0xFF is a count (low 6 bits) for the next byte; any other byte stands for itself. Runs end with
// each plane line. 256-colour palette after the data: 12, then 256 x (r, g, b).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "ZOKCodecIO_int.h"
#include "ZOKCodecs.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKPal.h"
#include "ZOKResFile.h"

using ZOKCodecIO::Get16;
using ZOKCodecIO::Input;
using ZOKCodecIO::Put16;

namespace {

const unsigned int MAX_RUN = 63;
const unsigned char PALETTE_MARKER = 12;
// xmax and ymax are signed 16-bit fields.
const unsigned int MAX_SIDE = 0x8000;

// Decodes runs into exactly n bytes; a run is cut at the end. False when the data ends first.
bool Runs(Input& in, unsigned char* d, size_t n) {
    unsigned char* const e = d + n;
    while (d < e) {
        // Fast path while two bytes are buffered; the byte-wise path below handles the buffer's edge.
        const unsigned char* const p0 = in.Data();
        const unsigned char* p = p0;
        const unsigned char* const pe = p0 + in.Buffered();
        while (d < e && pe - p >= 2) {
            const unsigned char b = *p++;
            if (b < 0xC0) {
                *d++ = b;
                continue;
            }
            const size_t c = std::min<size_t>(b & 0x3F, e - d);
            memset(d, *p++, c);
            d += c;
        }
        in.Advance((unsigned)(p - p0));
        if (d == e) break;
        const int b = in.Byte();
        if (b < 0) return false;
        if (b < 0xC0) {
            *d++ = (unsigned char)b;
            continue;
        }
        const int v = in.Byte();
        if (v < 0) return false;
        const size_t c = std::min<size_t>(b & 0x3F, e - d);
        memset(d, v, c);
        d += c;
    }
    return true;
}

// One run into out; returns the bytes produced.
inline unsigned int EmitRun(unsigned char value, unsigned int count, unsigned char* out) {
    if (!count) return 0;
    if (count == 1 && value < 0xC0) {
        out[0] = value;
        return 1;
    }
    out[0] = (unsigned char)(0xC0 | count);
    out[1] = value;
    return 2;
}

// Encodes width bytes taken every stride bytes from src; returns the bytes produced (at most 2 * width).
unsigned int EncodePlane(const unsigned char* src, unsigned int width, unsigned int stride, unsigned char* out) {
    unsigned int n = 0;
    unsigned char value = src[0];
    unsigned int count = 1;
    for (unsigned int i = 1; i < width; i++) {
        const unsigned char b = src[(size_t)i * stride];
        if (b == value) {
            if (++count == MAX_RUN) {
                n += EmitRun(value, count, out + n);
                count = 0;
            }
        } else {
            n += EmitRun(value, count, out + n);
            value = b;
            count = 1;
        }
    }
    return n + EmitRun(value, count, out + n);
}

bool Decode(Input& in, unsigned char* data, unsigned int width, unsigned int rows, unsigned int planes,
            unsigned int bytesPerLine, unsigned char* scratch) {
    const size_t pitch = (size_t)width * planes;
    for (unsigned int y = 0; y < rows; y++) {
        unsigned char* row = data + y * pitch;
        if (planes == 1 && bytesPerLine == width) {
            if (!Runs(in, row, width)) return false;
            continue;
        }
        for (unsigned int k = 0; k < planes; k++)
            if (!Runs(in, scratch + (size_t)k * bytesPerLine, bytesPerLine)) return false;
        if (planes == 1) {
            memcpy(row, scratch, width);
        } else if (planes == 3) {
            const unsigned char *r = scratch, *g = r + bytesPerLine, *b = g + bytesPerLine;
            for (unsigned int x = 0; x < width; x++) {
                row[3 * x] = b[x];
                row[3 * x + 1] = g[x];
                row[3 * x + 2] = r[x];
            }
        } else {
            const unsigned char *p0 = scratch, *p1 = p0 + bytesPerLine, *p2 = p1 + bytesPerLine,
                                *p3 = p2 + bytesPerLine;
            for (unsigned int x = 0; x < width; x++) {
                row[4 * x] = p3[x];
                row[4 * x + 1] = p2[x];
                row[4 * x + 2] = p1[x];
                row[4 * x + 3] = p0[x];
            }
        }
    }
    return true;
}

}  // namespace

bool RLEEncode(char value, char count, ZOKResFile& file) {
    unsigned char out[2];
    const unsigned int n = EmitRun((unsigned char)value, (unsigned char)count, out);
    return file.Write(out, n) == n;
}

bool Load_PCX(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
              unsigned short& bpp) {
    if (!pixels || !palette || file.GetState() != ZOKResFile::STATE_OK) return false;
    Input in(file);
    const bool ok = [&]() {
        unsigned char h[128];
        if (in.Read(h, sizeof(h)) != sizeof(h) || h[0] != 10 || h[2] != 1) return false;
        if (h[3] != 8) {
            fprintf(stderr, "PCX: format not supported, %u bits per pixel.\n", (unsigned int)h[3]);
            return false;
        }
        const int xmin = (int16_t)Get16(h + 4), ymin = (int16_t)Get16(h + 6);
        const int xmax = (int16_t)Get16(h + 8), ymax = (int16_t)Get16(h + 10);
        const unsigned int planes = h[65], bytesPerLine = Get16(h + 66);
        if (xmax < xmin || ymax < ymin || (planes != 1 && planes != 3 && planes != 4)) return false;
        const unsigned int w = (unsigned int)(xmax - xmin + 1), rows = (unsigned int)(ymax - ymin + 1);
        if (bytesPerLine < w) return false;
        const uint64_t total = (uint64_t)w * rows * planes;
        // Two encoded bytes give at most 63 decoded ones.
        const uint64_t decoded = (uint64_t)bytesPerLine * planes * rows;
        if (total > ZOKCodecIO::MAX_IMAGE_BYTES || decoded > (in.Available() / 2 + 1) * MAX_RUN) return false;

        unsigned char* data = new (std::nothrow) unsigned char[total];
        unsigned char* scratch = new (std::nothrow) unsigned char[(size_t)bytesPerLine * planes];
        if (!data || !scratch || !Decode(in, data, w, rows, planes, bytesPerLine, scratch)) {
            delete[] data;
            delete[] scratch;
            return false;
        }
        delete[] scratch;

        // The 256-colour palette: found after the data behind its marker byte.
        if (h[1] == 5) {
            int b;
            while ((b = in.Byte()) >= 0 && b != PALETTE_MARKER) {
            }
            if (b == PALETTE_MARKER) {
                unsigned char rgb[768];
                memset(rgb, 0, sizeof(rgb));
                in.Read(rgb, sizeof(rgb));
                if (!*palette) *palette = new (std::nothrow) ZOKPal(256);
                if (*palette) (*palette)->Resize(256);
                if (!*palette || (*palette)->count != 256) {
                    delete[] data;
                    return false;
                }
                for (unsigned int i = 0; i < 256; i++)
                    (*palette)->colours[i] = ZOKRGBA(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 0);
            }
        }
        delete[] * pixels;
        *pixels = data;
        width = w;
        height = rows;
        bpp = (unsigned short)(8 * planes);
        return true;
    }();
    in.Finish();
    return ok;
}

bool Save_PCX(ZOKResFile& file, ZOKImage& image) {
    if (file.GetState() != ZOKResFile::STATE_OK) return false;
    if (image.bpp != 8 && image.bpp != 24 && image.bpp != 32) return false;
    const unsigned int w = image.width, rows = image.height, planes = image.BytesPerPixel();
    // xmax and ymax are signed 16-bit fields; bytes per line is w rounded up to even.
    if (!image.pixels || !w || !rows || w > MAX_SIDE || rows > MAX_SIDE || image.pitch != w * planes) return false;
    const unsigned int bytesPerLine = (w + 1) & ~1u;

    unsigned char h[128];
    memset(h, 0, sizeof(h));
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    Put16(h + 8, w - 1);
    Put16(h + 10, rows - 1);
    Put16(h + 12, 72);
    Put16(h + 14, 72);
    h[65] = (unsigned char)planes;
    Put16(h + 66, bytesPerLine);
    Put16(h + 68, 1);
    file.Write(h, sizeof(h));
    if (file.GetState() != ZOKResFile::STATE_OK) {
        ZOK::LOG("PCX: Error writing header\n");
        return false;
    }

    unsigned char* out = new (std::nothrow) unsigned char[(size_t)planes * (2 * w + 1)];
    if (!out) return false;
    bool ok = true;
    for (unsigned int y = 0; ok && y < rows; y++) {
        const unsigned char* row = image.pixels + (size_t)y * image.pitch;
        unsigned int n = 0;
        for (unsigned int k = 0; k < planes; k++) {
            n += EncodePlane(row + (planes - 1 - k), w, planes, out + n);
            if (w & 1) out[n++] = 0;
        }
        ok = file.Write(out, n) == n;
    }
    delete[] out;
    if (!ok) return false;

    if (planes == 1) {
        // At most 256 entries, then black up to 256.
        unsigned char table[1 + 768];
        memset(table, 0, sizeof(table));
        table[0] = PALETTE_MARKER;
        const unsigned int used = image.palette ? std::min(image.palette->count, 256u) : 0;
        for (unsigned int i = 0; i < used; i++) {
            const ZOKRGBA& c = image.palette->colours[i];
            table[1 + 3 * i] = c.r;
            table[2 + 3 * i] = c.g;
            table[3 + 3 * i] = c.b;
        }
        const unsigned int stored = file.Write(table, sizeof(table));
        if (stored != sizeof(table)) {
            ZOK::LOG("PCX: error writing color index %u\n", stored ? (stored - 1) / 3 : 0);
            return false;
        }
    }
    return file.GetState() == ZOKResFile::STATE_OK;
}
