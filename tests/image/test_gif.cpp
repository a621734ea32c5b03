// GIF decoder: files made by ImageMagick compared with the picture they were made from and with ImageMagick's and
// stb_image's decoding, variants of them edited by hand (local tables, no table, extensions), and code streams
// built here that break the LZW rules.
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
#define STBI_ONLY_GIF
#include <stb/stb_image.h>

#include "imagetest.h"

namespace {

using imagetest::Bytes;
using zoktest::CaptureLog;

// Runs of 1 to 40 pixels (single pixels when runs is false) in at most colours colours, as RGB.
Bytes Picture(unsigned w, unsigned h, unsigned colours, bool runs, uint32_t seed) {
    return imagetest::Picture(w, h, 3, colours, runs ? 40 : 1, false, false, seed);
}

Bytes ZokRGB(const ZOKImage& img) {
    return imagetest::Pixels(img, 3);
}

// The first image only.
Bytes Magick(const zoktest::TempDir& dir, const std::string& file) {
    return imagetest::Magick(dir, file + "[0]");
}

bool LoadBytes(ZOKImage& img, const Bytes& file, int format = IMG_GIF) {
    return imagetest::LoadImage(img, file, format);
}

// Makes an ImageMagick GIF of the picture.
Bytes MakeGIF(const zoktest::TempDir& dir, const Bytes& rgb, unsigned w, unsigned h, const std::string& options,
              const std::string& prefix = "") {
    const std::string in = dir / "in.rgb", out = dir / "out.gif";
    EXPECT_TRUE(zoktest::WriteAll(in, rgb));
    EXPECT_TRUE(zoktest::Run("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgb:'" + in +
                             "' " + options + " " + prefix + "'" + out + "'"));
    return zoktest::ReadAll(out);
}

// Offsets in a GIF: the global table and the first image descriptor (its ',').
struct Layout {
    size_t tableLength = 0;
    size_t descriptor = 0;
};

Layout Parse(const Bytes& g) {
    Layout l;
    if (g[10] & 0x80) l.tableLength = 3u << ((g[10] & 7) + 1);
    size_t p = 13 + l.tableLength;
    while (g[p] == '!') {
        p += 2;
        while (g[p])
            p += g[p] + 1u;
        p++;
    }
    l.descriptor = p;
    return l;
}

// LZW code writer, least significant bit first.
struct Codes {
    Bytes bytes;
    uint32_t acc = 0;
    unsigned bits = 0;
    void Put(unsigned code, unsigned size) {
        acc |= code << bits;
        bits += size;
        while (bits >= 8) {
            bytes.push_back((unsigned char)acc);
            acc >>= 8;
            bits -= 8;
        }
    }
    Bytes Done() {
        if (bits) bytes.push_back((unsigned char)acc);
        bits = 0;
        return bytes;
    }
};

// A stream of root codes only, sized the way a decoder sizes them, with a clear code before the table fills.
Bytes RootStream(const Bytes& indices, unsigned m) {
    Codes c;
    const unsigned clear = 1u << m;
    unsigned size = m + 1, next = clear + 2;
    bool fresh = true;
    c.Put(clear, size);
    for (unsigned char v : indices) {
        c.Put(v, size);
        if (!fresh && ++next >= (1u << size) && size < 12) size++;
        fresh = false;
        if (next >= 4000) {
            c.Put(clear, size);
            size = m + 1, next = clear + 2, fresh = true;
        }
    }
    c.Put(clear + 1, size);
    return c.Done();
}

// A GIF89a file around LZW data: screen of w x h, a global table of colours grey entries (none for 0).
Bytes Build(unsigned w, unsigned h, unsigned colours, unsigned m, const Bytes& lzw, unsigned char flags = 0) {
    Bytes g = {'G',
               'I',
               'F',
               '8',
               '9',
               'a',
               (unsigned char)w,
               (unsigned char)(w >> 8),
               (unsigned char)h,
               (unsigned char)(h >> 8),
               0,
               0,
               0};
    if (colours) {
        unsigned code = 0;
        while ((2u << code) < colours)
            code++;
        g[10] = (unsigned char)(0x80 | code);
        for (unsigned i = 0; i < (2u << code); i++)
            g.insert(g.end(), {(unsigned char)(i * 10), (unsigned char)(i * 20), (unsigned char)(i * 30)});
    }
    g.insert(g.end(), {',', 9, 0, 7, 0, (unsigned char)w, (unsigned char)(w >> 8), (unsigned char)h,
                       (unsigned char)(h >> 8), flags, (unsigned char)m});
    for (size_t i = 0; i < lzw.size(); i += 255) {
        const size_t k = std::min<size_t>(255, lzw.size() - i);
        g.push_back((unsigned char)k);
        g.insert(g.end(), lzw.begin() + (long)i, lzw.begin() + (long)(i + k));
    }
    g.insert(g.end(), {0, ';'});
    return g;
}

}  // namespace

