// BMP codec: files made by ImageMagick checked against ImageMagick's and stb_image's decoding, files written
// here read back by ImageMagick, and hand-made files that lie about their contents.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../testutil.h"
#include "ZOKCodecs.h"
#include "ZOKFile.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKPackFile.h"
#include "ZOKPal.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

namespace {

using Bytes = std::vector<unsigned char>;

using zoktest::CaptureLog;

// Reads two bytes at index at, low byte first, as BMP stores its numbers. Nothing checks the
// range, so at + 1 must lie inside b.
unsigned Get16(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}
uint32_t Get32(const Bytes& b, size_t at) {
    // The bytes are promoted to int before the shift, so the top one is cast first: a byte of 0x80
    // or more shifted by 24 would otherwise run into the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
// Overwrites two bytes in place and drops the bits above the sixteenth. The vector does not grow,
// so the caller sizes it beforehand.
void Put16(Bytes& b, size_t at, unsigned v) {
    b[at] = (unsigned char)v;
    b[at + 1] = (unsigned char)(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    // Byte i gets bits 8i to 8i + 7, so 40 is written as 28 00 00 00 in hex.
    for (int i = 0; i < 4; i++)
        b[at + i] = (unsigned char)(v >> (8 * i));
}

// A picture with smooth and sharp colour changes, as a binary PPM.
void WritePPM(const std::string& path, unsigned w, unsigned h) {
    std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (unsigned y = 0; y < h; y++)
        for (unsigned x = 0; x < w; x++) {
            // Red climbs from 0 to 255 across the width and green down the height. At width 37 the
            // last column gives 36 * 255 / 36 = 255. A width or height of 1 divides by 1 instead
            // of 0 and yields 0.
            out += (char)(x * 255 / (w > 1 ? w - 1 : 1));
            out += (char)(y * 255 / (h > 1 ? h - 1 : 1));
            // Blue jumps between 30 and 200 in a checkerboard of blocks 3 wide and 2 high, which
            // supplies the sharp edges that the ramps lack.
            out += (char)(((x / 3 + y / 2) % 2) ? 200 : 30);
        }
    // A failed ASSERT returns from this helper alone; the calling test goes on and then stops at
    // its own check of the converter's result.
    ASSERT_TRUE(zoktest::WriteAll(path, out));
}

// ImageMagick's own decoding as RGBA bytes.
Bytes MagickRGBA(const zoktest::TempDir& dir, const std::string& file) {
    std::string raw = dir / "magick.rgba";
    // EXPECT is used because ASSERT needs a function returning void. The raw output has no header,
    // so the dimensions are checked just through its length, in ExpectSamePixels.
    EXPECT_TRUE(zoktest::Run("convert '" + file + "' -depth 8 rgba:'" + raw + "' 2>/dev/null")) << file;
    return zoktest::ReadAll(raw);
}

// stb_image's decoding as RGBA bytes; empty when stb does not read the file (it has no RLE).
Bytes StbRGBA(const Bytes& file, unsigned& w, unsigned& h) {
    int x, y, n;
    // The final 4 asks for four channels whatever the file holds, so n, the file's own channel
    // count, goes unused.
    unsigned char* p = stbi_load_from_memory(file.data(), (int)file.size(), &x, &y, &n, 4);
    // On refusal w and h keep their old values, so callers have to test for an empty result before
    // they use them.
    if (!p) return {};
    w = (unsigned)x;
    h = (unsigned)y;
    // The pixels are copied out before stb's buffer is freed. The cast makes the size product
    // size_t instead of int.
    Bytes out(p, p + (size_t)x * y * 4);
    stbi_image_free(p);
    return out;
}

// The RGBA colour zok gives pixel (x, y): the palette entry at 8 bits, the stored b, g, r[, x] bytes above.
void ZokRGBA(const ZOKImage& img, unsigned x, unsigned y, unsigned char out[4]) {
    // Rows are found through pitch, the bytes per row in memory, which in this codec has none of
    // the file's padding.
    const unsigned char* p = img.pixels + (size_t)y * img.pitch + (size_t)x * img.BytesPerPixel();
    out[3] = 255;
    if (img.bpp == 8) {
        // Needs a palette, and an index below its count; neither is checked here.
        const ZOKRGBA& c = img.palette->colours[p[0]];
        out[0] = c.r, out[1] = c.g, out[2] = c.b;
    } else if (img.bpp == 16 || img.bpp == 15) {
        unsigned v = p[0] | p[1] << 8;
        unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        // Five bits become eight by repeating the top bits at the bottom, so that both ends of the
        // range are reached: 31 gives 248 | 7 = 255, 16 gives 128 | 4 = 132, 0 stays 0.
        out[0] = (unsigned char)(r << 3 | r >> 2), out[1] = (unsigned char)(g << 3 | g >> 2);
        out[2] = (unsigned char)(b << 3 | b >> 2);
    } else {
        out[0] = p[2], out[1] = p[1], out[2] = p[0];
        // The fourth byte is compared just as it is stored, with no inversion between transparency
        // and alpha.
        if (img.bpp == 32) out[3] = p[3];
    }
}

// Compares every pixel of img with an RGBA reference; tolerance for tools that round 5-bit channels differently.
void ExpectSamePixels(const ZOKImage& img, const Bytes& ref, bool alpha, int tolerance = 0) {
    // Guards the indexing of ref below: a reference of another size ends the comparison here.
    ASSERT_EQ(ref.size(), (size_t)img.width * img.height * 4);
    // Counts wrong pixels, not channels, since the channel loop breaks at the first difference.
    // Both outer loops stop at 5, so a wholly wrong image logs five failures instead of thousands.
    int bad = 0;
    for (unsigned y = 0; y < img.height && bad < 5; y++)
        for (unsigned x = 0; x < img.width && bad < 5; x++) {
            unsigned char z[4];
            ZokRGBA(img, x, y, z);
            const unsigned char* r = &ref[((size_t)y * img.width + x) * 4];
            for (int c = 0; c < (alpha ? 4 : 3); c++)
                if (abs(z[c] - r[c]) > tolerance) {
                    // The casts to int make the stream print numbers; an unsigned char would come
                    // out as a character.
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": zok " << (int)z[c]
                                  << ", reference " << (int)r[c];
                    bad++;
                    break;
                }
        }
}

// Runs the loader on a stream over the bytes in file. The reference is not const because the
// stream takes a plain unsigned char pointer. With IMG_AUTO the loader has to recognise the format
// itself.
bool LoadMem(ZOKImage& img, Bytes& file, int format = IMG_AUTO) {
    ZOKMemFile f((unsigned)file.size(), 1, file.data(), false, nullptr);
    return img.Load(f, format);
}

// Saves img as a BMP in the temporary directory and returns the bytes found on disk. A failed save
// is recorded, but the function still returns whatever was written.
Bytes SaveDisk(const zoktest::TempDir& dir, ZOKImage& img, const std::string& name) {
    std::string path = dir / name;
    {
        // The inner block destroys the stream before the file is read back; bytes it still held
        // could otherwise be missing from the result.
        ZOKFile f(path.c_str(), 7);
        EXPECT_TRUE(img.Save(f, IMG_BMP)) << name;
    }
    return zoktest::ReadAll(path);
}

// A hand-made BMP: 14-byte file header, a 40-byte (or 12-byte) header, a colour table, then data.
struct Layout {
    // The defaults describe a valid image: rows of 4 bytes need no padding, so 8 data bytes
    // complete it, and they start at 14 + 40 + 1024 = 1078. The sizes are signed so that tests can
    // write negative ones.
    int32_t w = 4, h = 2;
    // 12 selects the short core header, and other values use the field positions of the 40-byte
    // one. For those MakeBMP needs at least 20, because the compression field ends at byte 34 = 14
    // + 20.
    unsigned bits = 8, compression = 0, headerSize = 40;
    // How many entries are really written. This is independent of bits, so a table can be too
    // short for its depth.
    unsigned tableEntries = 256;
    // 64 bits wide, so that an offset such as 0xFFFFFFF0 stays positive and is not mistaken for
    // the -1 default.
    int64_t dataOffset = -1;  // -1: right after the table
};

// Assembles the file front to back: zeroed headers, fields patched in, table, data. It does not
// check that the parts agree, which lets tests pair any dimensions with any amount of data.
Bytes MakeBMP(const Layout& s, const Bytes& data, const Bytes& table = {}) {
    unsigned entry = s.headerSize == 12 ? 3 : 4;
    // Fields not set below stay 0, among them the image size at 34 and the number of colours used
    // at 46.
    Bytes b(14 + s.headerSize, 0);
    b[0] = 'B', b[1] = 'M';
    Put32(b, 14, s.headerSize);
    if (s.headerSize == 12) {
        // Core headers hold 16-bit dimensions, which moves the fields after them: the bit depth is
        // at 24 here and at 28 below.
        Put16(b, 18, (unsigned)s.w);
        Put16(b, 20, (unsigned)s.h);
        Put16(b, 22, 1);
        Put16(b, 24, s.bits);
    } else {
        Put32(b, 18, (uint32_t)s.w);
        Put32(b, 22, (uint32_t)s.h);
        Put16(b, 26, 1);
        Put16(b, 28, s.bits);
        Put32(b, 30, s.compression);
    }
    Bytes t = table;
    // Cuts or zero-fills the given table to exactly tableEntries, so a test may pass a shorter one
    // or none.
    t.resize((size_t)s.tableEntries * entry, 0);
    b.insert(b.end(), t.begin(), t.end());
    // Has to run between the two inserts: at this moment b.size() is the index of the first data
    // byte. After the data is appended it would point past the end.
    Put32(b, 10, s.dataOffset < 0 ? (uint32_t)b.size() : (uint32_t)s.dataOffset);
    b.insert(b.end(), data.begin(), data.end());
    // Comes last because the length is final only now.
    Put32(b, 2, (uint32_t)b.size());
    return b;
}

}  // namespace

// Every variant ImageMagick writes that zok reads, at an odd width that needs row padding and at tiny sizes.
TEST(BMP, ReadsImageMagickFiles) {
    // fileBits, compression and headerSize state what the tool must have produced; bpp and alpha
    // state what the loader must make of it. Keeping them apart shows whether the converter or the
    // codec is at fault.
    struct Case {
        const char* name;
        const char* args;  // output prefix and options
        unsigned fileBits, compression, headerSize;
        unsigned bpp;
        bool alpha;
    } cases[] = {
        {"1-bit", "-colors 2 -type palette BMP3:", 1, 0, 40, 8, false},
        {"4-bit", "-colors 16 -type palette BMP3:", 4, 0, 40, 8, false},
        {"8-bit", "-colors 200 -type palette -compress none BMP3:", 8, 0, 40, 8, false},
        {"RLE8", "-colors 200 -type palette -compress RLE BMP3:", 8, 1, 40, 8, false},
        {"24-bit", "-type truecolor BMP3:", 24, 0, 40, 24, false},
        {"32-bit alpha", "-alpha set -channel A -fx '0.1+0.9*i/w' +channel -define bmp3:alpha=true BMP3:", 32, 0, 40,
         32, true},
        {"core 8-bit", "-colors 200 -type palette BMP2:", 8, 0, 12, 8, false},
        {"core 24-bit", "-type truecolor BMP2:", 24, 0, 12, 24, false},
        {"124-byte 24-bit", "-type truecolor BMP:", 24, 0, 124, 24, false},
        {"124-byte 8-bit", "-colors 100 -type palette -compress none BMP:", 8, 0, 124, 8, false},
    };
    // At width 37 a row takes 5 bytes at 1 bit, 19 at 4 bits, 37 at 8 bits and 111 at 24 bits,
    // padded by 3, 1, 3 and 1. Width 8 fills exactly one byte at 1 bit, and 300 exceeds the 255
    // pixels one RLE8 run can hold.
    const unsigned sizes[][2] = {{37, 23}, {5, 3}, {1, 1}, {8, 2}, {300, 7}};
    zoktest::TempDir dir;
    for (const auto& size : sizes) {
        std::string src = dir / "src.ppm";
        WritePPM(src, size[0], size[1]);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
            std::string path = dir / "im.bmp";
            // Without this, a conversion that wrote nothing could leave the previous case's file
            // to be tested again. The result is ignored because the first time there is nothing to
            // remove.
            std::remove(path.c_str());
            // The args end in a format prefix such as BMP3:, so the quoted path must follow
            // without a space.
            ASSERT_TRUE(zoktest::Run("convert '" + src + "' " + c.args + "'" + path + "'"));
            Bytes file = zoktest::ReadAll(path);
            // 26 bytes are the file header plus the 12-byte core header, so the reads at 14 and 24
            // stay inside the file.
            ASSERT_GT(file.size(), 26u);
            // The tool wrote the variant meant here; for few colours it picks fewer bits by itself.
            ASSERT_EQ(Get32(file, 14), c.headerSize);
            unsigned fileBits = c.headerSize == 12 ? Get16(file, 24) : Get16(file, 28);
            if (size[0] == 37 || size[0] == 300 || c.fileBits > 8) {
                ASSERT_EQ(fileBits, c.fileBits);
            }
            // Core headers have no compression field; in those files offset 30 already lies in the
            // colour table or the pixels.
            if (c.headerSize != 12) {
                ASSERT_EQ(Get32(file, 30), c.compression);
            }
            // Derived from the depth the tool really chose, not from the case: 4 bits give 16
            // colours. 0 stands for a file without a palette.
            const unsigned colours = fileBits <= 8 ? 1u << fileBits : 0;

            // Starts as a filled 2 x 2 image, so the load has to replace existing pixels and
            // dimensions as well as set new ones.
            ZOKImage img(2, 2, 8);
            ZOKFile f(path.c_str(), 1);
            ASSERT_TRUE(img.Load(f, IMG_AUTO));
            EXPECT_EQ(img.width, size[0]);
            EXPECT_EQ(img.height, size[1]);
            EXPECT_EQ(img.bpp, c.bpp);
            // Rows are unpadded in memory: 37 pixels at 24 bits have a pitch of 111, although the
            // file spends 112 bytes on each.
            EXPECT_EQ(img.pitch, size[0] * c.bpp / 8);
            if (colours) {
                ASSERT_NE(img.palette, nullptr);
                EXPECT_EQ(img.palette->count, colours);
                // Core tables have three bytes per entry, so the fourth palette byte has no source
                // in the file and must be 0. For longer headers the loop does not run.
                for (unsigned i = 0; c.headerSize == 12 && i < img.palette->count; i++)
                    ASSERT_EQ(img.palette->colours[i].a, 0);
            }
            {
                SCOPED_TRACE("ImageMagick");
                ExpectSamePixels(img, MagickRGBA(dir, path), c.alpha);
            }
            unsigned sw = 0, sh = 0;
            Bytes stb = StbRGBA(file, sw, sh);
            // stb_image has no RLE and misreads the colour table of 1- and 4-bit core-header files.
            if (c.compression == 0 && !(c.headerSize == 12 && fileBits < 8)) {
                ASSERT_FALSE(stb.empty()) << stbi_failure_reason();
                ASSERT_EQ(sw, size[0]);
                SCOPED_TRACE("stb_image");
                ExpectSamePixels(img, stb, false);
            }
        }
    }
}

// 16-bit files hold 5 bits per channel with the top bit unused; the words reach the image unchanged.
TEST(BMP, Reads16BitRGB555) {
    zoktest::TempDir dir;
    const unsigned w = 7, h = 3;
    Bytes data;
    std::vector<unsigned> words;
    for (unsigned y = 0; y < h; y++) {
        for (unsigned x = 0; x < w; x++) {
            // Each channel is masked to 5 bits, so bit 15 stays clear. For x = 6, y = 2 this is 24
            // << 10 | 18 << 5 | 15 = 0x624F, stored as 4F 62.
            unsigned v = ((x * 4) & 31) << 10 | ((y * 9) & 31) << 5 | ((x * y + 3) & 31);
            words.push_back(v);
            data.push_back((unsigned char)v);
            data.push_back((unsigned char)(v >> 8));
        }
        data.push_back(0), data.push_back(0);  // 14 bytes padded to 16
    }
    Layout s;
    s.w = w, s.h = h, s.bits = 16, s.tableEntries = 0;
    Bytes file = MakeBMP(s, data);
    ZOKImage img;
    ASSERT_TRUE(LoadMem(img, file));
    ASSERT_EQ(img.bpp, 16);
    EXPECT_EQ(img.pitch, 14u);
    // words is in file order, which runs from the bottom up, so file row 0 is compared with image
    // row 2.
    for (unsigned y = 0; y < h; y++)
        for (unsigned x = 0; x < w; x++)
            ASSERT_EQ(img.GetPixel(x, h - 1 - y), words[y * w + x]) << x << "," << y;
    // Two independent decoders read the file as RGB555 too.
    ASSERT_TRUE(zoktest::WriteAll(dir / "555.bmp", file));
    // A tolerance of 1 allows for decoders that scale by 255 / 31 and round: 3 becomes 24.7, so
    // 25, where ZokRGBA gives 24.
    ExpectSamePixels(img, MagickRGBA(dir, dir / "555.bmp"), false, 1);
    unsigned sw, sh;
    Bytes stb = StbRGBA(file, sw, sh);
    ASSERT_FALSE(stb.empty());
    ExpectSamePixels(img, stb, false, 1);
}

// Files written here are read back by ImageMagick (and by zok) with the same pixels.
TEST(BMP, WrittenFilesReadByImageMagick) {
    zoktest::TempDir dir;
    struct Case {
        unsigned bpp, paletteSize;
    } cases[] = {{8, 16}, {8, 256}, {15, 0}, {16, 0}, {24, 0}, {32, 0}};
    for (const Case& c : cases) {
        // These widths cover different paddings: at 24 bits the rows are 111, 9 and 12 bytes long
        // and need 1, 3 and 0 more.
        for (unsigned w : {37u, 3u, 4u}) {
            SCOPED_TRACE(std::to_string(c.bpp) + " bits, width " + std::to_string(w));
            const unsigned h = 5;
            ZOKImage img(w, h, c.bpp);
            for (unsigned i = 0; i < img.pitch * h; i++)
                img.pixels[i] = (unsigned char)(i * 37 + i / 7);
            // Pixels of this depth are stored low byte first and the pitch is even, so each odd
            // index is a high byte in any row.
            if (c.bpp <= 16 && c.bpp > 8)
                for (unsigned i = 1; i < img.pitch * h; i += 2)
                    img.pixels[i] &= 0x7F;  // top bit unused
            if (c.bpp == 8) {
                ZOKPal pal(c.paletteSize);
                for (unsigned i = 0; i < c.paletteSize; i++) {
                    pal.colours[i].r = (unsigned char)(i * 16);
                    pal.colours[i].g = (unsigned char)(255 - i);
                    pal.colours[i].b = (unsigned char)(i * 3);
                }
                img.SetPalette(&pal, 0, c.paletteSize);
                // Brings the indices inside the palette, which ZokRGBA reads without a check. With
                // 256 colours it changes nothing.
                for (unsigned i = 0; i < img.pitch * h; i++)
                    img.pixels[i] %= c.paletteSize;
            }
            Bytes file = SaveDisk(dir, img, "zok.bmp");
            // The outer % 4 turns a result of 4 into 0 for rows that already fit: pitch 37 gives
            // 3, pitch 12 gives 0.
            unsigned pitch = img.pitch, pad = (4 - pitch % 4) % 4;
            // The table is written in full even when the palette has 16 colours; the smaller count
            // appears just in the field at 46.
            unsigned entries = c.bpp == 8 ? 256 : 0;
            // For 8 bits and width 37 this is 54 + 1024 + 40 * 5 = 1278.
            ASSERT_EQ(file.size(), 54 + 4 * entries + (pitch + pad) * h);
            EXPECT_EQ(Get32(file, 2), file.size());
            EXPECT_EQ(Get32(file, 10), 54 + 4 * entries);
            EXPECT_EQ(Get16(file, 28), c.bpp == 15 ? 16u : c.bpp);
            EXPECT_EQ(Get32(file, 46), c.paletteSize);
            // First file row is the image's last row.
            EXPECT_EQ(memcmp(&file[54 + 4 * entries], img.pixels + (h - 1) * pitch, pitch), 0);
            for (unsigned i = 0; i < pad; i++)
                EXPECT_EQ(file[54 + 4 * entries + pitch + i], 0);

            ZOKImage back;
            ASSERT_TRUE(LoadMem(back, file));
            // A 15-bit image is written with depth 16, so it comes back as a 16-bit one with the
            // same bytes.
            EXPECT_EQ(back.bpp, c.bpp == 15 ? 16 : c.bpp);
            ASSERT_EQ(back.pitch * back.height, pitch * h);
            EXPECT_EQ(memcmp(back.pixels, img.pixels, pitch * h), 0);

            Bytes ref = MagickRGBA(dir, dir / "zok.bmp");
            // An outside reader is needed here because a mistake shared by the writer and the
            // loader would cancel out in the round trip above.
            ExpectSamePixels(img, ref, false, c.bpp == 15 || c.bpp == 16 ? 1 : 0);
        }
    }
}

TEST(BMP, WriterEdgeCases) {
    zoktest::TempDir dir;
    ZOKImage img(3, 2, 24);
    // Bytes 1 to 9 are the top row and 10 to 18 the bottom one, so both the row order and the
    // padding can be read off the expected bytes below.
    for (unsigned i = 0; i < 18; i++)
        img.pixels[i] = (unsigned char)(i + 1);
    Bytes file = SaveDisk(dir, img, "a.bmp");
    ASSERT_EQ(file.size(), 54u + 2 * 12);
    EXPECT_EQ(Get32(file, 34), 24u);  // image size of the padded rows
    const unsigned char rows[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    EXPECT_EQ(memcmp(&file[54], rows, sizeof(rows)), 0);

    // An 8-bit image without a palette still gets its 256 (black) table entries.
    ZOKImage bare(2, 2, 8);
    file = SaveDisk(dir, bare, "b.bmp");
    EXPECT_EQ(Get32(file, 10), 1078u);
    EXPECT_EQ(Get32(file, 46), 0u);
    // Two rows of 2 pixels, each padded to 4 bytes, follow the table.
    EXPECT_EQ(file.size(), 1078u + 8);

    ZOKImage empty;
    ZOKFile f((dir / "c.bmp").c_str(), 7);
    EXPECT_FALSE(Save_BMP(f, empty));
    ZOKImage odd(2, 2, 12);
    EXPECT_FALSE(Save_BMP(f, odd));
    ZOKFile closed("", 1);
    EXPECT_FALSE(Save_BMP(closed, img));

    // A stream that fills up reports the row it stopped at.
    unsigned char small[60];
    ZOKMemFile mem(sizeof(small), 3, small, false, nullptr);
    std::string log = CaptureLog([&] { EXPECT_FALSE(Save_BMP(mem, img)); });
    EXPECT_EQ(log, "BMP: error writing data, line 0\n");
}

TEST(BMP, PackedAndShortTables) {
    // 4-bit, width 5: rows of 3 packed bytes plus 1 of padding.
    Layout s4;
    s4.w = 5, s4.h = 2, s4.bits = 4, s4.tableEntries = 16;
    // Entries are in file order b, g, r and a fourth byte, so entry 3 is 3, 6, 9, 77.
    Bytes table;
    for (int i = 0; i < 16; i++)
        table.insert(table.end(), {(unsigned char)i, (unsigned char)(i * 2), 9, 77});
    // The high half of each byte is the left pixel. 12 34 50 gives 1 to 5 for the bottom row, and
    // the low half of the third byte is unused. The padding is EE, not 0, so that it would show if
    // it were taken for pixels.
    Bytes file = MakeBMP(s4, {0x12, 0x34, 0x50, 0xEE, 0xAB, 0xCD, 0xE0, 0xEE}, table);
    ZOKImage img;
    ASSERT_TRUE(LoadMem(img, file));
    EXPECT_EQ(img.bpp, 8);
    EXPECT_EQ(img.pitch, 5u);
    EXPECT_EQ(img.palette->count, 16u);
    EXPECT_EQ(memcmp(img.pixels, "\x0A\x0B\x0C\x0D\x0E\x01\x02\x03\x04\x05", 10), 0);
    EXPECT_EQ(img.palette->colours[3].r, 9);
    EXPECT_EQ(img.palette->colours[3].g, 6);
    EXPECT_EQ(img.palette->colours[3].b, 3);
    EXPECT_EQ(img.palette->colours[3].a, 77);  // the fourth byte of a 4-byte entry is kept

    // 1-bit, width 8: one byte per row plus 3 of padding; an existing palette object is resized, not replaced.
    Layout s1;
    s1.w = 8, s1.h = 1, s1.bits = 1, s1.tableEntries = 2;
    // 0xA5 is 10100101 in binary, and the highest bit is the leftmost pixel.
    file = MakeBMP(s1, {0xA5, 0, 0, 0}, {0, 0, 0, 0, 255, 255, 255, 0});
    ZOKPal* before = img.palette;
    ASSERT_TRUE(LoadMem(img, file));
    EXPECT_EQ(img.palette, before);
    EXPECT_EQ(img.palette->count, 2u);
    EXPECT_EQ(memcmp(img.pixels, "\1\0\1\0\0\1\0\1", 8), 0);

    // A table of 16 entries where 256 belong: the missing ones are 0 and the data is still found.
    Layout s8;
    // The data starts at 54 + 64 = 118, well before 1078, where a full table would end. Index 15
    // uses the last entry that is present.
    s8.w = 2, s8.h = 1, s8.tableEntries = 16;
    Bytes t16(64, 0x44);
    file = MakeBMP(s8, {15, 3, 0, 0}, t16);
    ASSERT_TRUE(LoadMem(img, file));
    EXPECT_EQ(img.palette->count, 256u);
    EXPECT_EQ(img.palette->colours[15].r, 0x44);
    for (unsigned i = 16; i < 256; i++)
        ASSERT_EQ(img.palette->colours[i].r | img.palette->colours[i].a, 0) << i;
    EXPECT_EQ(img.pixels[0], 15);
    EXPECT_EQ(img.pixels[1], 3);

    // Core header: 256 three-byte entries, fourth byte 0.
    Layout core;
    core.w = 3, core.h = 1, core.headerSize = 12;
    Bytes t3(768, 0x21);
    // With the core header the table starts at 26 and the data at 26 + 768 = 794.
    file = MakeBMP(core, {1, 2, 3, 0}, t3);
    ASSERT_TRUE(LoadMem(img, file));
    EXPECT_EQ(img.palette->count, 256u);
    EXPECT_EQ(img.palette->colours[255].b, 0x21);
    EXPECT_EQ(img.palette->colours[255].a, 0);
    EXPECT_EQ(memcmp(img.pixels, "\1\2\3", 3), 0);

    // The last row may come without its padding.
    Layout s24;
    s24.w = 1, s24.h = 2, s24.bits = 24, s24.tableEntries = 0;
    // The second row has 3 bytes where the first has 4, so a loader that insists on whole padded
    // rows would refuse the file.
    file = MakeBMP(s24, {1, 2, 3, 0, 4, 5, 6});
    ASSERT_TRUE(LoadMem(img, file));
    EXPECT_EQ(img.GetPixel(0, 0), 0x040506u);
}

TEST(BMP, RLE8) {
    struct Case {
        const char* name;
        int w, h;
        // In "delta", 0 2 2 1 moves two columns right and one row up from the bottom left; the run
        // 1 3 then lands at index 1 * 4 + 2 = 6 from the top. In "delta past the row", the 9s fall
        // outside and are dropped, and the end of line returns to column 0 one row up.
        Bytes data;
        Bytes pixels;       // top row first
        // At 24 bits a row of 2 pixels is 6 bytes long, so the run 4 9 fills one pixel and a third
        // of the next.
        unsigned bits = 8;  // runs are bytes whatever the file's depth
    } cases[] = {
        {"every line ends", 3, 3, {2, 7, 0, 0, 3, 8, 0, 0, 1, 9, 0, 0}, {9, 0, 0, 8, 8, 8, 7, 7, 0}},
        {"absolute run with filler", 4, 1, {0, 3, 1, 2, 3, 0, 1, 4, 0, 1}, {1, 2, 3, 4}},
        {"run past the row end is cut", 4, 2, {10, 5, 0, 0, 1, 6, 0, 1}, {6, 0, 0, 0, 5, 5, 5, 5}},
        {"absolute run past the row", 3, 2, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}, {0, 0, 0, 1, 2, 3}},
        {"delta", 4, 3, {0, 2, 2, 1, 1, 3, 0, 1}, {0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0}},
        {"delta past the image", 4, 2, {0, 2, 255, 255, 9, 9, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"delta past the row", 2, 2, {0, 2, 200, 0, 9, 9, 0, 0, 1, 4}, {4, 0, 0, 0}},
        {"end of line on the top row ends", 2, 1, {1, 1, 0, 0, 5, 5}, {1, 0}},
        {"data ends early", 3, 2, {3, 2, 0}, {0, 0, 0, 2, 2, 2}},
        {"absolute run cut by the end", 4, 1, {0, 4, 1, 2}, {1, 2, 0, 0}},
        {"24-bit file", 2, 2, {4, 9, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1}, {1, 2, 3, 0, 0, 0, 9, 9, 9, 9, 0, 0}, 24},
        {"4-bit file", 3, 1, {2, 200, 1, 17, 0, 1}, {200, 200, 17}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout s;
        s.w = c.w, s.h = c.h, s.compression = 1, s.bits = c.bits, s.tableEntries = c.bits <= 8 ? 1u << c.bits : 0;
        Bytes file = MakeBMP(s, c.data);
        ZOKImage img;
        // Runs that overshoot, or data that stops early, still count as a successful load; pixels
        // that no run reached are expected to be 0.
        ASSERT_TRUE(LoadMem(img, file));
        EXPECT_EQ(img.bpp, c.bits < 8 ? 8 : c.bits);
        if (c.bits <= 8) {
            ASSERT_NE(img.palette, nullptr);
            EXPECT_EQ(img.palette->count, 1u << c.bits);
        }
        ASSERT_EQ(img.pitch * img.height, c.pixels.size());
        EXPECT_EQ(Bytes(img.pixels, img.pixels + c.pixels.size()), c.pixels);
    }
}

TEST(BMP, RejectsFilesThatLie) {
    // Exactly the 8 bytes the default layout needs, so in most cases the edited field is what
    // makes the file wrong.
    Bytes row8 = {1, 2, 3, 4, 5, 6, 7, 8};
    // Returns the default layout with one edit applied. The lambdas passed in capture nothing,
    // which lets them convert to a plain function pointer.
    auto with = [](void (*edit)(Layout&)) {
        Layout s;
        edit(s);
        return s;
    };
    struct Case {
        const char* name;
        Bytes file;
        // The exact log text, so a file refused at a different check fails the test. The cap case,
        // for instance, is 16385 * 16384 pixels, 16384 more than 2 to the 28th, and must fail as a
        // bad header instead of as missing data.
        const char* message;
    } cases[] = {
        {"not BM",
         [] {
             Bytes b = MakeBMP(Layout(), Bytes(8));
             b[1] = 'X';
             return b;
         }(),
         "BMP: bad file header\n"},
        {"header cut", Bytes{'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 40, 0, 0}, "BMP: bad file header\n"},
        {"info header cut",
         [] {
             // Ends the file at byte 40, inside the info header, which would run to 54.
             Bytes b = MakeBMP(Layout(), {});
             b.resize(40);
             return b;
         }(),
         "BMP: bad file header\n"},
        {"header size 20", MakeBMP(with([](Layout& s) { s.headerSize = 20; }), row8), "BMP: bad file header\n"},
        {"zero width", MakeBMP(with([](Layout& s) { s.w = 0; }), row8), "BMP: bad file header\n"},
        {"zero height", MakeBMP(with([](Layout& s) { s.h = 0; }), row8), "BMP: bad file header\n"},
        {"negative width", MakeBMP(with([](Layout& s) { s.w = -4; }), row8), "BMP: bad file header\n"},
        {"top-down", MakeBMP(with([](Layout& s) { s.h = -2; }), row8), "BMP: bad file header\n"},
        {"2 bits", MakeBMP(with([](Layout& s) { s.bits = 2; }), row8), "BMP: bad file header\n"},
        {"0 bits", MakeBMP(with([](Layout& s) { s.bits = 0; }), row8), "BMP: bad file header\n"},
        {"64 bits", MakeBMP(with([](Layout& s) { s.bits = 64; }), row8), "BMP: bad file header\n"},
        {"bit fields", MakeBMP(with([](Layout& s) { s.compression = 3; }), row8),
         "BMP: compressed data not supported.\n"},
        {"RLE4", MakeBMP(with([](Layout& s) { s.compression = 2; }), row8), "BMP: compressed data not supported.\n"},
        {"size over 32 bits", MakeBMP(with([](Layout& s) { s.w = 0x10000, s.h = 0x10000, s.bits = 32; }), row8),
         "BMP: bad file header\n"},
        {"size over 64 bits", MakeBMP(with([](Layout& s) { s.w = 0x7FFFFFFF, s.h = 0x7FFFFFFF, s.bits = 32; }), row8),
         "BMP: bad file header\n"},
        {"over the cap", MakeBMP(with([](Layout& s) { s.w = 16385, s.h = 16384, s.compression = 1; }), {0, 1}),
         "BMP: bad file header\n"},
        {"data offset past the end", MakeBMP(with([](Layout& s) { s.dataOffset = 100000; }), row8),
         "BMP: unexpected EOF\n"},
        {"data offset past 2 GiB", MakeBMP(with([](Layout& s) { s.dataOffset = 0xFFFFFFF0; }), row8),
         "BMP: unexpected EOF\n"},
        {"RLE data offset at the end", MakeBMP(with([](Layout& s) { s.compression = 1; }), {}),
         "BMP: unexpected EOF\n"},
        {"RLE data offset past the end",
         MakeBMP(with([](Layout& s) { s.compression = 1, s.dataOffset = 2000; }), {4, 7, 0, 1}),
         "BMP: unexpected EOF\n"},
        {"rows cut", MakeBMP(Layout(), Bytes(6)), "BMP: unexpected EOF\n"},
        {"huge but empty", MakeBMP(with([](Layout& s) { s.w = 8000, s.h = 8000, s.bits = 32; }), row8),
         "BMP: unexpected EOF\n"},
        {"core header cut", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 1, 0},
         "BMP: bad file header\n"},
    };
    // From memory and from disk alike, where stdio lets a seek pass the end and the file is measured apart.
    zoktest::TempDir dir;
    for (Case& c : cases) {
        for (bool disk : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (disk ? " from disk" : " from memory"));
            ZOKImage img(5, 5, 8);
            // A marker in the old image; it must survive, because these refusals have to come
            // before the loader touches its outputs.
            img.pixels[3] = 42;
            ASSERT_TRUE(zoktest::WriteAll(dir / "lie.bmp", c.file));
            std::string log = CaptureLog([&] {
                ZOKMemFile mem((unsigned)c.file.size(), 1, c.file.data(), false, nullptr);
                ZOKFile file((dir / "lie.bmp").c_str(), ZOKResFile::READ);
                // The two stream types differ, so both sides are cast to their common base to give
                // the conditional one type. The reference keeps Read and Seek virtual.
                ZOKResFile& f = disk ? (ZOKResFile&)file : (ZOKResFile&)mem;
                // Calls the codec directly with the image's own fields as outputs, so no other
                // step of ZOKImage::Load can hide a change to them.
                EXPECT_FALSE(Load_BMP(f, &img.pixels, img.width, img.height, &img.palette, img.bpp));
            });
            EXPECT_EQ(log, c.message);
            // Nothing was replaced.
            EXPECT_EQ(img.width, 5u);
            EXPECT_EQ(img.pixels[3], 42);
        }
    }
}

// A data offset inside the headers is followed: the rows are whatever bytes lie there, the table is still read.
TEST(BMP, DataOffsetBeforeTheTable) {
    Layout s;
    // Byte 20 lies inside the width field at 18, so the two rows are header bytes 20 to 23 and 24
    // to 27.
    s.dataOffset = 20;
    Bytes table(1024);
    // All four bytes of entry n are n, so colour 200 shows that the table was read from its usual
    // place at 54.
    for (size_t i = 0; i < table.size(); i++)
        table[i] = (unsigned char)(i / 4);
    Bytes file = MakeBMP(s, {}, table);
    ZOKImage img;
    ASSERT_TRUE(LoadMem(img, file));
    ASSERT_EQ(img.pitch * img.height, 8u);
    // The later four bytes form the top row, since rows run from the bottom up here too.
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 4), Bytes(file.begin() + 24, file.begin() + 28));
    EXPECT_EQ(Bytes(img.pixels + 4, img.pixels + 8), Bytes(file.begin() + 20, file.begin() + 24));
    ASSERT_EQ(img.palette->count, 256u);
    EXPECT_EQ(img.palette->colours[200].r, 200);
}

// A stream whose reads stop short of what its size promised (an I/O error half way through the rows).
class ShortReads : public ZOKMemFile {
  public:
    // The base stream is given the full size, so checks of the length pass and the failure appears
    // only when the rows are read.
    ShortReads(Bytes& b, unsigned limit) : ZOKMemFile((unsigned)b.size(), 1, b.data(), false, nullptr), limit(limit) {}
    unsigned Read(void* buf, unsigned size) override {
        unsigned pos = GetPos();
        // Shortens a request so that it ends at limit. The test of pos comes first because limit -
        // pos is unsigned and would wrap to a huge number past the limit. With limit 1084, a read
        // of 12 bytes at 1078 gets 6 and the next gets 0.
        return ZOKMemFile::Read(buf, pos >= limit ? 0 : std::min(size, limit - pos));
    }
    // A position counted from the start of the stream, not a number of bytes per read.
    unsigned limit;
};

// A read error after the header leaves the new dimensions, the rows read so far (the rest 0) and the palette.
TEST(BMP, ReadErrorLeavesWhatWasRead) {
    Layout s;
    s.w = 4, s.h = 3;
    Bytes table(1024, 0x33);
    Bytes file = MakeBMP(s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, table);
    // Differs from the file in size and depth, so the checks below prove that the header's values
    // were taken over despite the failure.
    ZOKImage img(50, 40, 32);
    // Six data bytes are available: the first row of 4 and half of the second.
    ShortReads f(file, 1078 + 6);
    EXPECT_EQ(CaptureLog([&] { EXPECT_FALSE(img.Load(f, IMG_BMP)); }), "BMP: error reading data\n");
    EXPECT_EQ(img.width, 4u);
    EXPECT_EQ(img.height, 3u);
    EXPECT_EQ(img.bpp, 8);
    EXPECT_EQ(img.pitch, 4u);
    // The clip rectangle has to follow the new 4 x 3 size, with inclusive corners, even though the
    // load failed.
    EXPECT_EQ(img.clipx2, 3);
    EXPECT_EQ(img.clipy2, 2);
    // The complete file row 1 to 4 is the bottom one. The 5 and 6 of the half-read row are not
    // kept: the middle row stays 0.
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 12), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
    ASSERT_NE(img.palette, nullptr);
    EXPECT_EQ(img.palette->count, 256u);
    EXPECT_EQ(img.palette->colours[255].g, 0x33);
}

