// Windows bitmap reader and writer. All fields little-endian, offsets from the start of the file:
//   0 "BM"  2 u32 file size  6 u32 reserved  10 u32 offset of the pixel data
//   14 u32 header size: 12 selects the core header, 40 or more the information header
//   core (12 bytes):  18 u16 width  20 u16 height  22 u16 planes  24 u16 bits per pixel
//   info (40+ bytes): 18 s32 width  22 s32 height (positive: bottom-up)  26 u16 planes  28 u16 bits per pixel
//                     30 u32 compression (0 none, 1 RLE8: byte runs, whatever the depth)  34 u32 image size
//                     38, 42 resolution  46 u32 colours used  50 u32 important colours; later versions add more
//   colour table at 14 + header size, for 1, 4 and 8 bits: 2^bits entries of b, g, r (core) or b, g, r, x (info)
//   pixel rows bottom row first, each padded to a multiple of 4 bytes; 1- and 4-bit pixels leftmost in the
//   most significant bits; 16-, 24- and 32-bit pixels as stored words (b, g, r[, x] for 24 and 32).
//   RLE8 pairs: n>0 v = n pixels of v; 0 0 end of line; 0 1 end of bitmap; 0 2 dx dy delta;
//   0 n>=3 = n literal bytes padded to an even count.
// Writing: the 40-byte header, the palette as 4-byte entries (an 8-bit image always gets 256), rows as stored.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/stat.h>
#include <sys/uio.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ZOKCodecIO_int.h"
#include "ZOKCodecs.h"
#include "ZOKFile.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKPal.h"
#include "ZOKResFile.h"

namespace {

// Largest decoded image accepted: 256 MiB of pixels.
const uint64_t MAX_IMAGE_BYTES = (uint64_t)1 << 28;
const unsigned int CORE_HEADER = 12;
const unsigned int INFO_HEADER = 40;
// Rows are read in blocks of about this size.
const size_t BLOCK_BYTES = 256 * 1024;
// Rows gathered into one scattered read (the kernel's limit of pieces per call).
const int IOV_BATCH = 1024;
// Unpadded rows up to this size are read in one piece and turned in place while still in cache; larger ones are
// scattered by the kernel, which passes over them once.
const size_t IN_PLACE_BYTES = 1024 * 1024;

inline unsigned int Get16(const unsigned char* p) {
    return p[0] | (unsigned int)p[1] << 8;
}
inline uint32_t Get32(const unsigned char* p) {
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline void Put16(unsigned char* p, unsigned int v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}
inline void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (8 * i));
}

// Runs are mostly a few pixels long, where a library fill costs more than the stores.
inline void Fill(unsigned char* d, unsigned char v, size_t n) {
    if (n >= 32) {
        memset(d, v, n);
        return;
    }
    const uint64_t pattern = 0x0101010101010101ull * v;
    for (; n >= 8; n -= 8, d += 8)
        memcpy(d, &pattern, 8);
    if (n >= 4) {
        memcpy(d, &pattern, 4);
        d += 4, n -= 4;
    }
    if (n & 2) {
        memcpy(d, &pattern, 2);
        d += 2;
    }
    if (n & 1) *d = v;
}

// RLE8 from in[0..len) into a zeroed array of rows x rowBytes, bottom row first; pixels outside a row or the
// image are dropped, and the data may end anywhere.
void DecodeRLE8(const unsigned char* in, size_t len, unsigned char* pixels, unsigned int rowBytes, unsigned int rows) {
    const unsigned char* const end = in + len;
    int64_t row = (int64_t)rows - 1;
    int64_t col = 0;
    while (row >= 0 && end - in >= 2) {
        const unsigned int n = in[0], v = in[1];
        in += 2;
        unsigned char* line = pixels + (size_t)row * rowBytes;
        if (n > 0) {
            if (col < rowBytes) Fill(line + col, (unsigned char)v, (size_t)std::min<int64_t>(n, rowBytes - col));
            col += n;
        } else if (v == 0) {
            row--;
            col = 0;
        } else if (v == 1) {
            return;
        } else if (v == 2) {
            if (end - in < 2) return;
            col += in[0];
            row -= in[1];
            in += 2;
        } else {
            const size_t have = std::min<size_t>(v, (size_t)(end - in));
            if (col < rowBytes) memcpy(line + col, in, (size_t)std::min<int64_t>((int64_t)have, rowBytes - col));
            if (have < v) return;
            col += v;
            const size_t skip = v + (v & 1);
            if (skip > (size_t)(end - in)) return;
            in += skip;
        }
    }
}

