// Truevision TGA reader and writer. Header, 18 bytes, numbers little-endian:
//   0 u8 ID length  1 u8 colour map type (0 none, 1 present)  2 u8 image type (1 mapped, 2 true colour, 3 grey;
//   9, 10, 11 the same run-length encoded)  3 u16 first colour-map entry  5 u16 colour-map length
//   7 u8 colour-map entry bits  8 u16 x origin  10 u16 y origin  12 u16 width  14 u16 height
//   16 u8 bits per pixel  17 u8 descriptor (bit 5: top row first; low 4 bits: attribute bits)
// then the ID field, the colour map (stored entry i is palette entry first + i; b, g, r[, attribute]) and the
// pixels, bottom row first unless descriptor bit 5 is set; b, g, r[, alpha] for 24 and 32 bits.
// Run-length packets: h & 0x80 set: one value repeated (h & 0x7F) + 1 times; clear: (h & 0x7F) + 1 literal
// values. Packets run on across rows.
// In memory the fourth byte of a 32-bit pixel is a transparency (0 opaque), the inverse of the file's alpha.
// Writing: mapped (24-bit map) for 8-bit images with a palette, true colour otherwise; rows bottom first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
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
using ZOKCodecIO::InvertAlpha;
using ZOKCodecIO::Put16;

namespace {

// Rows read at a time when a pass over them follows, about what the second-level cache holds.
const size_t BLOCK_BYTES = 1u << 20;
// Bottom-up images up to this size are read in one piece and turned in place.
const size_t IN_PLACE_BYTES = 1u << 20;

// count copies of a pixel value of 1 to 4 bytes: 16 pixels at a time from a pattern.
void Fill(unsigned char* dst, const unsigned char* value, unsigned int count, unsigned int bytes) {
    if (bytes == 1) {
        memset(dst, value[0], count);
        return;
    }
    unsigned char pattern[16 * 4];
    const unsigned int n = std::min(count, 16u);
    for (unsigned int i = 0; i < n; i++)
        memcpy(pattern + i * bytes, value, bytes);
    const size_t chunk = (size_t)16 * bytes, total = (size_t)count * bytes;
    size_t done = 0;
    for (; done + chunk <= total; done += chunk)
        memcpy(dst + done, pattern, chunk);
    memcpy(dst + done, pattern, total - done);
}

bool ReadError(unsigned int row, unsigned int x) {
    ZOK::LOG("TGA: Error reading data, line %u, x= %u", row, x);
    return false;
}

// Uncompressed rows, read straight into their places. Bottom-up rows of a small image are read in one piece and
// turned in place while in cache; those of a large one are scattered to their places by the kernel (disk files),
// or, with alpha to turn, read in blocks that are turned and put in order while in cache.
bool ReadRaw(Input& in, unsigned char* data, unsigned int rowSize, unsigned int rows, bool topDown,
             unsigned int bytes) {
    const uint64_t total = (uint64_t)rowSize * rows;
    if (in.Available() < total) {
        const uint64_t have = in.Available();
        return ReadError((unsigned int)(have / rowSize), (unsigned int)(have % rowSize / bytes * bytes));
    }
    const bool invert = bytes == 4;
    if ((topDown && !invert) || (!topDown && total <= IN_PLACE_BYTES)) {
        const size_t got = in.Read(data, total);
        if (got != total)
            return ReadError((unsigned int)(got / rowSize), (unsigned int)(got % rowSize / bytes * bytes));
        if (!topDown) ZOKCodecIO::ReverseRows(data, rowSize, rows, invert);
        return true;
    }
    if (!invert) {
        const unsigned int got = in.ReadRows(data, rowSize, rows, true);
        return got == rows || ReadError(got, 0);
    }
    const unsigned int block = std::max(1u, (unsigned int)(BLOCK_BYTES / rowSize));
    for (unsigned int r = 0; r < rows;) {
        const unsigned int k = std::min(block, rows - r);
        unsigned char* dst = data + (size_t)(topDown ? r : rows - r - k) * rowSize;
        const size_t want = (size_t)k * rowSize, got = in.Read(dst, want);
        if (got != want)
            return ReadError(r + (unsigned int)(got / rowSize), (unsigned int)(got % rowSize / bytes * bytes));
        if (topDown)
            ZOKCodecIO::InvertAlpha(dst, want / 4);
        else
            ZOKCodecIO::ReverseRows(dst, rowSize, k, true);
        r += k;
    }
    return true;
}

// With discard, data is one row that every row is decoded into: the packets are followed only to find where the
// data ends.
bool ReadRLE(Input& in, unsigned char* data, unsigned int width, unsigned int rows, bool topDown, unsigned int bytes,
             bool discard = false) {
    const size_t rowSize = (size_t)width * bytes;
    unsigned int row = 0, col = 0;
    unsigned char* line = data + (topDown || discard ? 0 : (size_t)(rows - 1) * rowSize);
    const std::ptrdiff_t step = discard ? 0 : topDown ? (std::ptrdiff_t)rowSize : -(std::ptrdiff_t)rowSize;
    unsigned char raw[4], value[4];
    while (row < rows) {
        const int head = in.Byte();
        if (head < 0) return ReadError(row, col * bytes);
        unsigned int n = (head & 0x7F) + 1;
        const bool repeat = head & 0x80;
        if (repeat) {
            if (in.Read(raw, bytes) != bytes) return ReadError(row, col * bytes);
            convert_color(value, raw, bytes);
        }
        while (n && row < rows) {
            const unsigned int take = std::min(n, width - col);
            unsigned char* dst = line + (size_t)col * bytes;
            if (repeat) {
                Fill(dst, value, take, bytes);
            } else {
                const size_t want = (size_t)take * bytes;
                const size_t got = in.Read(dst, want);
                if (got != want) return ReadError(row, (unsigned int)((col + got / bytes) * bytes));
                if (bytes == 4) InvertAlpha(dst, take);
            }
            col += take;
            n -= take;
            if (col == width) {
                col = 0;
                row++;
                line += step;
            }
        }
    }
    return true;
}

// 8-bit images with colours are written colour-mapped.
bool Mapped(const ZOKImage& image) {
    return image.BytesPerPixel() == 1 && image.palette && image.palette->count > 0 && image.palette->colours;
}

// The writers' common checks: an image of 8, 24 or 32 bits that fits the 16-bit size fields.
bool Writable(ZOKResFile& file, const ZOKImage& image) {
    if (file.GetState() != ZOKResFile::STATE_OK) return false;
    if (image.bpp == 15 || image.bpp == 16) return Fail("TGA: can not handle 16 bits image.\n");
    return image.pixels && image.width && image.height && image.width <= 0xFFFF && image.height <= 0xFFFF &&
           (image.bpp == 8 || image.bpp == 24 || image.bpp == 32) && image.pitch == image.width * (image.bpp / 8);
}

}  // namespace

