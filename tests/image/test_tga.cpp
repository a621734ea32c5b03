// TGA codec: files made by ImageMagick compared with the picture they were made from and with ImageMagick's and
// stb_image's own decoding, files written here read back by ImageMagick, the run-length writer's packets, and
// hand-made headers that lie.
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

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

#include "imagetest.h"

namespace {

using imagetest::Bytes;
using zoktest::CaptureLog;
using imagetest::Cat;
using imagetest::Stb;

// Horizontal runs of random lengths and colours, so that run-length files hold both packet kinds.
Bytes Picture(unsigned w, unsigned h, unsigned channels, unsigned colours, bool grey, uint32_t seed) {
    return imagetest::Picture(w, h, channels, colours, 200, true, grey, seed);
}

Bytes ZokPixels(const ZOKImage& img, unsigned channels) {
    return imagetest::Pixels(img, channels);
}

// Turned the right way up: ImageMagick's raw output does not flip bottom-up files by itself.
Bytes Magick(const zoktest::TempDir& dir, const std::string& file, const std::string& format) {
    return imagetest::Magick(dir, file, format, "-auto-orient");
}

bool LoadBytes(ZOKImage& img, const Bytes& file, int format = IMG_TGA) {
    return imagetest::LoadImage(img, file, format);
}

Bytes SaveBytes(ZOKImage& img, int format, bool* ok = nullptr) {
    return imagetest::SaveImage(img, format, ok);
}

Bytes Header(unsigned type, unsigned w, unsigned h, unsigned bits, unsigned descriptor = 0, unsigned mapType = 0,
             unsigned mapFirst = 0, unsigned mapLength = 0, unsigned mapBits = 0) {
    Bytes b(18, 0);
    b[1] = (unsigned char)mapType;
    b[2] = (unsigned char)type;
    b[3] = (unsigned char)mapFirst, b[4] = (unsigned char)(mapFirst >> 8);
    b[5] = (unsigned char)mapLength, b[6] = (unsigned char)(mapLength >> 8);
    b[7] = (unsigned char)mapBits;
    b[12] = (unsigned char)w, b[13] = (unsigned char)(w >> 8);
    b[14] = (unsigned char)h, b[15] = (unsigned char)(h >> 8);
    b[16] = (unsigned char)bits;
    b[17] = (unsigned char)descriptor;
    return b;
}

}  // namespace

static void TruncatedFiles();

TEST(TGA, ReadsImageMagickFiles) {
    struct Case {
        const char* name;
        unsigned channels;  // of the source picture
        const char* options;
        unsigned type, bpp;
        bool grey;
        unsigned colours;
    };
    // -flip before writing: ImageMagick stores the top row first while declaring bottom-up rows, so a flipped
    // picture makes a file whose correct reading is the original picture.
    const Case cases[] = {
        {"24 bottom-up", 3, "-flip", 2, 24, false, 0},
        {"24 top-down", 3, "-orient TopLeft", 2, 24, false, 0},
        {"24 rle bottom-up", 3, "-flip -compress RLE", 10, 24, false, 0},
        {"24 rle top-down", 3, "-orient TopLeft -compress RLE", 10, 24, false, 0},
        {"32 bottom-up", 4, "-flip", 2, 32, false, 0},
        {"32 rle top-down", 4, "-orient TopLeft -compress RLE", 10, 32, false, 0},
        {"8 mapped", 3, "-flip -type Palette", 1, 8, false, 40},
        {"8 mapped rle top-down", 3, "-orient TopLeft -type Palette -compress RLE", 9, 8, false, 200},
        {"grey", 3, "-flip -type Grayscale", 3, 8, true, 0},
        {"grey rle", 3, "-flip -type Grayscale -compress RLE", 11, 8, true, 0},
    };
    zoktest::TempDir dir;
    const unsigned w = 301, h = 77;  // odd width, rows not a multiple of any block size
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes source = Picture(w, h, c.channels, c.colours, c.grey, 7);
        const std::string in = dir / "in.raw", out = dir / "out.tga";
        ASSERT_TRUE(zoktest::WriteAll(in, source));
        const std::string fmt = c.channels == 4 ? "rgba" : "rgb";
        ASSERT_TRUE(zoktest::Run("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 " + fmt +
                                 ":'" + in + "' " + c.options + " '" + out + "'"));
        const Bytes file = zoktest::ReadAll(out);
        ASSERT_EQ(file[2], c.type);
        ASSERT_EQ(file[16], c.bpp);
        // The reference itself, checked by two decoders.
        ASSERT_EQ(Magick(dir, out, fmt), source);
        if (c.type < 9 || c.bpp != 8) {
            ASSERT_EQ(Stb(file, c.channels), source);
        }

        ZOKImage img;
        ASSERT_TRUE(LoadBytes(img, file, IMG_AUTO));
        EXPECT_EQ(img.width, w);
        EXPECT_EQ(img.height, h);
        EXPECT_EQ(img.bpp, c.bpp);
        EXPECT_EQ(img.pitch, w * c.bpp / 8);
        if (c.type == 3 || c.type == 11) {
            EXPECT_EQ(img.palette, nullptr);  // grey leaves the palette alone
        }
        EXPECT_TRUE(ZokPixels(img, c.channels) == source);
    }
}