// The pixels of every packed byte, first pixel first: eight of 1 bit, two of 4 bits.
struct UnpackTables {
    unsigned char one[256][8];
    unsigned char four[256][2];
    UnpackTables() {
        for (unsigned int v = 0; v < 256; v++) {
            for (unsigned int j = 0; j < 8; j++)
                one[v][j] = (unsigned char)((v >> (7 - j)) & 1);
            four[v][0] = (unsigned char)(v >> 4);
            four[v][1] = (unsigned char)(v & 15);
        }
    }
};

// Expands one packed row of 1- or 4-bit pixels to one byte per pixel, a whole packed byte per table look-up.
void Unpack(const unsigned char* in, unsigned char* out, unsigned int width, unsigned int bits) {
    static const UnpackTables tables;
    if (bits == 4) {
        const unsigned int pairs = width / 2;
        unsigned int i = 0;
#if defined(__SSE2__)
        // Sixteen bytes at a time: high nibbles and low ones apart, then interleaved.
        const __m128i low = _mm_set1_epi8(0x0F);
        for (; i + 16 <= pairs; i += 16) {
            const __m128i v = _mm_loadu_si128((const __m128i*)(in + i));
            const __m128i first = _mm_and_si128(_mm_srli_epi16(v, 4), low), second = _mm_and_si128(v, low);
            _mm_storeu_si128((__m128i*)(out + 2 * (size_t)i), _mm_unpacklo_epi8(first, second));
            _mm_storeu_si128((__m128i*)(out + 2 * (size_t)i + 16), _mm_unpackhi_epi8(first, second));
        }
#endif
        for (; i < pairs; i++)
            memcpy(out + 2 * (size_t)i, tables.four[in[i]], 2);
        if (width & 1) out[width - 1] = tables.four[in[pairs]][0];
        return;
    }
    const unsigned int whole = width / 8;
    unsigned int i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: each byte spread over eight lanes by unpacking it with itself, then every lane
    // tests its own bit.
    const __m128i bit = _mm_set_epi8(1, 2, 4, 8, 16, 32, 64, (char)128, 1, 2, 4, 8, 16, 32, 64, (char)128);
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= whole; i += 16) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(in + i));
        const __m128i pairs[2] = {_mm_unpacklo_epi8(v, v), _mm_unpackhi_epi8(v, v)};
        unsigned char* o = out + 8 * (size_t)i;
        for (int h = 0; h < 2; h++) {
            const __m128i fours[2] = {_mm_unpacklo_epi16(pairs[h], pairs[h]), _mm_unpackhi_epi16(pairs[h], pairs[h])};
            for (int q = 0; q < 2; q++) {
                const __m128i eights[2] = {_mm_unpacklo_epi32(fours[q], fours[q]),
                                           _mm_unpackhi_epi32(fours[q], fours[q])};
                for (int e = 0; e < 2; e++, o += 16) {
                    const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(eights[e], bit), bit);
                    _mm_storeu_si128((__m128i*)o, _mm_and_si128(set, one));
                }
            }
        }
    }
#endif
    for (; i < whole; i++)
        memcpy(out + 8 * (size_t)i, tables.one[in[i]], 8);
    if (width & 7) memcpy(out + 8 * (size_t)whole, tables.one[in[whole]], width & 7);
}

// Moves the stream to pos unless it is there already: glibc answers every seek with a system call, even one
// inside its buffer.
bool SeekTo(ZOKResFile& file, uint64_t pos) {
    if (file.GetState() == ZOKResFile::STATE_OK && file.GetPos() == pos) return true;
    return pos <= INT32_MAX && file.Seek((int)pos, 0);
}