void convert_color(unsigned char* dst, unsigned char* src, unsigned int bytes) {
    if (bytes == 4) {
        memcpy(dst, src, 3);
        dst[3] = (unsigned char)(255 - src[3]);
        return;
    }
    memcpy(dst, src, std::min(bytes, 3u));
}

bool Load_TGA(ZOKResFile& file, unsigned char** pixels, unsigned int& width, unsigned int& height, ZOKPal** palette,
              unsigned short& bpp) {
    if (!pixels || !palette || file.GetState() != ZOKResFile::STATE_OK) return false;
    Input in(file);
    const bool ok = [&]() {
        unsigned char h[18];
        if (in.Read(h, 18) != 18) return Fail("TGA:: bad format\n");
        const unsigned int idLength = h[0], mapType = h[1], type = h[2];
        const unsigned int mapFirst = Get16(h + 3), mapLength = Get16(h + 5), mapBits = h[7];
        const unsigned int w = Get16(h + 12), rows = Get16(h + 14), bits = h[16];
        const bool topDown = h[17] & 0x20;
        if (mapType >= 2) return Fail("TGA:: bad format\n");
        if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) {
            ZOK::LOG("TGA:: Unsupported type %u\n", type);
            return false;
        }
        if (!w || !rows || (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32))
            return Fail("TGA:: bad format\n");
        if (!in.Skip(idLength)) return Fail("TGA:: bad format\n");

        const unsigned int bytes = (bits + 7) / 8;
        const unsigned int rowSize = bytes * w;

        // Stored entry i is palette entry mapFirst + i; entries past the palette's limit are read and dropped.
        ZOKPal* newPal = nullptr;
        if (mapType == 1 && mapLength) {
            if (bytes > 1) {
                ZOK::LOG("TGA: Error colormap in %u bits mode\n", bits);
                return false;
            }
            const unsigned int entry = (mapBits + 7) / 8;
            if (entry != 3 && entry != 4) {
                ZOK::LOG("TGA: error in colormap depth = %u bytes.\n", entry);
                return false;
            }
            const unsigned int count = std::min(mapFirst + mapLength, ZOKPal::MAX_COLOURS);
            newPal = new (std::nothrow) ZOKPal(count);
            if (!newPal || newPal->count != count) {
                delete newPal;
                return Fail("TGA: not enough memory\n");
            }
            for (unsigned int i = 0; i < mapLength; i++) {
                unsigned char e[4];
                if (in.Read(e, entry) != entry) {
                    delete newPal;
                    return Fail("TGA: Error reading palette\n");
                }
                if (mapFirst + i < count) newPal->colours[mapFirst + i] = ZOKRGBA(e[2], e[1], e[0], 0);
            }
        }

        const uint64_t total = (uint64_t)rowSize * rows;
        const bool rle = type >= 9;
        // A run-length packet of 1 + bytes bytes gives at most 128 pixels.
        const uint64_t fillable = rle ? in.Available() / (1 + bytes) * 128 : in.Available() / bytes;
        unsigned char* data = nullptr;
        if (total > ZOKCodecIO::MAX_IMAGE_BYTES) {
            Fail("TGA: not enough memory\n");
        } else if (fillable < (uint64_t)w * rows) {
            // The data cannot fill the image: report where it ends without allocating for it.
            if (!rle) {
                ReadError((unsigned int)(fillable / w), (unsigned int)(fillable % w * bytes));
            } else {
                unsigned char* line = new (std::nothrow) unsigned char[rowSize];
                if (!line || ReadRLE(in, line, w, rows, topDown, bytes, true)) Fail("TGA: not enough memory\n");
                delete[] line;
            }
        } else {
            data = new (std::nothrow) unsigned char[total];
            if (!data) Fail("TGA: not enough memory\n");
        }
        if (!data) {
            delete newPal;
            return false;
        }
        const bool decoded =
            rle ? ReadRLE(in, data, w, rows, topDown, bytes) : ReadRaw(in, data, rowSize, rows, topDown, bytes);
        if (!decoded) {
            delete[] data;
            delete newPal;
            return false;
        }

        if (mapType == 1) {
            if (!newPal) {
                delete *palette;
                *palette = nullptr;
            } else if (!*palette) {
                *palette = newPal;
            } else {
                (*palette)->Resize(newPal->count);
                if ((*palette)->count == newPal->count) {
                    memcpy((*palette)->colours, newPal->colours, sizeof(ZOKRGBA) * newPal->count);
                    delete newPal;
                } else {
                    delete *palette;
                    *palette = newPal;
                }
            }
        }
        delete[] * pixels;
        *pixels = data;
        width = w;
        height = rows;
        bpp = (unsigned short)bits;
        return true;
    }();
    in.Finish();
    return ok;
}