TEST(GIF, ReadsImageMagickFiles) {
    struct Case {
        const char* name;
        unsigned w, h, colours;
        bool runs;
        const char* options;
        const char* prefix;
    };
    const Case cases[] = {
        {"2 colours", 33, 17, 2, true, "", ""},
        {"4 colours GIF87a", 40, 9, 4, true, "", "GIF87:"},
        {"16 colours", 64, 64, 16, false, "", ""},
        {"256 colours", 101, 77, 256, true, "", ""},
        {"interlaced, 10 rows", 19, 10, 16, true, "-interlace GIF", ""},
        {"interlaced", 120, 97, 256, true, "-interlace GIF", ""},
        // Noise: the table fills again and again, 12-bit codes and clear codes.
        {"noise", 512, 400, 256, false, "", ""},
        {"one pixel", 1, 1, 2, false, "", ""},
    };
    zoktest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes source = Picture(c.w, c.h, c.colours, c.runs, c.w * c.h);
        const Bytes file = MakeGIF(dir, source, c.w, c.h, c.options, c.prefix);
        ASSERT_GT(file.size(), 13u);
        EXPECT_EQ(file[4], *c.prefix ? '7' : '9');
        ASSERT_EQ(Magick(dir, dir / "out.gif"), source);
        ASSERT_EQ(imagetest::Stb(file, 3), source);
        ZOKImage img;
        ASSERT_TRUE(LoadBytes(img, file, IMG_AUTO));
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
        EXPECT_EQ(img.bpp, 8);
        ASSERT_NE(img.palette, nullptr);
        EXPECT_EQ(img.palette->count, 2u << (file[10] & 7));
        EXPECT_EQ(img.palette->colours[0].a, 0);
        EXPECT_TRUE(ZokRGB(img) == source);
    }
}

TEST(GIF, TablesAndExtensions) {
    zoktest::TempDir dir;
    const unsigned w = 50, h = 20;
    const Bytes source = Picture(w, h, 16, true, 3);
    const Bytes file = MakeGIF(dir, source, w, h, "");
    const Layout l = Parse(file);
    ASSERT_EQ(l.tableLength, 16u * 3);
    ZOKImage ref;
    ASSERT_TRUE(LoadBytes(ref, file));
    const Bytes indices(ref.pixels, ref.pixels + w * h);

    // The 16-entry table moved into the image as a local table, beside a 256-entry global one: 16 entries.
    Bytes local(file.begin(), file.begin() + 13);
    local[10] = 0x87;
    for (unsigned i = 0; i < 768; i++)
        local.push_back((unsigned char)(255 - i % 256));
    // Extensions before the image: comment, application, graphic control.
    const Bytes ext = {'!', 0xFE, 5,   'h', 'e', 'l', 'l', 'o', 0, '!', 0xFF, 11,   'N', 'E', 'T', 'S', 'C', 'A',
                       'P', 'E',  '2', '.', '0', 3,   1,   0,   0, 0,   '!',  0xF9, 4,   1,   0,   0,   3,   0};
    local.insert(local.end(), ext.begin(), ext.end());
    Bytes desc(file.begin() + (long)l.descriptor, file.begin() + (long)l.descriptor + 10);
    desc[9] = (unsigned char)(0x80 | (file[10] & 7));
    local.insert(local.end(), desc.begin(), desc.end());
    local.insert(local.end(), file.begin() + 13, file.begin() + 13 + 48);
    local.insert(local.end(), file.begin() + (long)l.descriptor + 10, file.end());
    ZOKImage img;
    ASSERT_TRUE(LoadBytes(img, local));
    ASSERT_EQ(img.palette->count, 16u);
    EXPECT_TRUE(ZokRGB(img) == source);

    // No table at all: a 256-entry grey ramp over the same indices.
    Bytes bare(file.begin(), file.begin() + 13);
    bare[10] = 0;
    bare.insert(bare.end(), file.begin() + 13 + 48, file.end());
    ZOKImage grey;
    ASSERT_TRUE(LoadBytes(grey, bare));
    ASSERT_EQ(grey.palette->count, 256u);
    EXPECT_EQ(grey.palette->colours[100].r, 100);
    EXPECT_EQ(grey.palette->colours[100].b, 100);
    EXPECT_EQ(Bytes(grey.pixels, grey.pixels + w * h), indices);

    // An existing palette object is kept and resized.
    ZOKPal* mine = new ZOKPal(3);
    grey.ReplacePalette(mine);
    ASSERT_TRUE(LoadBytes(grey, file));
    EXPECT_EQ(grey.palette, mine);
    EXPECT_EQ(mine->count, 16u);
}