TEST(TGA, WrittenFilesReadByImageMagick) {
    struct Case {
        unsigned bpp;
        bool palette;
        int format;
        unsigned type;
    };
    const Case cases[] = {
        {8, true, IMG_TGA, 1},        {8, true, IMG_TGA_RLE, 9}, {24, false, IMG_TGA, 2},
        {24, false, IMG_TGA_RLE, 10}, {32, false, IMG_TGA, 2},   {32, false, IMG_TGA_RLE, 10},
    };
    zoktest::TempDir dir;
    const unsigned w = 131, h = 45;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + " format " + std::to_string(c.format));
        ZOKImage img(w, h, c.bpp);
        const unsigned channels = c.bpp == 32 ? 4 : 3;
        const Bytes source = Picture(w, h, c.bpp / 8, 0, false, 11);
        memcpy(img.pixels, source.data(), source.size());
        if (c.palette) {
            ZOKPal* pal = new ZOKPal(256);
            for (unsigned i = 0; i < 256; i++)
                pal->colours[i] = ZOKRGBA(i, 255 - i, (i * 7) & 255, 0);
            img.ReplacePalette(pal);
        }
        const Bytes expect = ZokPixels(img, channels);
        const std::string out = dir / "zok.tga";
        {
            ZOKFile f(out.c_str(), ZOKResFile::READ | ZOKResFile::WRITE | ZOKResFile::TRUNC);
            ASSERT_TRUE(img.Save(f, c.format));
        }
        const Bytes file = zoktest::ReadAll(out);
        EXPECT_EQ(file[1], c.palette ? 1 : 0);
        EXPECT_EQ(file[2], c.type);
        EXPECT_EQ(file[7], c.palette ? 24 : 0);
        EXPECT_EQ(file[16], c.bpp);
        EXPECT_EQ(file[17], c.bpp == 32 ? 8 : 0);
        EXPECT_TRUE(Magick(dir, out, channels == 4 ? "rgba" : "rgb") == expect);
        ZOKImage back;
        ASSERT_TRUE(LoadBytes(back, file));
        EXPECT_EQ(back.bpp, c.bpp);
        EXPECT_EQ(Bytes(back.pixels, back.pixels + back.pitch * back.height), source);
    }
}

TEST(TGA, OrientationAndPackets) {
    // 2 x 2, 24 bits: stored rows (1,2) then (3,4).
    const Bytes rows = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    ZOKImage img;
    ASSERT_TRUE(LoadBytes(img, Cat(Header(2, 2, 2, 24), rows)));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 12), (Bytes{3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2}));
    ASSERT_TRUE(LoadBytes(img, Cat(Header(2, 2, 2, 24, 0x20), rows)));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 12), rows);

    // 0x83 repeats one value four times, 0x02 copies three; packets cross rows and spill past the image.
    ASSERT_TRUE(LoadBytes(img, Cat(Header(11, 3, 3, 8, 0x20), {0x83, 9, 0x02, 5, 6, 7, 0x85, 1})));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 9), (Bytes{9, 9, 9, 9, 5, 6, 7, 1, 1}));

    // The fourth byte of 32-bit pixels: alpha 255 in the file is transparency 0 in memory, and back.
    ASSERT_TRUE(LoadBytes(img, Cat(Header(10, 2, 1, 32, 0x28), {0x81, 10, 20, 30, 255})));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 8), (Bytes{10, 20, 30, 0, 10, 20, 30, 0}));
    const Bytes saved = SaveBytes(img, IMG_TGA);
    ASSERT_EQ(saved.size(), 18u + 8);
    EXPECT_EQ(saved[18 + 3], 255);
}