TEST(BMP, LoadNeedsAnOpenStream) {
    ZOKImage img;
    ZOKFile closed("", 1);
    EXPECT_EQ(
        CaptureLog([&] { EXPECT_FALSE(Load_BMP(closed, &img.pixels, img.width, img.height, &img.palette, img.bpp)); }),
        "");
}

// Images inside archives come as windows of a larger file, and a stream may hold a BMP after other data.
TEST(BMP, LoadsFromWindowsAndOffsets) {
    zoktest::TempDir dir;
    std::string src = dir / "src.ppm", path = dir / "rle.bmp";
    WritePPM(src, 21, 9);
    ASSERT_TRUE(zoktest::Run("convert '" + src + "' -colors 60 -type palette -compress RLE BMP3:'" + path + "'"));
    Bytes bmp = zoktest::ReadAll(path);
    ZOKImage want;
    ASSERT_TRUE(LoadMem(want, bmp));
    Layout s24;
    s24.w = 3, s24.h = 2, s24.bits = 24, s24.tableEntries = 0;
    Bytes small = MakeBMP(s24, Bytes(24, 0x5A));

    // One compressed file and one with plain rows, since the two kinds of data are read in
    // different ways.
    for (Bytes* file : {&bmp, &small}) {
        // Filler on both sides: an offset counted from the start of the outer file would land on
        // the wrong bytes, and reading past the end would meet EE.
        Bytes pack(100 + file->size() + 50, 0xEE);
        std::copy(file->begin(), file->end(), pack.begin() + 100);
        ASSERT_TRUE(zoktest::WriteAll(dir / "pack", pack));
        ZOKImage expect;
        ASSERT_TRUE(LoadMem(expect, *file));

        // The window is given by its start and its end, not by its length.
        ZOKPackFile window((dir / "pack").c_str(), 100, 100 + (unsigned)file->size(), 1);
        ZOKImage img;
        ASSERT_TRUE(img.Load(window, IMG_AUTO));
        ASSERT_EQ(img.pitch * img.height, expect.pitch * expect.height);
        EXPECT_EQ(memcmp(img.pixels, expect.pixels, img.pitch * img.height), 0);

        // The same bytes read from position 100 of one stream: offsets count from the start of the BMP.
        ZOKMemFile mem((unsigned)pack.size(), 1, pack.data(), false, nullptr);
        ASSERT_TRUE(mem.Seek(100, 0));
        ZOKImage atOffset;
        ASSERT_TRUE(atOffset.Load(mem, IMG_BMP));
        EXPECT_EQ(memcmp(atOffset.pixels, expect.pixels, img.pitch * img.height), 0);
    }
}