bool Save_TGA_Header(ZOKResFile& file, ZOKImage& image, bool rle) {
    const bool mapped = Mapped(image);
    const unsigned int entries = mapped ? std::min(image.palette->count, 0xFFFFu) : 0;
    unsigned char h[18];
    memset(h, 0, sizeof(h));
    h[1] = mapped ? 1 : 0;
    h[2] = (unsigned char)((mapped ? 1 : 2) + (rle ? 8 : 0));
    Put16(h + 5, entries);
    h[7] = mapped ? 24 : 0;
    Put16(h + 12, image.width);
    Put16(h + 14, image.height);
    h[16] = (unsigned char)image.bpp;
    h[17] = image.bpp == 32 ? 8 : 0;
    if (file.Write(h, sizeof(h)) != sizeof(h)) return false;
    if (!entries) return true;
    unsigned char* map = new (std::nothrow) unsigned char[(size_t)entries * 3];
    if (!map) return false;
    for (unsigned int i = 0; i < entries; i++) {
        const ZOKRGBA& c = image.palette->colours[i];
        map[3 * i] = c.b;
        map[3 * i + 1] = c.g;
        map[3 * i + 2] = c.r;
    }
    const bool ok = file.Write(map, entries * 3) == entries * 3;
    delete[] map;
    return ok;
}