TEST(TGA, ColourMaps) {
    ZOKImage img;
    // Stored entry i is palette entry first + i.
    Bytes file = Cat(Header(1, 2, 1, 8, 0, 1, 2, 2, 24), {1, 2, 3, 4, 5, 6, 2, 3});
    ASSERT_TRUE(LoadBytes(img, file));
    ASSERT_NE(img.palette, nullptr);
    ASSERT_EQ(img.palette->count, 4u);
    EXPECT_EQ(img.palette->colours[2].r, 3);
    EXPECT_EQ(img.palette->colours[2].b, 1);
    EXPECT_EQ(img.palette->colours[3].g, 5);
    EXPECT_EQ(img.palette->colours[3].a, 0);
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 2), (Bytes{2, 3}));

    // 32-bit entries; a map running past 4096 entries keeps what fits and the pixels behind it still load.
    Bytes big = Header(1, 1, 1, 8, 0, 1, 4000, 200, 32);
    for (unsigned i = 0; i < 200; i++)
        big.insert(big.end(), {(unsigned char)i, 0, 0, 0});
    big.push_back(77);
    ASSERT_TRUE(LoadBytes(img, big));
    ASSERT_EQ(img.palette->count, 4096u);
    EXPECT_EQ(img.palette->colours[4095].b, 95);
    EXPECT_EQ(img.pixels[0], 77);

    // A map of length 0 removes the palette; grey data leaves an existing one alone.
    ASSERT_TRUE(LoadBytes(img, Cat(Header(3, 1, 1, 8, 0, 1, 0, 0, 24), {5})));
    EXPECT_EQ(img.palette, nullptr);
    img.ReplacePalette(new ZOKPal(3));
    ASSERT_TRUE(LoadBytes(img, Cat(Header(3, 1, 1, 8), {5})));
    ASSERT_NE(img.palette, nullptr);
    EXPECT_EQ(img.palette->count, 3u);

    struct Bad {
        Bytes file;
        const char* message;
    };
    Bytes rle10;
    for (int i = 0; i < 10; i++)
        rle10.insert(rle10.end(), {0xFF, 1, 2, 3});
    const Bad bad[] = {
        {Cat(Header(1, 1, 1, 8, 0, 1, 0, 2, 16), {0, 0, 0, 0, 0}), "TGA: error in colormap depth = 2 bytes.\n"},
        {Cat(Header(1, 1, 1, 16, 0, 1, 0, 2, 24), Bytes(8, 0)), "TGA: Error colormap in 16 bits mode\n"},
        {Cat(Header(1, 1, 1, 8, 0, 1, 0, 3, 24), Bytes(5, 0)), "TGA: Error reading palette\n"},
        {Header(1, 1, 1, 8, 0, 2), "TGA:: bad format\n"},
        {Header(4, 1, 1, 8), "TGA:: Unsupported type 4\n"},
        {Header(2, 0, 5, 24), "TGA:: bad format\n"},
        {Header(2, 5, 0, 24), "TGA:: bad format\n"},
        {Cat(Header(2, 1, 1, 12), Bytes(4, 0)), "TGA:: bad format\n"},
        {Cat(Header(2, 4, 2, 24), Bytes(3 * 5, 0)), "TGA: Error reading data, line 1, x= 3"},
        {Cat(Header(10, 4, 2, 24), {0x83, 1, 2, 3, 0x00, 4, 5, 6}), "TGA: Error reading data, line 1, x= 3"},
        // Run-length data far too short for its image: the same report, where the data ends.
        {Cat(Header(10, 1000, 1000, 24), rle10), "TGA: Error reading data, line 1, x= 840"},
        {Cat(Header(10, 1000, 1000, 24, 0x20), Cat(rle10, {0x01, 1, 2, 3, 4})),
         "TGA: Error reading data, line 1, x= 843"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.message);
        ZOKImage fresh;
        bool ok = true;
        EXPECT_EQ(CaptureLog([&] { ok = LoadBytes(fresh, b.file); }), b.message);
        EXPECT_FALSE(ok);
        EXPECT_EQ(fresh.pixels, nullptr);
    }
}