// Rows of whole bytes from a disk file, bottom row first, from offset start. Small unpadded images are read with
// one call into place and turned upside down there; other rows are scattered to their places by the kernel, up to
// a thousand rows a call. False when the reads fall short; true leaves the stream after the last row.
bool ReadRowsDisk(ZOKFile& file, uint64_t start, unsigned char* data, unsigned int rows, size_t rowBytes,
                  unsigned int padding) {
    FILE* fp = file.GetFILE();
    const int fd = fp ? fileno(fp) : -1;
    if (fd < 0) return false;
    const uint64_t end = start + (uint64_t)rows * (rowBytes + padding) - padding;
    if (end > INT32_MAX) return false;
    const size_t total = (size_t)(end - start);
    if (!padding && total <= IN_PLACE_BYTES) {
        // Through the stream: stdio reads the whole blocks straight into place and ends where the pixels end,
        // where a read beside it would need a seek after it (a system call and a refill of the buffer).
        if (!SeekTo(file, start) || file.Read(data, (unsigned int)total) != total) return false;
        ZOKCodecIO::ReverseRows(data, rowBytes, rows, false);
        return true;
    }
    unsigned char pad[4];
    struct iovec iov[IOV_BATCH];
    off_t pos = (off_t)start;
    for (unsigned int row = rows; row > 0;) {
        int n = 0;
        size_t want = 0;
        while (row > 0 && n + (padding ? 2 : 1) <= IOV_BATCH) {
            row--;
            iov[n].iov_base = data + (size_t)row * rowBytes;
            iov[n++].iov_len = rowBytes;
            want += rowBytes;
            if (padding && row > 0) {  // the last row may come without its padding
                iov[n].iov_base = pad;
                iov[n++].iov_len = padding;
                want += padding;
            }
        }
        const ssize_t got = preadv(fd, iov, n, pos);
        if (got < 0 || (size_t)got != want) return false;
        pos += got;
    }
    return file.Seek((int)end, 0);
}

// Uncompressed rows, bottom row first, from the stream's position. On failure unplaced tells how many rows from
// the top were not filled. Memory streams, where a read is a copy, take each row straight into place. Other
// streams go through a block buffer from which the rows are copied or unpacked. The last row may come without
// its padding.
bool ReadRows(ZOKResFile& file, unsigned char* data, unsigned int width, unsigned int rows, unsigned int rowBytes,
              unsigned int bits, size_t packed, unsigned int padding, unsigned int& unplaced) {
    unplaced = rows;
    const size_t fileRow = packed + padding;
    const size_t blockRows = std::max<size_t>(1, std::min<size_t>(rows, BLOCK_BYTES / fileRow));
    if (bits >= 8 && dynamic_cast<ZOKMemFile*>(&file)) {
        unsigned char pad[4];
        for (unsigned int row = rows; row-- > 0;) {
            if (file.Read(data + (size_t)row * rowBytes, rowBytes) != rowBytes) return false;
            unplaced = row;
            if (row && padding && file.Read(pad, padding) != padding) return false;
        }
        return true;
    }
    unsigned char* raw = new (std::nothrow) unsigned char[blockRows * fileRow + 4096];
    if (!raw) return false;
    // Rows of 4 KiB copied between addresses 4 KiB apart stall the processor: keep the block half a page off.
    unsigned char* block = raw + (((uintptr_t)data + 2048 - (uintptr_t)raw) & 4095);
    bool ok = true;
    for (unsigned int row = rows; row > 0 && ok;) {
        const unsigned int k = (unsigned int)std::min<size_t>(blockRows, row);
        const size_t bytes = (size_t)k * fileRow - (row == k ? padding : 0);
        ok = file.Read(block, (unsigned int)bytes) == bytes;
        for (unsigned int j = 0; ok && j < k; j++) {
            unsigned char* line = data + (size_t)(row - 1 - j) * rowBytes;
            if (bits < 8)
                Unpack(block + j * fileRow, line, width, bits);
            else
                memcpy(line, block + j * fileRow, rowBytes);
        }
        if (ok) row -= k;
        unplaced = row;
    }
    delete[] raw;
    return ok;
}

bool Fail(const char* message) {
    ZOK::LOG("%s", message);
    return false;
}

}  // namespace