bool Save_TGA(ZOKResFile& file, ZOKImage& image) {
    if (!Writable(file, image) || !Save_TGA_Header(file, image, false)) return false;
    const unsigned int pitch = image.pitch;
    if (image.bpp != 32) {
        for (unsigned int n = image.height; n-- > 0;)
            if (file.Write(image.pixels + (size_t)n * pitch, pitch) != pitch) return false;
        return file.GetState() == ZOKResFile::STATE_OK;
    }
    // 32-bit rows go out through a buffer that turns transparency back into alpha.
    const unsigned int block = std::max(1u, std::min(image.height, 65536u / pitch));
    unsigned char* tmp = new (std::nothrow) unsigned char[(size_t)block * pitch];
    if (!tmp) return false;
    bool ok = true;
    for (unsigned int n = image.height; ok && n > 0;) {
        const unsigned int k = std::min(block, n);
        for (unsigned int i = 0; i < k; i++)
            memcpy(tmp + (size_t)i * pitch, image.pixels + (size_t)(n - 1 - i) * pitch, pitch);
        InvertAlpha(tmp, (size_t)k * image.width);
        ok = file.Write(tmp, k * pitch) == k * pitch;
        n -= k;
    }
    delete[] tmp;
    return ok && file.GetState() == ZOKResFile::STATE_OK;
}

unsigned int RLE_GetPixel(const unsigned char* p, int bytes) {
    unsigned int v = 0;
    for (int i = 0; i < bytes; i++)
        v = v << 8 | p[i];
    return v;
}

int RLE_DiffPixels(const unsigned char* p, int count, int bytes) {
    if (count <= 1) return count;
    unsigned int next = RLE_GetPixel(p, bytes);
    for (int i = 0; i + 1 < count; i++) {
        const unsigned int cur = next;
        next = RLE_GetPixel(p + (size_t)(i + 1) * bytes, bytes);
        if (cur == next) return i;
    }
    return count;
}

int RLE_SamePixels(const unsigned char* p, int count, int bytes) {
    const unsigned int first = RLE_GetPixel(p, bytes);
    int n = 1;
    while (n < count && RLE_GetPixel(p + (size_t)n * bytes, bytes) == first)
        n++;
    return n;
}

int RLE_Encode_Line(const unsigned char* src, int width, unsigned char* dst, int bytes) {
    int out = 0;
    // Scans stop one pixel past the longest packet: the packets come out the same, rows of any width stay linear.
    for (int x = 0; x < width;) {
        const int remaining = width - x;
        const unsigned char* p = src + (size_t)x * bytes;
        const int d = RLE_DiffPixels(p, std::min(remaining, 129), bytes);
        int n;
        if (d >= 1) {
            n = std::min(d, 128);
            dst[out++] = (unsigned char)(n - 1);
            memcpy(dst + out, p, (size_t)n * bytes);
            out += n * bytes;
        } else {
            n = std::min(RLE_SamePixels(p, std::min(remaining, 128), bytes), 128);
            dst[out++] = (unsigned char)((n - 1) | 0x80);
            memcpy(dst + out, p, bytes);
            out += bytes;
        }
        x += n;
    }
    return out;
}

bool Save_TGA_RLE(ZOKResFile& file, ZOKImage& image) {
    if (!Writable(file, image) || !Save_TGA_Header(file, image, true)) return false;
    const unsigned int bytes = image.BytesPerPixel();
    const unsigned int pitch = image.pitch;
    // Worst case: every pixel its own packet.
    unsigned char* work = new (std::nothrow) unsigned char[(size_t)image.width * (bytes + 1)];
    unsigned char* row = bytes == 4 ? new (std::nothrow) unsigned char[pitch] : nullptr;
    bool ok = work && (bytes != 4 || row);
    for (unsigned int n = image.height; ok && n-- > 0;) {
        const unsigned char* src = image.pixels + (size_t)n * pitch;
        if (row) {
            memcpy(row, src, pitch);
            InvertAlpha(row, image.width);
            src = row;
        }
        const int size = RLE_Encode_Line(src, (int)image.width, work, (int)bytes);
        if (size > 0) ok = file.Write(work, (unsigned int)size) == (unsigned int)size;
    }
    delete[] work;
    delete[] row;
    return ok && file.GetState() == ZOKResFile::STATE_OK;
}