TEST(TGA, RejectsFilesThatLie) {
    ZOKImage img;
    // 65535 x 65535 at 32 bits from a few bytes: refused before anything is allocated.
    EXPECT_FALSE(LoadBytes(img, Cat(Header(10, 65535, 65535, 32), {0xFF, 1, 2, 3, 4})));
    EXPECT_FALSE(LoadBytes(img, Cat(Header(2, 65535, 65535, 32), Bytes(64, 0))));
    EXPECT_FALSE(LoadBytes(img, Cat(Header(10, 1000, 1000, 24), Bytes(100, 0x7F))));
    // An ID field longer than the file.
    Bytes id = Header(2, 1, 1, 8);
    id[0] = 200;
    EXPECT_FALSE(LoadBytes(img, Cat(id, {1, 2})));

    // Truncated at every point, raw and run-length: false, never a read outside the data.
    CaptureLog([&] { TruncatedFiles(); });
}

TEST(TGA, StreamEndsAfterThePixels) {
    // Read from the middle of a disk file: the stream is left just after the image, whatever was read ahead.
    // The images are larger than the read buffer, so rows also come straight from the stream. Small bottom-up
    // images are turned in place, large ones scattered by the kernel; 32-bit ones, whose alpha is turned too, in
    // blocks, the last of an odd number of rows.
    zoktest::TempDir dir;
    const unsigned sizes[][2] = {{400, 300}, {5, 2501}, {600, 400}, {700, 1101}};
    for (unsigned bits : {24u, 32u}) {
        const unsigned bytes = bits / 8;
        for (const auto& size : sizes) {
            const unsigned w = size[0], h = size[1];
            Bytes pixels((size_t)w * h * bytes);
            for (size_t i = 0; i < pixels.size(); i++)
                pixels[i] = (unsigned char)(i * 13 + i / 1000);
            for (unsigned type : {2u, 10u}) {
                for (unsigned descriptor : {0u, 0x20u}) {
                    SCOPED_TRACE(std::to_string(bits) + " bits " + std::to_string(w) + "x" + std::to_string(h) +
                                 " type " + std::to_string(type) + " " + std::to_string(descriptor));
                    Bytes body = pixels;
                    if (type == 10) {
                        body.clear();
                        for (size_t i = 0; i < pixels.size(); i += 10 * bytes) {
                            const size_t n = std::min<size_t>(10 * bytes, pixels.size() - i);
                            body.push_back((unsigned char)(n / bytes - 1));
                            body.insert(body.end(), pixels.begin() + (long)i, pixels.begin() + (long)(i + n));
                        }
                    }
                    const Bytes file =
                        Cat(Cat(Bytes(7, 'x'), Cat(Header(type, w, h, bits, descriptor), body)), {'T', 'A', 'I', 'L'});
                    const std::string path = dir / "embedded.tga";
                    ASSERT_TRUE(zoktest::WriteAll(path, file));
                    ZOKFile f(path.c_str(), ZOKResFile::READ);
                    ASSERT_TRUE(f.Seek(7, 0));
                    ZOKImage img;
                    ASSERT_TRUE(img.Load(f, IMG_TGA));
                    EXPECT_EQ(f.GetPos(), file.size() - 4);
                    char tail[4];
                    EXPECT_EQ(f.Read(tail, 4), 4u);
                    EXPECT_EQ(std::string(tail, 4), "TAIL");
                    Bytes want(pixels.size());
                    for (unsigned y = 0; y < h; y++) {
                        const size_t stored = descriptor ? y : h - 1 - y;
                        memcpy(want.data() + (size_t)y * w * bytes, pixels.data() + stored * w * bytes, w * bytes);
                    }
                    if (bits == 32)
                        for (size_t i = 3; i < want.size(); i += 4)
                            want[i] = (unsigned char)(255 - want[i]);
                    for (unsigned y = 0; y < h; y++)
                        ASSERT_EQ(
                            memcmp(img.pixels + (size_t)y * w * bytes, want.data() + (size_t)y * w * bytes, w * bytes),
                            0)
                            << y;
                }
            }
        }
    }
}

