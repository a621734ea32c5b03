// PNG codec: every colour type, depth and interlacing made by ImageMagick, optipng and pngcrush, compared with
// ImageMagick's and stb_image's decoding; files written here read back by ImageMagick; streams with data around the
// file; truncated files and headers that lie; format detection.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ZOKArchPAK.h"
#include "ZOKCodecs.h"
#include "ZOKFile.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKPackFile.h"
#include "ZOKPal.h"
#include "ZOKResFinder.h"
#include "ZOKResMgr.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "imagetest.h"

namespace {

using imagetest::Bytes;
using imagetest::Cat;
using imagetest::Stb;
using zoktest::CaptureLog;

uint32_t Crc(const unsigned char* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

uint32_t BE32(const unsigned char* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void PutBE32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)(v >> 24), p[1] = (unsigned char)(v >> 16), p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

// Offset of the first chunk of the type (its length field), or 0.
size_t FindChunk(const Bytes& png, const char* type) {
    for (size_t at = 8; at + 12 <= png.size(); at += 12 + BE32(&png[at]))
        if (memcmp(&png[at + 4], type, 4) == 0) return at;
    return 0;
}

// Recomputes the CRC of the chunk at at, after its data was changed.
void FixCrc(Bytes& png, size_t at) {
    const uint32_t len = BE32(&png[at]);
    PutBE32(&png[at + 8 + len], Crc(&png[at + 4], 4 + len));
}

bool LoadBytes(ZOKImage& img, const Bytes& file, int format = IMG_PNG) {
    return imagetest::LoadImage(img, file, format);
}

// ImageMagick's 16-bit decoding, each sample rounded to the nearest 8-bit value (its own 8-bit output cuts them).
Bytes Magick16(const zoktest::TempDir& dir, const std::string& file, unsigned channels) {
    const std::string raw = dir / "magick16.raw";
    EXPECT_TRUE(zoktest::Run("convert '" + file + "' -depth 16 -endian MSB " + (channels == 4 ? "rgba" : "rgb") + ":'" +
                             raw + "'"));
    const Bytes wide = zoktest::ReadAll(raw);
    Bytes out(wide.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (unsigned char)(((unsigned)wide[2 * i] << 8 | wide[2 * i + 1]) * 255.0 / 65535.0 + 0.5);
    return out;
}

// ImageMagick's colour map of a palette file, in its order, as r, g, b bytes.
Bytes MagickColormap(const zoktest::TempDir& dir, const std::string& file) {
    const std::string text = dir / "identify.txt";
    EXPECT_TRUE(zoktest::Run("identify -verbose '" + file + "' > '" + text + "'"));
    const Bytes all = zoktest::ReadAll(text);
    const std::string info(all.begin(), all.end());
    Bytes out;
    size_t at = info.find("  Colormap:\n");
    if (at == std::string::npos) return out;
    at = info.find('\n', at) + 1;
    // Entries read "    i: (r,g,b) ..." up to the next field.
    for (;;) {
        const size_t end = info.find('\n', at);
        if (end == std::string::npos) break;
        unsigned i, r, g, b;
        if (sscanf(info.c_str() + at, " %u: (%u,%u,%u)", &i, &r, &g, &b) != 4 || i != out.size() / 3) break;
        out.insert(out.end(), {(unsigned char)r, (unsigned char)g, (unsigned char)b});
        at = end + 1;
    }
    return out;
}

std::string Size(unsigned w, unsigned h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

}  // namespace

TEST(PNG, ReadsEveryKindOfFile) {
    struct Case {
        const char* name;
        const char* options;  // ImageMagick, from a 16-bit plasma picture
        unsigned depth, type;
        bool trns;
        unsigned bpp;
        const char* crush = "";  // pngcrush options applied afterwards, for the tRNS chunks ImageMagick will not write
    };
    const Case cases[] = {
        {"grey 1", "-colorspace Gray -threshold 50% -define png:bit-depth=1 -define png:color-type=0", 1, 0, 0, 8},
        {"grey 2", "-colorspace Gray -depth 2 -define png:bit-depth=2 -define png:color-type=0", 2, 0, 0, 8},
        {"grey 4", "-colorspace Gray -depth 4 -define png:bit-depth=4 -define png:color-type=0", 4, 0, 0, 8},
        {"grey 8", "-colorspace Gray -depth 8 -define png:color-type=0", 8, 0, 0, 8},
        {"grey 16", "-colorspace Gray -depth 16 -define png:color-type=0", 16, 0, 0, 8},
        {"grey 8 tRNS", "-colorspace Gray -depth 8 -transparent 'gray(162)' -fuzz 3% -define png:color-type=0", 8, 0, 1,
         32},
        {"grey 2 tRNS", "-colorspace Gray -depth 2 -define png:bit-depth=2 -define png:color-type=0", 2, 0, 1, 32,
         "-trns 0 0 0 0 2"},
        // Sixteen grey levels stored in 16 bits, so that the transparent one (0x7777) is met.
        {"grey 16 tRNS", "-colorspace Gray -depth 4 -depth 16 -define png:color-type=0 -define png:bit-depth=16", 16, 0,
         1, 32, "-trns 0 0 0 0 30583"},
        {"palette 2 short tRNS", "-depth 8 -colors 4 -define png:bit-depth=2 PNG8", 2, 3, 1, 32, "-trns 1 0 0 0 0"},
        {"palette 1", "-depth 8 -colors 2 -define png:bit-depth=1 PNG8", 1, 3, 0, 8},
        {"palette 2", "-depth 8 -colors 4 -define png:bit-depth=2 PNG8", 2, 3, 0, 8},
        {"palette 4", "-depth 8 -colors 16 -define png:bit-depth=4 PNG8", 4, 3, 0, 8},
        {"palette 8", "-depth 8 -colors 200 PNG8", 8, 3, 0, 8},
        {"palette tRNS", "-depth 8 -colors 16 -alpha set -channel A -fx 'i<5?0:(i<9?0.5:1)' +channel PNG8", 8, 3, 1,
         32},
        {"rgb 8", "-depth 8 -define png:color-type=2", 8, 2, 0, 24},
        {"rgb 16", "-depth 16 -define png:color-type=2", 16, 2, 0, 24},
        {"rgb 8 tRNS", "-depth 8 -colors 16 -fill red -draw 'point 3,3' -transparent red -define png:color-type=2", 8,
         2, 1, 32},
        {"rgb 16 tRNS",
         "-colors 16 -depth 16 -fill red -draw 'point 3,3' -transparent red -define png:color-type=2 "
         "-define png:bit-depth=16",
         16, 2, 1, 32},
        {"grey alpha 8", "-colorspace Gray -alpha set -channel A -fx 'j/h' +channel -depth 8 -define png:color-type=4",
         8, 4, 0, 32},
        {"grey alpha 16",
         "-colorspace Gray -alpha set -channel A -fx 'j/h' +channel -depth 16 -define png:color-type=4", 16, 4, 0, 32},
        {"rgba 8", "-alpha set -channel A -fx 'i/w' +channel -depth 8 -define png:color-type=6", 8, 6, 0, 32},
        {"rgba 16", "-alpha set -channel A -fx 'i/w' +channel -depth 16 -define png:color-type=6", 16, 6, 0, 32},
    };
    // Each file as ImageMagick wrote it, Adam7-interlaced by optipng and recompressed by pngcrush (other filters).
    const char* variants[] = {"", "optipng -quiet -nx -i1 -out '%o' '%i'", "pngcrush -q -noreduce -m 7 '%i' '%o'"};
    zoktest::TempDir dir;
    const unsigned w = 37, h = 23;  // odd: packed rows end inside a byte, every Adam7 pass has pixels
    const std::string source = dir / "plasma.ppm";
    ASSERT_TRUE(zoktest::Run("convert -size " + Size(w, h) + " -seed 3 plasma:fractal -depth 16 '" + source + "'"));
    for (const Case& c : cases) {
        const std::string made = dir / "made.png";
        std::string opts = c.options;
        std::string prefix;
        if (opts.size() > 4 && opts.compare(opts.size() - 4, 4, "PNG8") == 0)
            prefix = "PNG8:", opts.resize(opts.size() - 4);
        ASSERT_TRUE(zoktest::Run("convert '" + source + "' " + opts + " " + prefix + "'" + made + "' 2>/dev/null"))
            << c.name;
        if (*c.crush) {
            const std::string plain = dir / "plain.png";
            ASSERT_EQ(rename(made.c_str(), plain.c_str()), 0);
            ASSERT_TRUE(zoktest::Run(std::string("pngcrush -q -noreduce ") + c.crush + " '" + plain + "' '" + made +
                                     "' >/dev/null 2>&1"));
        }
        for (unsigned v = 0; v < 3; v++) {
            SCOPED_TRACE(std::string(c.name) + " variant " + std::to_string(v));
            std::string file = made;
            if (v) {
                file = dir / "variant.png";
                std::string cmd = variants[v];
                cmd.replace(cmd.find("%i"), 2, made);
                cmd.replace(cmd.find("%o"), 2, file);
                remove(file.c_str());
                ASSERT_TRUE(zoktest::Run(cmd + " >/dev/null 2>&1"));
            }
            const Bytes png = zoktest::ReadAll(file);
            // The tools made what the case is about.
            ASSERT_GT(png.size(), 33u);
            ASSERT_EQ(png[24], c.depth);
            ASSERT_EQ(png[25], c.type);
            ASSERT_EQ(png[28], v == 1 ? 1 : 0);
            ASSERT_EQ(FindChunk(png, "tRNS") != 0, c.trns);

            const unsigned ch = c.bpp == 32 ? 4 : 3;
            const Bytes magick =
                c.depth == 16 ? Magick16(dir, file, ch) : imagetest::Magick(dir, file, ch == 4 ? "rgba" : "rgb");
            const Bytes stb = Stb(png, ch);
            ASSERT_EQ(magick.size(), (size_t)w * h * ch);
            ASSERT_EQ(stb.size(), magick.size());
            if (c.trns) {
                // The transparent colour is met.
                bool clear = false;
                for (size_t i = 3; i < magick.size(); i += 4)
                    clear = clear || magick[i] == 0;
                ASSERT_TRUE(clear);
            }
            // stb_image cuts 16-bit samples to their high byte.
            for (size_t i = 0; i < magick.size(); i++)
                ASSERT_LE(std::abs(magick[i] - stb[i]), c.depth == 16 ? 1 : 0) << i;

            ZOKImage img;
            ASSERT_TRUE(LoadBytes(img, png, IMG_AUTO));
            EXPECT_EQ(img.width, w);
            EXPECT_EQ(img.height, h);
            ASSERT_EQ(img.bpp, c.bpp);
            EXPECT_EQ(img.pitch, w * c.bpp / 8);
            if (c.bpp == 8) {
                ASSERT_NE(img.palette, nullptr);
                const size_t plte = FindChunk(png, "PLTE");
                const unsigned entries = c.type == 3 ? BE32(&png[plte]) / 3 : c.depth >= 8 ? 256 : 1u << c.depth;
                EXPECT_EQ(img.palette->count, entries);
            }
            EXPECT_TRUE(imagetest::Pixels(img, ch) == magick);
        }
    }
}

TEST(PNG, WrittenFilesReadByImageMagick) {
    zoktest::TempDir dir;
    const unsigned w = 29, h = 11;
    const std::string path = dir / "out.png";
    struct Case {
        unsigned bpp;
        unsigned entries;        // of the image's palette; 0 for none
        unsigned type, written;  // PNG colour type, and palette entries in the file
    };
    const Case cases[] = {{8, 256, 3, 256}, {8, 0, 3, 256}, {8, 16, 3, 16},
                          {8, 300, 3, 256}, {24, 0, 2, 0},  {32, 0, 6, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + " bits, palette " + std::to_string(c.entries));
        const unsigned bytes = c.bpp / 8;
        ZOKImage img(w, h, c.bpp);
        Bytes pict = imagetest::Picture(w, h, bytes, c.bpp == 8 ? 0 : 50, 1, false, false, 11);
        if (c.entries && c.entries < 256)
            for (unsigned char& p : pict)
                p = (unsigned char)(p % c.entries);
        memcpy(img.pixels, pict.data(), pict.size());
        if (c.entries) {
            ZOKPal pal(c.entries);
            for (unsigned i = 0; i < c.entries; i++)
                pal.colours[i] =
                    ZOKRGBA((unsigned char)(i * 7), (unsigned char)(255 - i), (unsigned char)(i ^ 0x5A), 0);
            img.SetPalette(&pal, 0, c.entries);
        }
        {
            ZOKFile f(path.c_str(), ZOKResFile::WRITE);
            ASSERT_TRUE(img.Save(f, IMG_PNG));
        }
        const Bytes png = zoktest::ReadAll(path);
        EXPECT_EQ(png[24], 8);
        EXPECT_EQ(png[25], c.type);
        const unsigned ch = c.bpp == 32 ? 4 : 3;
        EXPECT_TRUE(imagetest::Magick(dir, path, ch == 4 ? "rgba" : "rgb") == imagetest::Pixels(img, ch));
        // The palette written: the image's (at most 256 entries), or a grey ramp.
        Bytes want;
        for (unsigned i = 0; i < c.written; i++) {
            const ZOKRGBA e =
                c.entries ? img.palette->colours[i] : ZOKRGBA((unsigned char)i, (unsigned char)i, (unsigned char)i, 0);
            want.insert(want.end(), {e.r, e.g, e.b});
        }
        if (c.bpp == 8) {
            // ImageMagick sees it entry by entry.
            EXPECT_TRUE(MagickColormap(dir, path) == want);
        }

        ZOKImage back;
        ASSERT_TRUE(LoadBytes(back, png));
        ASSERT_EQ(back.bpp, c.bpp);
        EXPECT_EQ(memcmp(back.pixels, img.pixels, pict.size()), 0);
        if (c.bpp == 8) {
            ASSERT_NE(back.palette, nullptr);
            ASSERT_EQ(back.palette->count, c.written);
            for (unsigned i = 0; i < c.written; i++) {
                const ZOKRGBA& e = back.palette->colours[i];
                ASSERT_TRUE(e.r == want[3 * i] && e.g == want[3 * i + 1] && e.b == want[3 * i + 2]) << i;
            }
        }
    }
}

TEST(PNG, WritesHighColourAsRGB) {
    // 15 bits are 5-5-5, 16 bits 5-6-5; channels widened by repeating their top bits.
    struct Case {
        unsigned bpp;
        uint16_t word;
        unsigned char r, g, b;
    };
    const Case cases[] = {
        {15, 0x7FFF, 255, 255, 255}, {15, 0x7C00, 255, 0, 0}, {15, 0x0010, 0, 0, 132}, {15, 0x0200, 0, 132, 0},
        {16, 0xFFFF, 255, 255, 255}, {16, 0xF800, 255, 0, 0}, {16, 0x0400, 0, 130, 0}, {16, 0x001F, 0, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + " " + std::to_string(c.word));
        ZOKImage img(3, 1, c.bpp);
        for (unsigned x = 0; x < 3; x++)
            img.pixels[2 * x] = (unsigned char)c.word, img.pixels[2 * x + 1] = (unsigned char)(c.word >> 8);
        bool ok = false;
        const Bytes png = imagetest::SaveImage(img, IMG_PNG, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(png[25], 2);
        EXPECT_EQ(Stb(png, 3), Bytes({c.r, c.g, c.b, c.r, c.g, c.b, c.r, c.g, c.b}));
    }
}

TEST(PNG, WriterRefusals) {
    ZOKImage empty;
    bool ok = true;
    std::string log = CaptureLog([&] { imagetest::SaveImage(empty, IMG_PNG, &ok); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log, "PNG: empty image\n");
    // A stream too small for the file: the failed write is the result.
    ZOKImage img(64, 64, 24);
    for (size_t i = 0; i < (size_t)img.pitch * img.height; i++)
        img.pixels[i] = (unsigned char)(i * 2654435761u >> 13);
    unsigned char small[100];
    ZOKMemFile mem(sizeof(small), ZOKResFile::WRITE, small, false);
    log = CaptureLog([&] { ok = img.Save(mem, IMG_PNG); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.rfind("PNG: ", 0), 0u) << log;
}

TEST(PNG, PalettesFromTheFile) {
    // Indices beyond a short palette get black entries rather than pointing outside it.
    zoktest::TempDir dir;
    const std::string path = dir / "p.png";
    ASSERT_TRUE(
        zoktest::Run("convert -size 8x2 xc:red -fill blue -draw 'point 1,0' -fill lime -draw 'point 2,0' "
                     "PNG8:'" +
                     path + "'"));
    Bytes png = zoktest::ReadAll(path);
    const size_t plte = FindChunk(png, "PLTE");
    ASSERT_NE(plte, 0u);
    ASSERT_EQ(BE32(&png[plte]), 9u);
    // Loaded over an image whose palette is larger: the file's palette replaces it.
    ZOKImage img(4, 4, 8);
    ZOKPal big(300);
    img.SetPalette(&big, 0, 300);
    ASSERT_TRUE(LoadBytes(img, png));
    ASSERT_EQ(img.bpp, 8);
    EXPECT_EQ(img.palette->count, 3u);
    // Shorten the palette to one entry: indices 1 and 2 now lie beyond it.
    PutBE32(&png[plte], 3);
    png.erase(png.begin() + (long)plte + 11, png.begin() + (long)plte + 17);
    FixCrc(png, plte);
    ZOKImage cut;
    ASSERT_TRUE(LoadBytes(cut, png));
    ASSERT_EQ(cut.palette->count, 3u);
    for (unsigned i = 0; i < 16; i++)
        ASSERT_LT(cut.pixels[i], 3);
    const ZOKRGBA& e = cut.palette->colours[2];
    EXPECT_TRUE(e.r == 0 && e.g == 0 && e.b == 0);
    // No palette at all for a palette image.
    Bytes none = zoktest::ReadAll(path);
    none.erase(none.begin() + (long)plte, none.begin() + (long)plte + 21);
    std::string log = CaptureLog([&] { EXPECT_FALSE(LoadBytes(img, none)); });
    EXPECT_EQ(log.rfind("PNG: ", 0), 0u);
    EXPECT_EQ(log.find('\n'), log.size() - 1) << log;

    // Palette chunks that lie: refused with one line each.
    const Bytes file = zoktest::ReadAll(path);
    auto withChunk = [&](const char* type, const Bytes& data, size_t at) {
        Bytes chunk(8 + data.size() + 4);
        PutBE32(&chunk[0], (uint32_t)data.size());
        memcpy(&chunk[4], type, 4);
        if (!data.empty()) memcpy(&chunk[8], data.data(), data.size());
        PutBE32(&chunk[8 + data.size()], Crc(&chunk[4], 4 + data.size()));
        Bytes out = file;
        out.insert(out.begin() + (long)at, chunk.begin(), chunk.end());
        return out;
    };
    const size_t afterPlte = plte + 12 + 9;
    Bytes longPlte = file;
    PutBE32(&longPlte[plte], 10);
    longPlte.insert(longPlte.begin() + (long)plte + 17, 1, 0);
    FixCrc(longPlte, plte);
    Bytes oneBit = file;
    oneBit[24] = 1;  // two entries at most, against the file's three
    FixCrc(oneBit, 8);
    struct Lie {
        const char* name;
        Bytes png;
    };
    const Lie lies[] = {
        {"PLTE of 10 bytes", longPlte},
        {"more entries than the depth allows", oneBit},
        {"257 entries", withChunk("PLTE", Bytes(3 * 257, 7), plte)},
    };
    for (const Lie& l : lies) {
        SCOPED_TRACE(l.name);
        log = CaptureLog([&] { EXPECT_FALSE(LoadBytes(img, l.png)); });
        EXPECT_EQ(log.rfind("PNG: ", 0), 0u) << log;
        EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    }
    // A tRNS chunk longer than the palette is dropped, as an ancillary chunk in error: the image stays 8-bit.
    ZOKImage plain, dropped;
    ASSERT_TRUE(LoadBytes(plain, file));
    ASSERT_TRUE(LoadBytes(dropped, withChunk("tRNS", Bytes(4, 0), afterPlte)));
    ASSERT_EQ(dropped.bpp, 8);
    EXPECT_TRUE(imagetest::Pixels(dropped, 3) == imagetest::Pixels(plain, 3));
}

TEST(PNG, StreamsAroundTheFile) {
    zoktest::TempDir dir;
    const std::string a = dir / "a.png", b = dir / "b.png";
    ASSERT_TRUE(zoktest::Run("convert -size 300x200 -seed 1 plasma:fractal -depth 8 '" + a + "'"));
    ASSERT_TRUE(zoktest::Run("convert -size 5x3 xc:navy -depth 8 PNG8:'" + b + "'"));
    const Bytes pa = zoktest::ReadAll(a), pb = zoktest::ReadAll(b);
    ZOKImage ra, rb;
    ASSERT_TRUE(LoadBytes(ra, pa));
    ASSERT_TRUE(LoadBytes(rb, pb));

    // Two files back to back with data before and after, in a memory file and in a window of a disk file: each
    // load ends where its file does.
    const Bytes all = Cat(Cat(Cat(Bytes(5, 'x'), pa), pb), {'E', 'N', 'D'});
    const std::string path = dir / "all.bin";
    ASSERT_TRUE(zoktest::WriteAll(path, all));
    ZOKMemFile mem((unsigned)all.size(), ZOKResFile::READ, const_cast<unsigned char*>(all.data()), false);
    ZOKPackFile pack(path.c_str(), 5, (unsigned)all.size(), ZOKResFile::READ);
    ZOKResFile* streams[] = {&mem, &pack};
    for (ZOKResFile* s : streams) {
        if (s == &mem) {
            ASSERT_TRUE(mem.Seek(5, 0));
        }
        ZOKImage x, y;
        ASSERT_TRUE(x.Load(*s, IMG_AUTO));
        EXPECT_EQ(s->GetPos(), (s == &mem ? 5 : 0) + pa.size());
        ASSERT_TRUE(y.Load(*s, IMG_AUTO));
        char tail[3];
        ASSERT_EQ(s->Read(tail, 3), 3u);
        EXPECT_EQ(std::string(tail, 3), "END");
        EXPECT_EQ(memcmp(x.pixels, ra.pixels, (size_t)ra.pitch * ra.height), 0);
        EXPECT_EQ(y.width, 5u);
        EXPECT_EQ(memcmp(y.pixels, rb.pixels, (size_t)rb.pitch * rb.height), 0);
    }
}

TEST(PNG, FoundInArchives) {
    // A game's sprite and background as PAK members, found by name and detected from their bytes.
    zoktest::TempDir dir;
    const std::string png = dir / "sprite.png", jpg = dir / "back.jpg", pak = dir / "data.pak";
    ASSERT_TRUE(
        zoktest::Run("convert -size 31x17 -seed 9 plasma:fractal -depth 8 -alpha set -channel A -fx 'i/w' "
                     "+channel '" +
                     png + "'"));
    ASSERT_TRUE(zoktest::Run("convert -size 40x30 -seed 9 plasma:fractal '" + jpg + "'"));
    {
        ZOKArchPAK arch;
        ASSERT_TRUE(arch.Create(pak.c_str()));
        ASSERT_GE(arch.AddFile(png.c_str(), "sprite.png"), 0);
        ASSERT_GE(arch.AddFile(jpg.c_str(), "back.jpg"), 0);
    }
    ZOKResFinder finder;
    ASSERT_TRUE(finder.AddSource(pak.c_str(), false));
    struct Case {
        const char* name;
        std::string path;
        unsigned bpp;
    };
    for (const Case& c : {Case{"sprite.png", png, 32}, Case{"back.jpg", jpg, 24}}) {
        SCOPED_TRACE(c.name);
        ZOKResFile* f = finder.FindRes(c.name);
        ASSERT_NE(f, nullptr);
        ZOKImage img, ref;
        EXPECT_TRUE(img.Load(*f, IMG_AUTO));
        delete f;
        ASSERT_TRUE(LoadBytes(ref, zoktest::ReadAll(c.path), IMG_AUTO));
        ASSERT_EQ(img.bpp, c.bpp);
        ASSERT_EQ(img.pitch * img.height, ref.pitch * ref.height);
        EXPECT_EQ(memcmp(img.pixels, ref.pixels, (size_t)ref.pitch * ref.height), 0);
        // The resource manager's image loader, as a game asks for it.
        ZOKResMgr mgr(finder);
        ZOKImage* held = dynamic_cast<ZOKImage*>(mgr.Load(ZOKResMgr::RES_IMAGE, c.name));
        ASSERT_NE(held, nullptr);
        ASSERT_EQ(held->bpp, c.bpp);
        EXPECT_EQ(memcmp(held->pixels, ref.pixels, (size_t)ref.pitch * ref.height), 0);
        EXPECT_TRUE(mgr.Release(held));
    }
}

TEST(PNG, RejectsFilesThatLie) {
    zoktest::TempDir dir;
    const std::string path = dir / "t.png";
    ASSERT_TRUE(
        zoktest::Run("convert -size 13x9 -seed 2 plasma:fractal -depth 8 -interlace PNG "
                     "-alpha set -channel A -fx 'i/w' +channel '" +
                     path + "'"));
    const Bytes full = zoktest::ReadAll(path);
    ZOKImage img;
    ASSERT_TRUE(LoadBytes(img, full));

    struct Case {
        uint32_t width, height;
        const char* log;  // null: any one "PNG: " line
    };
    // Sizes that need more pixels than the cap (refused before anything is allocated), and a size the data cannot
    // fill.
    const Case cases[] = {
        {100000, 100000, "PNG: image too large (100000 x 100000)\n"},
        {8193, 8192, "PNG: image too large (8193 x 8192)\n"},
        {0x7FFFFFFF, 2, nullptr},
        {13, 900, nullptr},
        {8192, 8192, "PNG: file too short for 8192 x 8192 pixels\n"},
        {60000, 20, "PNG: file too short for 60000 x 20 pixels\n"},
        {0, 9, nullptr},
        {13, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Bytes png = full;
        PutBE32(&png[16], c.width);
        PutBE32(&png[20], c.height);
        FixCrc(png, 8);
        std::string log = CaptureLog([&] { EXPECT_FALSE(LoadBytes(img, png)); });
        if (c.log) {
            EXPECT_EQ(log, c.log);
        }
        EXPECT_EQ(log.rfind("PNG: ", 0), 0u) << log;
        EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    }
    // Header fields and chunks that lie; each refusal is one "PNG: " line.
    struct Field {
        const char* name;
        size_t at;  // offset into the file; IHDR's data starts at 16
        unsigned char value;
    };
    const size_t idat = FindChunk(full, "IDAT");
    ASSERT_NE(idat, 0u);
    // One IDAT chunk: it ends with the Adler-32.
    ASSERT_NE(memcmp(&full[idat + 12 + BE32(&full[idat]) + 4], "IDAT", 4), 0);
    const size_t adler = idat + 8 + BE32(&full[idat]) - 1;
    const Field fields[] = {
        {"bit depth 3", 24, 3},
        {"bit depth 16 palette", 24, 16},
        {"colour type 5", 25, 5},
        {"colour type 7", 25, 7},
        {"compression 1", 26, 1},
        {"filter 1", 27, 1},
        {"interlace 2", 28, 2},
        {"IHDR length", 11, 14},
        {"IDAT length", idat, 0x7F},
        {"IDAT type", idat + 4, 'i'},
        {"zlib method", idat + 8, 0x79},
        {"zlib check", idat + 9, 0x00},
        {"deflate block type 3", idat + 10, 0x07},
        {"Adler-32 of the inflated rows", adler, (unsigned char)(full[adler] ^ 1)},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        Bytes png = full;
        png[f.at] = f.value;
        if (f.at == 24 && f.value == 16) png[25] = 3;
        // The CRCs are made right, so that the decoder meets the lie itself.
        FixCrc(png, 8);
        if (f.at > 8 + 12 + 13 && f.at != idat && f.at != idat + 4) FixCrc(png, idat);
        std::string log = CaptureLog([&] { EXPECT_FALSE(LoadBytes(img, png)); });
        EXPECT_EQ(log.rfind("PNG: ", 0), 0u) << log;
        EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    }
    // A damaged CRC.
    Bytes bad = full;
    bad[29] ^= 1;
    const std::string crc = CaptureLog([&] { EXPECT_FALSE(LoadBytes(img, bad)); });
    EXPECT_EQ(crc.rfind("PNG: ", 0), 0u) << crc;

    // Cut at every byte: refused, and never a read outside the data.
    // What follows the image data (its last CRC, text chunks, IEND) may be missing: the image is whole without it.
    size_t end = 0;
    for (size_t at = 8; at + 12 <= full.size(); at += 12 + BE32(&full[at]))
        if (memcmp(&full[at + 4], "IDAT", 4) == 0) end = at + 8 + BE32(&full[at]);
    ASSERT_NE(end, 0u);
    for (size_t n = 1; n < full.size(); n++) {
        ZOKImage cut;
        bool ok = false;
        const std::string log =
            CaptureLog([&] { ok = LoadBytes(cut, Bytes(full.begin(), full.begin() + (long)n), IMG_AUTO); });
        if (n < end) {
            EXPECT_FALSE(ok) << n;
        }
        // Too short for a signature the detection does not take it for a PNG.
        if (!ok && n >= 4) {
            EXPECT_EQ(log.rfind("PNG: ", 0), 0u) << n << ": " << log;
            EXPECT_EQ(log.find('\n'), log.size() - 1) << n << ": " << log;
        }
    }
}

TEST(ImageFormat, DetectsPNGAndJPEG) {
    struct Case {
        Bytes head;
        int format;
    };
    const Case cases[] = {
        {{0x89, 'P', 'N', 'G', 13, 10}, IMG_PNG}, {{0xFF, 0xD8, 0xFF, 0xE0}, IMG_JPEG},
        {{0xFF, 0xD8, 0xFF, 0xDB}, IMG_JPEG},     {{0x89, 'P', 'N', 'X'}, IMG_TGA},
        {{0xFF, 0xD8, 0x00, 0x00}, IMG_TGA},      {{'B', 'M', 0xFF, 0xD8}, IMG_BMP},
        {{'G', 'I', 'F', '8'}, IMG_GIF},          {{10, 5, 1, 8}, IMG_PCX},
    };
    for (const Case& c : cases) {
        ZOKMemFile mem((unsigned)c.head.size(), ZOKResFile::READ, const_cast<unsigned char*>(c.head.data()), false);
        EXPECT_EQ(ZOKImage::FindFormat(mem), c.format);
        EXPECT_EQ(mem.GetPos(), 0u);
    }
    // Codes past the last format fail both ways.
    ZOKImage img(2, 2, 24);
    const Bytes any = {0x89, 'P', 'N', 'G'};
    for (int code : {9, 10, 1000}) {
        EXPECT_FALSE(LoadBytes(img, any, code));
        bool ok = true;
        imagetest::SaveImage(img, code, &ok);
        EXPECT_FALSE(ok);
    }
    bool ok = true;
    imagetest::SaveImage(img, IMG_JPEG, &ok);
    EXPECT_FALSE(ok);
}
