// PCX codec: files made by ImageMagick compared with the picture they were made from and with ImageMagick's own
// decoding, files written here read back by ImageMagick, the run writer, and hand-made files that lie.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ZOKCodecs.h"
#include "ZOKFile.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKPal.h"
#include "imagetest.h"

namespace {

using imagetest::Bytes;
using zoktest::CaptureLog;
using imagetest::Cat;
using imagetest::Magick;

// Horizontal runs of random lengths (some longer than 63) in at most colours colours, as RGB.
Bytes Picture(unsigned w, unsigned h, unsigned colours, uint32_t seed) {
    return imagetest::Picture(w, h, 3, colours, 150, true, false, seed);
}

// RGB bytes of an 8-bit (through the palette) or 24/32-bit (b, g, r) image, top row first.
Bytes ZokRGB(const ZOKImage& img) {
    return imagetest::Pixels(img, 3);
}

bool LoadBytes(ZOKImage& img, const Bytes& file, int format = IMG_PCX) {
    return imagetest::LoadImage(img, file, format);
}

Bytes SaveBytes(ZOKImage& img, bool* ok = nullptr) {
    return imagetest::SaveImage(img, IMG_PCX, ok);
}

// Builds the fixed 128-byte header for a w by h picture. The size is stored as the last column and
// row, low byte first: w = 6 puts 5 in byte 8 and 0 in byte 9. w and h must be at least 1, or the
// subtraction wraps.
Bytes Header(unsigned w, unsigned h, unsigned planes, unsigned bytesPerLine, unsigned version = 5, unsigned bits = 8) {
    // Bytes not set below stay zero, which puts xmin (4, 5) and ymin (6, 7) at 0. Tests that need
    // another origin patch those bytes afterwards.
    Bytes b(128, 0);
    b[0] = 10, b[1] = (unsigned char)version, b[2] = 1, b[3] = (unsigned char)bits;
    b[8] = (unsigned char)(w - 1), b[9] = (unsigned char)((w - 1) >> 8);
    b[10] = (unsigned char)(h - 1), b[11] = (unsigned char)((h - 1) >> 8);
    b[65] = (unsigned char)planes;
    b[66] = (unsigned char)bytesPerLine, b[67] = (unsigned char)(bytesPerLine >> 8);
    return b;
}

// Marker byte 12 and 256 r, g, b triples, 769 bytes in all. The three ramps differ, so swapped
// channels show up: entry 10 is 10, 5, 245.
Bytes Palette256() {
    Bytes p = {12};
    for (unsigned i = 0; i < 256; i++)
        p.insert(p.end(), {(unsigned char)i, (unsigned char)(i / 2), (unsigned char)(255 - i)});
    return p;
}

}  // namespace

TEST(PCX, ReadsImageMagickFiles) {
    struct Case {
        unsigned w, h;
        const char* options;
        unsigned planes;
        unsigned colours;
    };
    const Case cases[] = {
        {37, 23, "-type Palette", 1, 200}, {300, 41, "-type Palette", 1, 16},  {1, 1, "-type Palette", 1, 2},
        {37, 23, "-type TrueColor", 3, 0}, {256, 64, "-type TrueColor", 3, 0},
    };
    zoktest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " planes " + std::to_string(c.planes));
        const Bytes source = Picture(c.w, c.h, c.colours, c.w + c.h);
        const std::string in = dir / "in.rgb", out = dir / "out.pcx";
        ASSERT_TRUE(zoktest::WriteAll(in, source));
        ASSERT_TRUE(zoktest::Run("convert -size " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                 " -depth 8 rgb:'" + in + "' " + c.options + " '" + out + "'"));
        const Bytes file = zoktest::ReadAll(out);
        // This check and the next one validate the reference file first: it has the wanted plane
        // count and decodes to the source picture. A mismatch further down then points at the
        // loader.
        ASSERT_EQ(file[65], c.planes);
        ASSERT_EQ(Magick(dir, out), source);

        ZOKImage img;
        ASSERT_TRUE(LoadBytes(img, file, IMG_AUTO));
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
        EXPECT_EQ(img.bpp, 8 * c.planes);
        if (c.planes == 1) {
            ASSERT_NE(img.palette, nullptr);
            // The palette has 256 entries even when the picture uses only 2 or 16 colours.
            EXPECT_EQ(img.palette->count, 256u);
        }
        EXPECT_TRUE(ZokRGB(img) == source);
    }
}