bool Load_BMP(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
              unsigned short& bpp) {
    if (!pixels || !palette || file.GetState() != 1) return false;
    const uint64_t start = file.GetPos();

    unsigned char head[54];
    if (file.Read(head, 18) != 18 || head[0] != 'B' || head[1] != 'M') return Fail("BMP: bad file header\n");
    const uint32_t dataOffset = Get32(head + 10);
    const uint32_t headerSize = Get32(head + 14);
    int64_t w, h;
    unsigned int bits, compression = 0;
    if (headerSize == CORE_HEADER) {
        if (file.Read(head + 18, 8) != 8) return Fail("BMP: bad file header\n");
        w = Get16(head + 18);
        h = Get16(head + 20);
        bits = Get16(head + 24);
    } else if (headerSize >= INFO_HEADER) {
        if (file.Read(head + 18, 36) != 36) return Fail("BMP: bad file header\n");
        w = (int32_t)Get32(head + 18);
        h = (int32_t)Get32(head + 22);
        bits = Get16(head + 28);
        compression = Get32(head + 30);
    } else {
        return Fail("BMP: bad file header\n");
    }
    if (compression >= 2) return Fail("BMP: compressed data not supported.\n");
    const bool rle = compression == 1;
    // Top-down files (negative height) are not read.
    if (w < 1 || h < 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return Fail("BMP: bad file header\n");

    const unsigned int depth = bits < 8 ? 8 : bits;
    const uint64_t rowBytes = (uint64_t)(depth / 8) * (uint64_t)w;
    if (rowBytes > MAX_IMAGE_BYTES || (uint64_t)h > MAX_IMAGE_BYTES / rowBytes) return Fail("BMP: bad file header\n");
    const uint64_t total = rowBytes * (uint64_t)h;
    const uint64_t packed = bits == 1 ? ((uint64_t)w + 7) / 8 : bits == 4 ? ((uint64_t)w + 1) / 2 : rowBytes;
    const unsigned int padding = (unsigned int)((4 - packed % 4) % 4);

    // The colour table, only as far as it lies before the pixel data; entries the file lacks are 0.
    const unsigned int colours = depth == 8 ? 1u << bits : 0, entrySize = headerSize == CORE_HEADER ? 3 : 4;
    unsigned char table[256 * 4];
    memset(table, 0, sizeof(table));
    if (colours) {
        const uint64_t tableStart = (uint64_t)14 + headerSize;
        uint64_t room = (uint64_t)colours * entrySize;
        if (dataOffset > tableStart) room = std::min<uint64_t>(room, dataOffset - tableStart);
        if (file.GetPos() == start + tableStart ||
            (start + tableStart <= INT32_MAX && file.Seek((int)(start + tableStart), 0)))
            file.Read(table, (unsigned int)room);
    }

    // Uncompressed rows must all be in the file before anything is allocated for them. A disk file is measured
    // without moving the stream (glibc would read the last block, and the first again on the way back).
    if (start + dataOffset > INT32_MAX) return Fail("BMP: unexpected EOF\n");
    ZOKFile* disk = dynamic_cast<ZOKFile*>(&file);
    struct stat st;
    uint64_t end;
    // A stream that may hold pending writes is flushed so that the file itself is current.
    if (disk && disk->GetFILE() && (!(disk->GetMode() & ZOKResFile::WRITE) || fflush(disk->GetFILE()) == 0) &&
        fstat(fileno(disk->GetFILE()), &st) == 0 && S_ISREG(st.st_mode)) {
        end = (uint64_t)st.st_size;
    } else {
        disk = nullptr;
        file.SeekEnd();
        end = file.GetPos();
    }
    // Data that would start at or beyond the end is missing, whether or not the stream lets a seek go there (a
    // disk file does, a memory file does not even to its end).
    if (start + dataOffset >= end) return Fail("BMP: unexpected EOF\n");
    const uint64_t avail = end - (start + dataOffset);
    if (!rle && (uint64_t)(h - 1) * (packed + padding) + packed > avail) return Fail("BMP: unexpected EOF\n");

    const unsigned int W = (unsigned int)w, H = (unsigned int)h, RB = (unsigned int)rowBytes;
    width = W;
    height = H;
    bpp = (unsigned short)depth;
    delete[] * pixels;
    *pixels = new (std::nothrow) unsigned char[total];
    unsigned char* const data = *pixels;
    if (!data) return Fail("BMP: can not allocate image\n");

    if (depth == 8) {
        if (!*palette) *palette = new (std::nothrow) ZOKPal(colours);
        if (*palette) (*palette)->Resize(colours);
        if (!*palette || (*palette)->count != colours) {
            memset(data, 0, total);
            return Fail("BMP: can not allocate image\n");
        }
        for (unsigned int i = 0; i < colours; i++) {
            const unsigned char* e = table + (size_t)i * entrySize;
            ZOKRGBA& c = (*palette)->colours[i];
            c.r = e[2];
            c.g = e[1];
            c.b = e[0];
            c.a = entrySize == 4 ? e[3] : 0;
        }
    }

    // Disk files: pending writes were flushed above, so the file itself is current.
    if (disk && !rle && bits >= 8 && ReadRowsDisk(*disk, start + dataOffset, data, H, RB, padding)) return true;
    if (!SeekTo(file, start + dataOffset)) {
        memset(data, 0, total);
        return Fail("BMP: unexpected EOF\n");
    }
    if (rle) {
        // RLE8 runs of bytes, whatever the file's depth says. A pixel costs at most four bytes (a one-pixel
        // delta), a row change two: read no more than that.
        memset(data, 0, total);
        const uint64_t want = std::min<uint64_t>(avail, 4 * total + 4 * (uint64_t)H + 16);
        unsigned char* packedData = new (std::nothrow) unsigned char[want ? want : 1];
        if (!packedData) return Fail("BMP: can not allocate image\n");
        const unsigned int got = file.Read(packedData, (unsigned int)want);
        DecodeRLE8(packedData, got, data, RB, H);
        delete[] packedData;
        return true;
    }
    unsigned int unplaced;
    if (!ReadRows(file, data, W, H, RB, bits, (size_t)packed, padding, unplaced)) {
        memset(data, 0, (size_t)unplaced * RB);
        return Fail("BMP: error reading data\n");
    }
    return true;
}

bool Save_BMP(ZOKResFile& file, ZOKImage& image) {
    if (file.GetState() != 1 || !image.pixels || image.width == 0 || image.height == 0 ||
        !ZOKImage::ValidDepth(image.bpp) || image.width > INT32_MAX || image.height > INT32_MAX)
        return false;
    const uint64_t start = file.GetPos();
    const unsigned int bits = (image.bpp + 7u) & ~7u;
    const unsigned int pitch = image.pitch;
    const unsigned int padding = (4 - pitch % 4) % 4;
    // Palette entries as written; an 8-bit file always carries its 256 table entries.
    unsigned int used = image.palette ? image.palette->count : 0;
    unsigned int entries = used;
    if (bits == 8) {
        used = std::min(used, 256u);
        entries = 256;
    }
    const uint64_t dataOffset = 54 + 4 * (uint64_t)entries;
    const uint64_t imageSize = (uint64_t)(pitch + padding) * image.height;

    unsigned char head[54];
    memset(head, 0, sizeof(head));
    head[0] = 'B';
    head[1] = 'M';
    Put32(head + 10, (uint32_t)dataOffset);
    Put32(head + 14, 40);
    Put32(head + 18, image.width);
    Put32(head + 22, image.height);
    Put16(head + 26, 1);
    Put16(head + 28, bits);
    Put32(head + 34, imageSize > UINT32_MAX ? 0 : (uint32_t)imageSize);
    Put32(head + 46, used);
    Put32(head + 50, used);
    if (file.Write(head, sizeof(head)) != sizeof(head)) return Fail("BMP: error writing data, line 0\n");

    if (entries) {
        unsigned char* table = new (std::nothrow) unsigned char[(size_t)entries * 4]();
        if (!table) return Fail("BMP: error writing data, line 0\n");
        for (unsigned int i = 0; i < used; i++) {
            const ZOKRGBA& c = image.palette->colours[i];
            table[4 * i] = c.b;
            table[4 * i + 1] = c.g;
            table[4 * i + 2] = c.r;
            table[4 * i + 3] = c.a;
        }
        bool ok = file.Write(table, entries * 4) == entries * 4;
        delete[] table;
        if (!ok) return Fail("BMP: error writing data, line 0\n");
    }

    static const unsigned char ZERO[4] = {0, 0, 0, 0};
    for (unsigned int n = 0; n < image.height; n++) {
        const unsigned char* line = image.pixels + (size_t)(image.height - 1 - n) * pitch;
        if (file.Write(line, pitch) != pitch || (padding && file.Write(ZERO, padding) != padding)) {
            ZOK::LOG("BMP: error writing data, line %u\n", n);
            return false;
        }
    }

    const uint64_t size = (uint64_t)file.GetPos() - start;
    if (start + 2 > INT32_MAX || !file.Seek((int)(start + 2), 0) || !file.Write32((uint32_t)size))
        return Fail("BMP: error writing size\n");
    return true;
}