TEST(GIF, FirstImageCounts) {
    zoktest::TempDir dir;
    const Bytes a = Picture(30, 20, 8, true, 1), b = Picture(30, 20, 8, true, 2);
    ASSERT_TRUE(zoktest::WriteAll(dir / "a.rgb", a));
    ASSERT_TRUE(zoktest::WriteAll(dir / "b.rgb", b));
    const std::string out = dir / "two.gif";
    ASSERT_TRUE(zoktest::Run("convert -size 30x20 -depth 8 rgb:'" + dir / "a.rgb" + "' -size 30x20 -depth 8 rgb:'" +
                             dir / "b.rgb" + "' -loop 0 '" + out + "'"));
    ZOKImage img;
    ASSERT_TRUE(LoadBytes(img, zoktest::ReadAll(out)));
    EXPECT_TRUE(ZokRGB(img) == a);

    // Hand-made: the image's position on the screen is ignored; a second image is never read.
    const Bytes idx = {1, 2, 3, 0, 1, 2};
    Bytes two = Build(3, 2, 4, 2, RootStream(idx, 2));
    two.pop_back();
    const Bytes second = Build(3, 2, 4, 2, RootStream({3, 3, 3, 3, 3, 3}, 2));
    two.insert(two.end(), second.begin() + 13 + 12, second.end());
    ASSERT_TRUE(LoadBytes(img, two));
    EXPECT_EQ(img.width, 3u);
    EXPECT_EQ(img.height, 2u);
    ASSERT_EQ(img.palette->count, 4u);
    EXPECT_EQ(img.palette->colours[3].r, 30);
    EXPECT_EQ(img.palette->colours[3].a, 0);
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 6), idx);

    // An interlaced image of 3 rows takes its rows in the order 0, 2, 1.
    ASSERT_TRUE(LoadBytes(img, Build(2, 3, 4, 2, RootStream({1, 1, 3, 3, 2, 2}, 2), 0x40)));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 6), (Bytes{1, 1, 2, 2, 3, 3}));
}

TEST(GIF, LZWEdgeCases) {
    ZOKImage img;
    // A code not yet in the table: the previous string plus its own first byte.
    Codes k;
    k.Put(4, 3), k.Put(1, 3), k.Put(6, 3), k.Put(7, 3), k.Put(5, 4);
    ASSERT_TRUE(LoadBytes(img, Build(6, 1, 4, 2, k.Done())));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 6), (Bytes{1, 1, 1, 1, 1, 1}));

    // A code beyond the table is taken as the one not yet in it.
    Codes beyond;
    beyond.Put(4, 3), beyond.Put(1, 3), beyond.Put(7, 3), beyond.Put(3, 3);
    ASSERT_TRUE(LoadBytes(img, Build(4, 1, 4, 2, beyond.Done())));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 4), (Bytes{1, 1, 1, 3}));
    // Right after a clear code only a root is valid.
    Codes notRoot;
    notRoot.Put(4, 3), notRoot.Put(6, 3), notRoot.Put(1, 3);
    ASSERT_TRUE(LoadBytes(img, Build(2, 1, 4, 2, notRoot.Done())));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 2), (Bytes{0, 0}));

    // Root-only streams: codes grow to 12 bits and clear codes come before the table fills.
    Bytes many(100 * 100);
    for (size_t i = 0; i < many.size(); i++)
        many[i] = (unsigned char)(i * 7 % 256);
    ASSERT_TRUE(LoadBytes(img, Build(100, 100, 256, 8, RootStream(many, 8))));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + many.size()), many);
    // Minimum code size 1 (two colours).
    ASSERT_TRUE(LoadBytes(img, Build(5, 1, 2, 1, RootStream({1, 0, 1, 1, 0}, 1))));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 5), (Bytes{1, 0, 1, 1, 0}));

    // Minimum code size 12 cannot be decoded: the file fails.
    Bytes twelve = Build(2, 1, 4, 2, RootStream({1, 2}, 2));
    twelve[13 + 12 + 10] = 12;
    EXPECT_FALSE(LoadBytes(img, twelve));
}