TEST(PCX, WrittenFilesReadByImageMagick) {
    zoktest::TempDir dir;
    for (unsigned bpp : {8u, 24u, 32u}) {
        // Widths 1, 5 and 201 are odd and need a padding byte per plane line; 64 is one more than
        // the longest run a single count byte can hold.
        for (unsigned w : {1u, 5u, 64u, 201u}) {
            SCOPED_TRACE(std::to_string(bpp) + " bits, width " + std::to_string(w));
            const unsigned h = 13, bytes = bpp / 8;
            ZOKImage img(w, h, bpp);
            const Bytes rgb = Picture(w, h, 0, w * 3 + bpp);
            // Byte k takes source channel k % 3 xored with k * 85, that is 0, 85, 170 or 255. The
            // fourth byte of a 32-bit pixel is therefore the complement of the first, and a mix-up
            // of the two is noticed.
            for (unsigned i = 0; i < w * h; i++)
                for (unsigned k = 0; k < bytes; k++)
                    img.pixels[i * bytes + k] = rgb[i * 3 + k % 3] ^ (unsigned char)(k * 85);
            if (bpp == 8) {
                ZOKPal* pal = new ZOKPal(256);
                for (unsigned i = 0; i < 256; i++)
                    pal->colours[i] = ZOKRGBA(i, (i * 3) & 255, 255 - i, 0);
                img.ReplacePalette(pal);
            }
            const std::string out = dir / "zok.pcx";
            {
                // The inner block destroys f before the file is read again by its path.
                ZOKFile f(out.c_str(), ZOKResFile::READ | ZOKResFile::WRITE | ZOKResFile::TRUNC);
                // IMG_AUTO has to choose PCX for 8 bits. The deeper images name the format,
                // because for them IMG_AUTO picks run-length TGA.
                ASSERT_TRUE(img.Save(f, bpp == 8 ? IMG_AUTO : IMG_PCX));
            }
            const Bytes file = zoktest::ReadAll(out);
            EXPECT_EQ(file[65], bytes);
            // Bytes per plane line are the width rounded up to even: 1 gives 2, 5 gives 6, 64
            // stays 64.
            EXPECT_EQ(file[66] | file[67] << 8, (w + 1) & ~1u);
            // Bytes 16 to 64 are the header's 16-colour palette and a reserved byte. They must be
            // zero, since the 256 colours go behind the pixel data.
            EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 65), Bytes(49, 0));
            EXPECT_EQ(Bytes(file.begin() + 70, file.begin() + 128), Bytes(58, 0));
            // Four-plane files are checked only by loading them back below.
            if (bpp != 32) {
                EXPECT_TRUE(Magick(dir, out) == ZokRGB(img));
            }

            ZOKImage back;
            ASSERT_TRUE(LoadBytes(back, file));
            EXPECT_EQ(back.bpp, bpp);
            EXPECT_EQ(Bytes(back.pixels, back.pixels + back.pitch * h), Bytes(img.pixels, img.pixels + img.pitch * h));
            if (bpp == 8) {
                ASSERT_NE(back.palette, nullptr);
                EXPECT_EQ(memcmp(back.palette->colours, img.palette->colours, 256 * 4), 0);
            }
        }
    }
}

TEST(PCX, Runs) {
    struct Case {
        int value, count;
        Bytes bytes;
    };
    // A byte with both top bits set marks a run, and its low six bits are the count. A value from
    // 0xC0 up therefore needs the two-byte form even when it occurs once, while 0xBF is the
    // largest that can stand alone. 63 gives 0xFF, the longest run, and a count of 0 writes
    // nothing yet succeeds.
    const Case cases[] = {
        {0xC1, 1, {0xC1, 0xC1}}, {0x40, 1, {0x40}}, {0xBF, 1, {0xBF}},       {200, 4, {0xC4, 200}},
        {3, 63, {0xFF, 3}},      {7, 0, {}},        {0xFF, 2, {0xC2, 0xFF}},
    };
    for (const Case& c : cases) {
        ZOKMemFile mem(8);
        // Where char is signed, 0xC1 arrives as a negative number, so the encoder must test the
        // top bits and not compare signed values.
        EXPECT_TRUE(RLEEncode((char)c.value, (char)c.count, mem));
        EXPECT_EQ(Bytes(mem.GetData(), mem.GetData() + mem.GetPos()), c.bytes) << c.value << " x " << c.count;
    }

    // 70 equal bytes: 63 + 7; odd width: one zero byte closes the row.
    ZOKImage img(71, 1, 8);
    memset(img.pixels, 3, 70);
    img.pixels[70] = 0xC1;
    const Bytes file = SaveBytes(img);
    EXPECT_EQ(Bytes(file.begin() + 128, file.end()), Cat(Cat({0xFF, 3, 0xC7, 3, 0xC1, 0xC1, 0}, {12}), Bytes(768, 0)));

    // Decoding: 0xC5 7 is five 7s, 0x05 is itself; a run is cut at the end of its plane line.
    ZOKImage d;
    // The second line starts with a run of nine ones but holds only six bytes, so three are
    // dropped and the 2 to 6 behind it never become pixels. Version 3 keeps the loader from
    // searching those leftovers for a palette.
    ASSERT_TRUE(LoadBytes(d, Cat(Header(6, 2, 1, 6, 3), {0xC5, 7, 0x05, 0xC9, 1, 2, 3, 4, 5, 6})));
    EXPECT_EQ(Bytes(d.pixels, d.pixels + 12), (Bytes{7, 7, 7, 7, 7, 5, 1, 1, 1, 1, 1, 1}));

    // 24 bits, 3 planes r, g, b; the padding byte of each plane line is dropped.
    ASSERT_TRUE(LoadBytes(d, Cat(Header(1, 1, 3, 2), {10, 0, 20, 0, 30, 0})));
    // Each plane line is two bytes for one pixel: 10 0, 20 0, 30 0. The zeros are padding, and
    // memory order is b, g, r.
    EXPECT_EQ(Bytes(d.pixels, d.pixels + 3), (Bytes{30, 20, 10}));
}