// A BMP inside a disk file, detected and loaded from its offset: every way of reading the rows leaves the stream
// where a memory stream holding the same bytes is left (just after the last pixel for uncompressed rows), with the
// same pixels. At offset 4094 detection's four bytes span two fills of the stream's buffer.
TEST(BMP, DiskStreamsEndWhereMemoryStreamsEnd) {
    struct Case {
        const char* name;
        unsigned bits, w, h, compression;
    } cases[] = {
        {"1-bit padded", 1, 37, 5, 0},  {"4-bit padded", 4, 9, 4, 0},      {"8-bit in one piece", 8, 64, 3, 0},
        {"8-bit padded", 8, 5, 3, 0},   {"8-bit, 20 KiB", 8, 1024, 20, 0}, {"24-bit in one piece", 24, 4, 3, 0},
        {"24-bit padded", 24, 3, 4, 0}, {"32-bit", 32, 3, 2, 0},           {"RLE8", 8, 4, 2, 1},
    };
    zoktest::TempDir dir;
    for (const Case& c : cases) {
        Layout s;
        s.w = (int32_t)c.w, s.h = (int32_t)c.h, s.bits = c.bits, s.compression = c.compression;
        s.tableEntries = c.bits <= 8 ? 1u << c.bits : 0;
        // Bytes of pixels in one row, rounded up at the packed depths: 37 pixels at 1 bit take (37
        // + 7) / 8 = 5 bytes, 9 at 4 bits take 5. Both then need 3 bytes of padding.
        const size_t packed = c.bits == 1 ? (c.w + 7) / 8 : c.bits == 4 ? (c.w + 1) / 2 : (size_t)c.w * c.bits / 8;
        const size_t padding = (4 - packed % 4) % 4;
        Bytes data;
        if (c.compression == 1) {
            // The bottom row is four 7s. The top row starts with two 9s, so just two values of the
            // absolute run fit and the 3 and 4 have to be read but dropped.
            data = {4, 7, 0, 0, 2, 9, 0, 4, 1, 2, 3, 4, 0, 1};
        } else {
            data.resize((packed + padding) * c.h);
            for (size_t i = 0; i < data.size(); i++)
                data[i] = (unsigned char)(i * 29 + i / 7);
        }
        Bytes table(s.tableEntries * 4);
        for (size_t i = 0; i < table.size(); i++)
            table[i] = (unsigned char)(i * 3);
        const Bytes bmp = MakeBMP(s, data, table);
        for (size_t at : {(size_t)0, (size_t)7, (size_t)4094}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
            Bytes whole(at, 0xA5);
            whole.insert(whole.end(), bmp.begin(), bmp.end());
            // Bytes after the BMP make reading too far visible and leave something to read on
            // from.
            for (char t : std::string("TAIL"))
                whole.push_back((unsigned char)t);
            ZOKMemFile mem((unsigned)whole.size(), 1, whole.data(), false, nullptr);
            ASSERT_TRUE(mem.Seek((int)at, 0));
            ZOKImage want;
            ASSERT_TRUE(want.Load(mem, IMG_AUTO));
            if (c.compression == 0) {
                // The padding of the last row is left unread. For 8 bits, 5 x 3 at offset 7, the
                // file has 1078 + 24 bytes and the position is 7 + 1102 - 3 = 1106. The RLE case
                // has no fixed figure here; both streams just have to agree.
                EXPECT_EQ(mem.GetPos(), at + bmp.size() - padding);
            }

            ASSERT_TRUE(zoktest::WriteAll(dir / "in.bin", whole));
            ZOKFile f((dir / "in.bin").c_str(), ZOKResFile::READ);
            ASSERT_TRUE(f.Seek((int)at, 0));
            ZOKImage img;
            ASSERT_TRUE(img.Load(f, IMG_AUTO));
            EXPECT_EQ(f.GetPos(), mem.GetPos());
            EXPECT_EQ(f.GetState(), 1);
            ASSERT_EQ(img.width, c.w);
            ASSERT_EQ(img.height, c.h);
            ASSERT_EQ(img.pitch, want.pitch);
            EXPECT_EQ(memcmp(img.pixels, want.pixels, (size_t)img.pitch * img.height), 0);
            ASSERT_EQ(img.palette != nullptr, want.palette != nullptr);
            if (img.palette) {
                ASSERT_EQ(img.palette->count, want.palette->count);
                EXPECT_EQ(memcmp(img.palette->colours, want.palette->colours, sizeof(ZOKRGBA) * img.palette->count), 0);
            }
            // The stream reads on from there.
            unsigned char next[8];
            // For uncompressed files this is the 4 tail bytes plus up to 3 of padding, which fits
            // the buffer of 8.
            const size_t n = whole.size() - f.GetPos();
            ASSERT_EQ(f.Read(next, (unsigned)n), n);
            EXPECT_EQ(memcmp(next, whole.data() + whole.size() - n, n), 0);
        }
    }
}