TEST(GIF, RejectsFilesThatLie) {
    const Bytes good = Build(3, 2, 4, 2, RootStream({1, 2, 3, 0, 1, 2}, 2));
    struct Bad {
        Bytes file;
        const char* message;
    };
    Bytes b89 = good;
    b89[5] = 'b';
    Bytes trailer(good.begin(), good.begin() + 25);
    trailer.push_back(';');
    Bytes zeroWidth = good;
    zeroWidth[25 + 5] = 0;
    Bytes zeroHeight = good;
    zeroHeight[25 + 7] = 0;
    Bytes shortLocal = Bytes(good.begin(), good.begin() + 35);
    shortLocal[34] = 0x85;
    shortLocal.insert(shortLocal.end(), {1, 2, 3});
    const Bad bad[] = {
        {b89, "GIF: error reading magic number\n"},
        {Bytes(good.begin(), good.begin() + 10), "GIF: failed to read screen descriptor\n"},
        {Bytes(good.begin(), good.begin() + 20), "GIF: bad colormap\nGIF: error reading global colormap\n"},
        {trailer, "GIF: only 0/1 images found in file\n"},
        {zeroWidth, "GIF: couldn't read left/top/width/height\n"},
        {zeroHeight, "GIF: couldn't read left/top/width/height\n"},
        {Bytes(good.begin(), good.begin() + 30), "GIF: couldn't read left/top/width/height\n"},
        {shortLocal, "GIF: bad colormap\nGIF: error reading local colormap\n"},
        {Bytes(good.begin(), good.begin() + 25), "GIF: EOF / read error on image data\n"},
        {Bytes(good.begin(), good.begin() + 26), "GIF: EOF / read error on extension function code\n"},
        // No data: the image gets no pixels, then the file ends.
        {Bytes(good.begin(), good.begin() + 35),
         "GIF: EOF / read error on image data\nGIF: EOF / read error on image data\n"},
    };
    Bytes ext = bad[9].file;
    ext.back() = '!';
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.message);
        Bytes f = &b == &bad[9] ? ext : b.file;
        ZOKImage img;
        bool ok = true;
        EXPECT_EQ(CaptureLog([&] { ok = LoadBytes(img, f); }), b.message);
        EXPECT_FALSE(ok);
        EXPECT_EQ(img.pixels, nullptr);
    }

    // 65535 x 65535 from a few bytes of data: nothing absurd is allocated, the file fails.
    Bytes huge = Build(65535, 65535, 4, 2, RootStream({1, 2, 3}, 2));
    ZOKImage img;
    CaptureLog([&] { EXPECT_FALSE(LoadBytes(img, huge)); });
    // Data that ends early still gives the image, with the pixels decoded so far and the rest 0.
    Bytes wide = Build(65535, 1, 4, 2, RootStream({1, 2, 3}, 2));
    ASSERT_TRUE(LoadBytes(img, wide));
    ASSERT_EQ(img.width, 65535u);
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 4), (Bytes{1, 2, 3, 0}));
    EXPECT_EQ(Bytes(img.pixels + 3, img.pixels + 65535), Bytes(65532, 0));
    Codes cut;
    cut.Put(4, 3), cut.Put(1, 3), cut.Put(2, 3), cut.Put(3, 3), cut.Put(3, 4);
    ASSERT_TRUE(LoadBytes(img, Build(2, 3, 4, 2, cut.Done())));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 6), (Bytes{1, 2, 3, 3, 0, 0}));
    // ... but a short file never claims more than 16 MiB of pixels it does not hold.
    Bytes big = Build(4097, 4096, 4, 2, RootStream({1, 2, 3}, 2));
    CaptureLog([&] { EXPECT_FALSE(LoadBytes(img, big)); });

    // Truncated at every point of a real file: false, or the image with the rows decoded so far.
    zoktest::TempDir dir;
    const Bytes rgb = Picture(64, 48, 256, false, 9);
    const Bytes full = MakeGIF(dir, rgb, 64, 48, "-interlace GIF");
    CaptureLog([&] {
        for (size_t n = 0; n < full.size(); n++) {
            ZOKImage cut;
            if (LoadBytes(cut, Bytes(full.begin(), full.begin() + (long)n))) {
                EXPECT_EQ(cut.width, 64u);
                EXPECT_EQ(cut.height, 48u);
            }
        }
    });
}

TEST(GIF, StreamEndsAfterTheImage) {
    zoktest::TempDir dir;
    const Bytes gif = Build(3, 2, 4, 2, RootStream({1, 2, 3, 0, 1, 2}, 2));
    Bytes file(9, 'x');
    file.insert(file.end(), gif.begin(), gif.end());
    file.insert(file.end(), {'T', 'A', 'I', 'L'});
    const std::string path = dir / "embedded.gif";
    ASSERT_TRUE(zoktest::WriteAll(path, file));
    ZOKFile f(path.c_str(), ZOKResFile::READ);
    ASSERT_TRUE(f.Seek(9, 0));
    ZOKImage img;
    ASSERT_TRUE(img.Load(f, IMG_AUTO));
    EXPECT_EQ(Bytes(img.pixels, img.pixels + 6), (Bytes{1, 2, 3, 0, 1, 2}));
    // The trailer is left for the caller.
    char rest[5];
    EXPECT_EQ(f.Read(rest, 5), 5u);
    EXPECT_EQ(std::string(rest, 5), ";TAIL");
}