TEST(PCX, Palette) {
    const Bytes data = Cat(Header(2, 1, 1, 2), {1, 2});
    ZOKImage img;
    // Version 3 leaves the palette alone; version 5 finds it behind the marker, also after stray bytes.
    Bytes v3 = Cat(data, Palette256());
    v3[1] = 3;
    ASSERT_TRUE(LoadBytes(img, v3));
    EXPECT_EQ(img.palette, nullptr);
    // None of the stray bytes is 12, the marker value.
    ASSERT_TRUE(LoadBytes(img, Cat(Cat(data, {0, 0, 7}), Palette256())));
    ASSERT_NE(img.palette, nullptr);
    ASSERT_EQ(img.palette->count, 256u);
    EXPECT_EQ(img.palette->colours[10].r, 10);
    EXPECT_EQ(img.palette->colours[10].g, 5);
    EXPECT_EQ(img.palette->colours[10].b, 245);
    EXPECT_EQ(img.palette->colours[10].a, 0);
    // A 24-bit version 5 file is searched the same way.
    ZOKImage rgb;
    ASSERT_TRUE(LoadBytes(rgb, Cat(Cat(Header(1, 1, 3, 2), {10, 0, 20, 0, 30, 0}), Palette256())));
    EXPECT_EQ(rgb.bpp, 24);
    ASSERT_NE(rgb.palette, nullptr);
    EXPECT_EQ(rgb.palette->colours[10].b, 245);
    // No marker: success, palette untouched.
    ZOKImage none;
    ASSERT_TRUE(LoadBytes(none, Cat(data, {1, 2, 3})));
    EXPECT_EQ(none.palette, nullptr);

    // A palette of more than 256 entries: 256 are written, the file keeps its size.
    ZOKImage big(2, 1, 8);
    big.pixels[0] = big.pixels[1] = 0;
    ZOKPal* pal = new ZOKPal(300);
    for (unsigned i = 0; i < 300; i++)
        pal->colours[i] = ZOKRGBA(i, i, i, 0);
    big.ReplacePalette(pal);
    bool ok = false;
    const Bytes file = SaveBytes(big, &ok);
    ASSERT_TRUE(ok);
    // Two equal pixels take 0xC2 and 0, and width 2 needs no padding: 128 + 2 + 769 = 899 bytes.
    EXPECT_EQ(file.size(), 128u + 2 + 769);  // header, one run of two, marker and 256 entries
    // An image without a palette gets 256 black entries.
    ZOKImage bare(2, 1, 8);
    bare.pixels[0] = bare.pixels[1] = 0;
    EXPECT_EQ(SaveBytes(bare).size(), 128u + 2 + 769);
}