// Images of several megabytes are read in blocks of rows; the block edges must not show.
TEST(BMP, LargeImagesAcrossReadBlocks) {
    zoktest::TempDir dir;
    for (unsigned bpp : {8u, 24u, 32u}) {
        for (unsigned w : {1024u, 1023u, 5u, 256u, 100u}) {
            SCOPED_TRACE(std::to_string(bpp) + " bits, width " + std::to_string(w));
            // More rows than one scattered read takes; 256 x 301 and 100 x 301 are turned in place, their middle
            // row left alone, rows of 100 pixels with bytes beyond the last whole vector pair.
            const unsigned h = w == 5 ? 2100 : w == 256 || w == 100 ? 301 : 700;
            ZOKImage img(w, h, bpp);
            // The first term alone repeats every 7 * 256 = 1792 bytes, which at 8 bits and width
            // 256 would make rows 7 apart identical and hide a mix-up. The slow second term breaks
            // the repetition.
            for (size_t i = 0; i < (size_t)img.pitch * h; i++)
                img.pixels[i] = (unsigned char)(i * 131 / 7 + i / 4093);
            if (bpp == 8) {
                ZOKPal pal(256);
                pal.GenerateGreyScale(256);
                img.SetPalette(&pal, 0, 256);
            }
            Bytes file = SaveDisk(dir, img, "big.bmp");
            for (bool cutLastPadding : {false, true}) {
                unsigned pad = (4 - img.pitch % 4) % 4;
                // Without padding there is nothing to cut, and the second pass would repeat the
                // first.
                if (cutLastPadding && pad == 0) continue;
                Bytes f = file;
                if (cutLastPadding) f.resize(f.size() - pad);
                ASSERT_TRUE(zoktest::WriteAll(dir / "in.bmp", f));
                ZOKFile in((dir / "in.bmp").c_str(), 1);
                ZOKImage back;
                ASSERT_TRUE(back.Load(in, IMG_AUTO));
                ASSERT_EQ(back.pitch * back.height, img.pitch * h);
                EXPECT_EQ(memcmp(back.pixels, img.pixels, (size_t)img.pitch * h), 0);
                // Both passes end at the same place: 8 bits at width 1023 make a file of 1078 +
                // 1024 * 700 = 717878 bytes, and the position is 717877 with or without the last
                // padding byte.
                EXPECT_EQ(in.GetPos(), f.size() - (cutLastPadding ? 0 : pad));  // just after the last pixel
                EXPECT_EQ(in.GetState(), 1u);
            }
            unsigned sw, sh;
            // Checks the uncut file with an independent decoder, because the loads above would
            // also succeed if writing and reading shared the same error.
            Bytes stb = StbRGBA(file, sw, sh);
            ASSERT_FALSE(stb.empty());
            ExpectSamePixels(img, stb, false);
        }
    }
}

// ImageMagick writes 16-bit files with bit fields (compression 3): refused, not misread.
TEST(BMP, RefusesImageMagickBitFields) {
    zoktest::TempDir dir;
    std::string src = dir / "src.ppm";
    WritePPM(src, 6, 4);
    for (const char* out : {"-define bmp:subtype=RGB565 BMP:", "-define bmp:subtype=RGB555 BMP3:"}) {
        SCOPED_TRACE(out);
        std::string path = dir / "bf.bmp";
        ASSERT_TRUE(zoktest::Run("convert '" + src + "' " + out + "'" + path + "'"));
        Bytes file = zoktest::ReadAll(path);
        ASSERT_EQ(Get16(file, 28), 16u);
        // Confirms that the tool really wrote bit fields; otherwise the refusal below could have
        // another cause.
        ASSERT_EQ(Get32(file, 30), 3u);
        ZOKImage img;
        EXPECT_EQ(CaptureLog([&] { EXPECT_FALSE(LoadMem(img, file)); }), "BMP: compressed data not supported.\n");
        // The image began empty, so a null pointer shows that the refusal came before pixels were
        // allocated.
        EXPECT_EQ(img.pixels, nullptr);
    }
}