static void TruncatedFiles() {
    ZOKImage img;
    zoktest::TempDir dir;
    const std::string in = dir / "in.rgb", out = dir / "t.tga";
    ASSERT_TRUE(zoktest::WriteAll(in, Picture(23, 9, 3, 0, false, 5)));
    for (const char* opt : {"", "-compress RLE"}) {
        ASSERT_TRUE(zoktest::Run("convert -size 23x9 -depth 8 rgb:'" + in + "' " + opt + " '" + out + "'"));
        const Bytes full = zoktest::ReadAll(out);
        ASSERT_TRUE(LoadBytes(img, full));
        // ImageMagick appends a footer; the pixel data ends before it.
        size_t end = full.size();
        while (end > 0 && LoadBytes(img, Bytes(full.begin(), full.begin() + (long)end - 1)))
            end--;
        for (size_t n = 1; n < end; n++) {
            ZOKImage cut;
            EXPECT_FALSE(LoadBytes(cut, Bytes(full.begin(), full.begin() + (long)n))) << n;
        }
    }
}

TEST(TGA, RunLengthWriter) {
    struct Case {
        Bytes row;
        Bytes packets;
    };
    const unsigned char A = 1, B = 2, C = 3;
    Bytes same130(130, 5);
    const Case cases[] = {
        {{A, A, A, B, C}, {0x82, A, 0x01, B, C}},
        {same130, {0xFF, 5, 0x81, 5}},
        {{A, B, C}, {0x02, A, B, C}},
        {{A}, {0x00, A}},
        {{A, B, B}, {0x00, A, 0x81, B}},
    };
    for (const Case& c : cases) {
        Bytes out(c.row.size() * 2);
        const int n = RLE_Encode_Line(c.row.data(), (int)c.row.size(), out.data(), 1);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + n), c.packets);
    }
    // A A B repeated needs 4 bytes per 3 pixels at one byte per pixel: the writer's buffer must hold it.
    ZOKImage img(300, 2, 8);
    for (unsigned i = 0; i < 600; i++)
        img.pixels[i] = i % 3 == 2 ? 9 : 4;
    bool ok = false;
    const Bytes file = SaveBytes(img, IMG_TGA_RLE, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(file.size(), 18u + 2 * 400);
    ZOKImage back;
    ASSERT_TRUE(LoadBytes(back, file));
    EXPECT_EQ(Bytes(back.pixels, back.pixels + 600), Bytes(img.pixels, img.pixels + 600));

    // 24-bit pixels are compared as whole values.
    const Bytes px = {1, 2, 3, 1, 2, 3, 1, 2, 4};
    Bytes out(16);
    EXPECT_EQ(RLE_Encode_Line(px.data(), 3, out.data(), 3), 8);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes{0x81, 1, 2, 3, 0x00, 1, 2, 4}));
}

TEST(TGA, WriterRefusals) {
    ZOKImage grey(3, 2, 8);
    memset(grey.pixels, 7, 6);
    const Bytes file = SaveBytes(grey, IMG_TGA);
    ASSERT_EQ(file.size(), 18u + 6);
    EXPECT_EQ(file[1], 0);
    EXPECT_EQ(file[2], 2);  // 8 bits without a palette: true colour at 8 bits
    EXPECT_EQ(file[16], 8);

    // Above 8 bits IMG_AUTO saves run-length TGA.
    ZOKImage colour(3, 1, 24);
    memset(colour.pixels, 9, 9);
    const Bytes rle = SaveBytes(colour, IMG_AUTO);
    ASSERT_EQ(rle.size(), 18u + 4);
    EXPECT_EQ(rle[2], 10);
    EXPECT_EQ(rle[18], 0x82);

    ZOKImage sixteen(2, 2, 16);
    bool ok = true;
    EXPECT_EQ(CaptureLog([&] { SaveBytes(sixteen, IMG_TGA, &ok); }), "TGA: can not handle 16 bits image.\n");
    EXPECT_FALSE(ok);
    ZOKMemFile sink(64);
    EXPECT_FALSE(Save_TGA_RLE(sink, sixteen));

    // A stream that fills up makes both writers fail.
    ZOKImage big(64, 64, 24);
    memset(big.pixels, 0x55, big.pitch * big.height);
    for (int format : {IMG_TGA, IMG_TGA_RLE}) {
        ZOKMemFile small(100, ZOKResFile::READ | ZOKResFile::WRITE);
        EXPECT_FALSE(big.Save(small, format));
    }
    ZOKImage empty;
    ZOKMemFile mem(100);
    EXPECT_FALSE(Save_TGA(mem, empty));
}