TEST(PCX, RejectsFilesThatLie) {
    ZOKImage img;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadBytes(img, Cat(Header(2, 2, 1, 2, 5, 2), Bytes(8, 0))));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PCX: format not supported, 2 bits per pixel.\n");

    Bytes backwards = Header(4, 4, 1, 4);
    backwards[4] = 10;  // xmin 10 > xmax 3
    Bytes upside = Header(4, 4, 1, 4);
    upside[6] = 10;
    Bytes notPcx = Header(2, 1, 1, 2);
    notPcx[0] = 11;
    Bytes notRle = Header(2, 1, 1, 2);
    notRle[2] = 0;
    // Besides the patched headers, these hold plane counts of 2 and 0, and lines of 0 and 3 bytes
    // that cannot hold 4 pixels.
    const Bytes bad[] = {
        backwards,
        upside,
        Header(4, 4, 2, 4),
        Header(4, 4, 0, 4),
        Header(4, 4, 1, 0),
        Header(4, 4, 1, 3),
        notPcx,
        notRle,
        Header(65535, 65535, 4, 65535),               // 16 GiB from 128 bytes
        Cat(Header(1000, 1000, 1, 1000), {0xFF, 1}),  // far more than the data can give
        Header(2, 2, 1, 2),                           // no data
    };
    for (const Bytes& b : bad) {
        // The four added bytes decode to two pixels of 0xC1. That is all the data the 2 x 1 files
        // notPcx and notRle need, so only their altered byte can get them refused. The last entry
        // needs four pixels and still runs short.
        EXPECT_FALSE(LoadBytes(img, Cat(b, Bytes(4, 0xC1)))) << &b - bad;
        EXPECT_EQ(img.pixels, nullptr);
    }

    // Truncated anywhere in a 24-bit file (no palette follows the data): false.
    zoktest::TempDir dir;
    const std::string in = dir / "in.rgb", out = dir / "t.pcx";
    ASSERT_TRUE(zoktest::WriteAll(in, Picture(29, 7, 0, 3)));
    ASSERT_TRUE(zoktest::Run("convert -size 29x7 -depth 8 rgb:'" + in + "' '" + out + "'"));
    const Bytes full = zoktest::ReadAll(out);
    // The whole file has to load first, otherwise the failures below would prove nothing about the
    // cuts.
    ASSERT_TRUE(LoadBytes(img, full));
    for (size_t n = 0; n < full.size(); n++) {
        ZOKImage cut;
        EXPECT_FALSE(LoadBytes(cut, Bytes(full.begin(), full.begin() + (long)n))) << n;
    }
}

TEST(PCX, WriterRefusals) {
    ZOKImage sixteen(2, 2, 16);
    bool ok = true;
    SaveBytes(sixteen, &ok);
    EXPECT_FALSE(ok);
    ZOKImage empty;
    SaveBytes(empty, &ok);
    EXPECT_FALSE(ok);

    ZOKImage img(64, 64, 24);
    memset(img.pixels, 0x33, img.pitch * img.height);
    // 64 bytes cannot take the 128-byte header, so the first write already fails.
    ZOKMemFile tiny(64);
    EXPECT_EQ(CaptureLog([&] { ok = img.Save(tiny, IMG_PCX); }), "PCX: Error writing header\n");
    EXPECT_FALSE(ok);
    // The header fits and leaves 72 bytes. Each row takes 9, three for each plane (0xFF 0x33
    // 0x33), so the stream fills up in the ninth of 64 rows.
    ZOKMemFile small(200);
    EXPECT_FALSE(img.Save(small, IMG_PCX));
    ZOKImage eight(64, 1, 8);
    memset(eight.pixels, 1, 64);
    // The header takes 128 bytes and the row 3 (0xFF 1 1). Of the last 100, one goes to the marker
    // and 99 to 33 whole entries, 0 to 32, so entry 33 is the first to fail.
    ZOKMemFile nearly(128 + 3 + 100);
    EXPECT_EQ(CaptureLog([&] { ok = eight.Save(nearly, IMG_PCX); }), "PCX: error writing color index 33\n");
    EXPECT_FALSE(ok);
}

TEST(PCX, StreamEndsAfterThePalette) {
    zoktest::TempDir dir;
    const Bytes pcx = Cat(Cat(Header(4, 2, 1, 4), {1, 2, 3, 4, 0xC4, 9}), Palette256());
    const Bytes file = Cat(Cat(Bytes(5, 'x'), pcx), {'T', 'A', 'I', 'L'});
    const std::string path = dir / "embedded.pcx";
    ASSERT_TRUE(zoktest::WriteAll(path, file));
    ZOKFile f(path.c_str(), ZOKResFile::READ);
    // Loading starts at the stream's current position, behind five foreign bytes, so the codec
    // must not assume that the image begins at offset 0.
    ASSERT_TRUE(f.Seek(5, 0));
    ZOKImage img;
    ASSERT_TRUE(img.Load(f, IMG_AUTO));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 8), (Bytes{1, 2, 3, 4, 9, 9, 9, 9}));
    // The stream must stop right behind the last palette entry: 5 + 128 + 6 + 769 = 908 of 912
    // bytes. Anything the loader read ahead has to be given back, or the caller would miss part of
    // the tail.
    EXPECT_EQ(f.GetPos(), file.size() - 4);
    char tail[4];
    EXPECT_EQ(f.Read(tail, 4), 4u);
    EXPECT_EQ(std::string(tail, 4), "TAIL");
}
