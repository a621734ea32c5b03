// ZOKImage storage, clipping, pixel access, reallocation, palettes and format dispatch.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../testutil.h"
#include "ZOKFile.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKPal.h"

namespace {

using zoktest::CaptureLog;

// The casts keep the low eight bits of each argument, so callers can pass loop counters and plain
// ints without narrowing warnings in brace lists.
ZOKRGBA Rgba(int r, int g, int b, int a) {
    ZOKRGBA c;
    c.r = (unsigned char)r;
    c.g = (unsigned char)g;
    c.b = (unsigned char)b;
    c.a = (unsigned char)a;
    return c;
}

// The order here is x1, x2, y1, y2, while SetClipping takes x1, y1, x2, y2. A call such as
// SetClipping(50, 40, 10, -5) is therefore checked as 10, 50, 0, 40; keep the two orders apart
// when adding cases.
void ExpectClip(const ZOKImage& img, int x1, int x2, int y1, int y2) {
    EXPECT_EQ(img.clipx1, x1);
    EXPECT_EQ(img.clipx2, x2);
    EXPECT_EQ(img.clipy1, y1);
    EXPECT_EQ(img.clipy2, y2);
}

// Fields agree with each other: the invariant every operation must leave.
void ExpectConsistent(const ZOKImage& img) {
    // Without an array, one of the two sides may still be non-zero, but the pitch and clip must be
    // zero. The early return also keeps width - 1 below from wrapping to 4294967295 when width is
    // 0.
    if (!img.pixels) {
        EXPECT_TRUE(img.width == 0 || img.height == 0);
        EXPECT_EQ(img.pitch, 0u);
        ExpectClip(img, 0, 0, 0, 0);
        return;
    }
    // Rows carry no padding: 3 pixels at 24 bits give a pitch of 9, not 12. Code that copies rows
    // from padded file formats has to drop the padding.
    EXPECT_EQ(img.pitch, img.BytesPerPixel() * img.width);
    // This demands the full clip rectangle, so call it only where no narrower clip should be in
    // force. After a load over a clipped image it also proves that the old clip was reset. The
    // minimum is taken in unsigned arithmetic before the cast, so a width of 40000 gives 32767.
    ExpectClip(img, 0, (int)std::min(img.width - 1, 32767u), 0, (int)std::min(img.height - 1, 32767u));
}

}  // namespace

TEST(Image, PitchAndZeroedStorageAtEveryDepth) {
    struct Case {
        // A depth of 15 takes two whole bytes per pixel like 16, so ten pixels need 20 bytes in
        // both cases.
        unsigned bpp, pitch;
    } cases[] = {{8, 10}, {15, 20}, {16, 20}, {24, 30}, {32, 40}};
    for (const Case& c : cases) {
        ZOKImage img(10, 7, c.bpp);
        ASSERT_NE(img.pixels, nullptr) << c.bpp;
        EXPECT_EQ(img.pitch, c.pitch) << c.bpp;
        EXPECT_EQ(img.bpp, c.bpp);
        ExpectClip(img, 0, 9, 0, 6);
        EXPECT_FALSE(img.IsClipping());
        EXPECT_EQ(img.palette, nullptr);
        for (unsigned i = 0; i < img.pitch * img.height; i++)
            ASSERT_EQ(img.pixels[i], 0) << c.bpp;
        // With no palette attached, the total is the object plus its array: at 24 bits that is
        // sizeof(ZOKImage) + 30 * 7 = 210 bytes more.
        EXPECT_EQ(img.MemoryUsed(), sizeof(ZOKImage) + c.pitch * 7);
    }
}

TEST(Image, EmptyAndOversizedImages) {
    ZOKImage empty(0, 10, 8);
    EXPECT_EQ(empty.pixels, nullptr);
    EXPECT_EQ(empty.pitch, 0u);
    ExpectClip(empty, 0, 0, 0, 0);
    EXPECT_TRUE(empty.IsClipping());
    EXPECT_EQ(empty.GetPixel(0, 0), 0u);

    // Sizes whose bytes overflow 32 bits give an empty image instead of a short array.
    const unsigned sizes[][3] = {{0x10000, 0x10000, 8}, {0x40000000, 1, 32}, {0x55555556, 1, 24}, {70000, 70000, 16}};
    // In 32 bits the first size wraps to 0 bytes, the second has a pitch of 0x40000000 * 4 that
    // wraps to 0, the third a pitch of 0x55555556 * 3 that wraps to 2, and the last needs
    // 9800000000 bytes. The check thus has to cover the pitch as well as pitch times height.
    for (const auto& s : sizes) {
        ZOKImage img(s[0], s[1], s[2]);
        EXPECT_EQ(img.pixels, nullptr) << s[0] << "x" << s[1];
        EXPECT_EQ(img.width, 0u);
        EXPECT_EQ(img.height, 0u);
        ExpectClip(img, 0, 0, 0, 0);
    }
}

TEST(Image, UnknownDepthIsInert) {
    ZOKImage img(10, 10, 0);
    EXPECT_EQ(img.bpp, 0);
    EXPECT_FALSE(img.IsDrawable());
    EXPECT_EQ(img.GetPixel(1, 1), 0u);
    // The constructor accepts an odd depth and keeps the size, whereas NewFormat refuses the same
    // depth and must leave the existing width alone.
    ZOKImage odd(10, 10, 12);
    EXPECT_FALSE(odd.IsDrawable());
    EXPECT_EQ(odd.GetPixel(1, 1), 0u);
    EXPECT_FALSE(odd.NewFormat(4, 4, 12));
    EXPECT_EQ(odd.width, 10u);
    // The single-pixel writers leave such images alone, also where a pixel is narrower than a 16-bit word.
    for (unsigned depth : {4u, 12u, 40u}) {
        SCOPED_TRACE(depth);
        ZOKImage img(3, 1, depth);
        ASSERT_NE(img.pixels, nullptr);
        // With a height of 1 the pitch is the length of the whole array, so this is the offset of
        // the last pixel. A write wider than that pixel would run past the end.
        const unsigned last = img.pitch - img.BytesPerPixel();
        img.FastPut(last, 0xFFFFFFFF);
        img.FastXor(last, 0xFFFFFFFF);
        for (unsigned i = 0; i < img.pitch; i++)
            ASSERT_EQ(img.pixels[i], 0) << i;
    }
}

TEST(Image, SetClipping) {
    ZOKImage img(100, 100, 8);
    // The corners arrive swapped. They are put in order first, giving x 10 to 50 and y -5 to 40,
    // and then the negative edge is raised to 0.
    img.SetClipping(50, 40, 10, -5);
    ExpectClip(img, 10, 50, 0, 40);
    EXPECT_TRUE(img.IsClipping());
    img.SetClipping(100, 0, 120, 10);  // starts outside: unchanged
    ExpectClip(img, 10, 50, 0, 40);
    img.SetClipping(5, 6, 500, 600);
    ExpectClip(img, 5, 99, 6, 99);
    // A rectangle wholly left of and above the image is not ignored like one that starts past the
    // right edge: both ends are raised to 0, which leaves the single pixel (0, 0).
    img.SetClipping(-10, -10, -1, -1);
    ExpectClip(img, 0, 0, 0, 0);
    img.StopClipping();
    ExpectClip(img, 0, 99, 0, 99);
    EXPECT_FALSE(img.IsClipping());
}

TEST(Image, ClipStaysWithin16Bits) {
    ZOKImage wide(40000, 1, 8);
    ASSERT_NE(wide.pixels, nullptr);
    ExpectClip(wide, 0, 32767, 0, 0);
    // Column 39999 lies outside the clip, yet this counts as unclipped: the comparison has to use
    // the capped edge 32767, not width - 1.
    EXPECT_FALSE(wide.IsClipping());
    wide.SetClipping(0, 0, 39999, 0);
    ExpectClip(wide, 0, 32767, 0, 0);
    // Column 33000 is inside the image, so a check against the width alone would accept it and
    // then store a start that does not fit the clip field.
    wide.SetClipping(33000, 0, 39999, 0);  // a start past the 16-bit range leaves the rectangle
    ExpectClip(wide, 0, 32767, 0, 0);
}

TEST(Image, FastPutGetPixelAndXorPerDepth) {
    struct Case {
        unsigned bpp;
        unsigned colour;
        std::vector<unsigned char> bytes;
        // FastPut stores the low byte first at each depth, but GetPixel at 24 bits puts the first
        // byte highest. So 0x00112233 is stored as 33 22 11 and reads back as 0x00332211; the
        // other depths return the stored low bits unchanged.
        unsigned read;
        // Only the 8-bit case uses the value given to FastXor. The deeper ones invert every bit of
        // the pixel whatever the value: 0x78 becomes 0x87, which is 0x78 ^ 0xFF, although 0x0F is
        // passed.
        std::vector<unsigned char> xored;
    } cases[] = {
        {8, 0x12345678, {0x78}, 0x78, {0x78 ^ 0x0F}},
        {15, 0x12345678, {0x78, 0x56}, 0x5678, {0x87, 0xA9}},
        {16, 0x12345678, {0x78, 0x56}, 0x5678, {0x87, 0xA9}},
        {24, 0x00112233, {0x33, 0x22, 0x11}, 0x00332211, {0xCC, 0xDD, 0xEE}},
        {32, 0x12345678, {0x78, 0x56, 0x34, 0x12}, 0x12345678, {0x87, 0xA9, 0xCB, 0xED}},
    };
    for (const Case& c : cases) {
        ZOKImage img(4, 3, c.bpp);
        unsigned bytes = img.BytesPerPixel();
        // At 32 bits this is 2 * 16 + 3 * 4 = 44 in an array of 48 bytes, so a write of more than
        // one pixel would leave the array.
        unsigned offset = 2 * img.pitch + 3 * bytes;  // pixel (3, 2), the last one
        img.FastPut(offset, c.colour);
        ASSERT_EQ(memcmp(img.pixels + offset, c.bytes.data(), bytes), 0) << c.bpp;
        EXPECT_EQ(img.GetPixel(3, 2), c.read) << c.bpp;
        EXPECT_EQ(img.GetPixel(2, 2), 0u);
        img.FastXor(offset, 0x0F);
        EXPECT_EQ(memcmp(img.pixels + offset, c.xored.data(), bytes), 0) << c.bpp;
        // XOR undoes itself, so a second call with the same value must bring back the bytes that
        // FastPut wrote.
        img.FastXor(offset, 0x0F);
        EXPECT_EQ(memcmp(img.pixels + offset, c.bytes.data(), bytes), 0) << c.bpp;
        // Outside the image (not the clip) reads 0.
        img.SetClipping(0, 0, 1, 1);
        EXPECT_EQ(img.GetPixel(3, 2), c.read);
        EXPECT_EQ(img.GetPixel(4, 2), 0u);
        EXPECT_EQ(img.GetPixel(3, 3), 0u);
        EXPECT_EQ(img.GetPixel(-1, 0), 0u);
        EXPECT_EQ(img.GetPixel(0, -1), 0u);
    }
}

TEST(Image, NewFormat) {
    ZOKImage img(4, 4, 8);
    img.pixels[5] = 9;
    EXPECT_FALSE(img.NewFormat(8, 8, 12));
    EXPECT_EQ(img.width, 4u);
    EXPECT_EQ(img.pixels[5], 9);
    EXPECT_TRUE(img.NewFormat(4, 4, 8));  // same format keeps the contents
    EXPECT_EQ(img.pixels[5], 9);
    // The narrow clip is set so that the next format change has something to reset; the new image
    // must start with its full rectangle.
    img.SetClipping(1, 1, 2, 2);
    EXPECT_TRUE(img.NewFormat(6, 5, 24));
    EXPECT_EQ(img.pitch, 18u);
    EXPECT_EQ(img.bpp, 24);
    ExpectClip(img, 0, 5, 0, 4);
    for (unsigned i = 0; i < 18 * 5; i++)
        ASSERT_EQ(img.pixels[i], 0);
    // Too large for 32 bits: refused, nothing changed.
    EXPECT_FALSE(img.NewFormat(0x10000, 0x10000, 32));
    // Pitch and size still describe the 6 x 5 array, so the size must be checked before the old
    // storage is released or a field is written.
    EXPECT_EQ(img.width, 6u);
    EXPECT_EQ(img.pitch, 18u);
    ASSERT_NE(img.pixels, nullptr);
    // A zero side is a successful request to empty the image, and it clears the height and depth
    // too, although 3 and 16 were passed. Resize treats a zero side as a failure instead.
    EXPECT_TRUE(img.NewFormat(0, 3, 16));
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 0u);
    EXPECT_EQ(img.height, 0u);
    EXPECT_EQ(img.bpp, 0);
    ExpectConsistent(img);
}

TEST(Image, ResizeCropsAndExtends) {
    ZOKImage img(4, 4, 32);
    for (unsigned i = 0; i < 64; i++)
        img.pixels[i] = (unsigned char)(i + 1);
    // The width grows while the height shrinks, so rows must be moved to a new pitch and cut off
    // in the same call.
    ASSERT_TRUE(img.Resize(6, 2));
    EXPECT_EQ(img.pitch, 24u);
    ExpectClip(img, 0, 5, 0, 1);
    for (unsigned y = 0; y < 2; y++)
        for (unsigned b = 0; b < 24; b++) {
            // The old pitch was 16 and the new one is 24. Row 1 therefore starts at byte 24 and
            // begins with 17, and its last 8 bytes are zero. Source values start at 1, so a lost
            // byte cannot pass for the zero fill.
            unsigned char want = b < 16 ? (unsigned char)(y * 16 + b + 1) : 0;
            ASSERT_EQ(img.pixels[y * 24 + b], want) << y << "," << b;
        }

    ZOKImage tall(2, 2, 32);
    memset(tall.pixels, 7, 16);
    ASSERT_TRUE(tall.Resize(2, 4));
    for (unsigned b = 0; b < 32; b++)
        ASSERT_EQ(tall.pixels[b], b < 16 ? 7 : 0) << b;

    EXPECT_FALSE(tall.Resize(0, 4));
    EXPECT_FALSE(tall.Resize(0x10000, 0x10000));  // overflow: refused, unchanged
    EXPECT_EQ(tall.height, 4u);
    EXPECT_EQ(tall.pixels[0], 7);

    // An empty image still has its depth, and Resize uses it: three 8-bit pixels give a pitch of
    // 3.
    ZOKImage none(0, 0, 8);
    ASSERT_TRUE(none.Resize(3, 3));
    EXPECT_EQ(none.pitch, 3u);
    ExpectConsistent(none);
}

TEST(Image, VFlip) {
    ZOKImage one(3, 1, 8);
    memcpy(one.pixels, "abc", 3);
    one.VFlip();
    EXPECT_EQ(memcmp(one.pixels, "abc", 3), 0);
    // With an odd number of rows the middle one stays in place. Each row is 4 bytes, one letter
    // repeated, so a row swapped by the wrong length would mix letters.
    ZOKImage three(2, 3, 16);
    memcpy(three.pixels, "aaaabbbbcccc", 12);
    // The clip covers only part of the image, which shows that VFlip moves whole rows regardless
    // of it and leaves the rectangle as set.
    three.SetClipping(0, 0, 0, 1);
    three.VFlip();
    EXPECT_EQ(memcmp(three.pixels, "ccccbbbbaaaa", 12), 0);
    ExpectClip(three, 0, 0, 0, 1);
}

TEST(Image, SetPaletteGrowsAndCopies) {
    ZOKPal src(5);
    for (unsigned i = 0; i < 5; i++)
        src.colours[i] = Rgba(i, 1, 2, 3);
    ZOKImage img(2, 2, 8);
    // The palette must reach start + count, so 250 + 10 gives 260 entries, even on an 8-bit image.
    img.SetPalette(&src, 250, 10);
    ASSERT_NE(img.palette, nullptr);
    EXPECT_EQ(img.palette->count, 260u);
    for (unsigned i = 250; i < 260; i++) {
        const ZOKRGBA& c = img.palette->colours[i];
        EXPECT_EQ(c.r | c.g | c.b | c.a, 0) << i;  // src has only 5 entries
    }
    // The start applies to source and destination alike: entries 1 to 3 are copied onto 1 to 3.
    // Entry 4 lies past the range and stays 0, though the source has 4 there. A smaller range does
    // not shrink the palette.
    img.SetPalette(&src, 1, 3);
    EXPECT_EQ(img.palette->count, 260u);
    EXPECT_EQ(img.palette->colours[3].r, 3);
    EXPECT_EQ(img.palette->colours[3].a, 3);
    EXPECT_EQ(img.palette->colours[4].r, 0);
    // Huge ranges stop at the palette limit, with the palette's note, without wrapping start + count.
    EXPECT_EQ(CaptureLog([&] { img.SetPalette(&src, 4000, 0xFFFFFFF0u); }), "Note: palette size must be < 4096 !\n");
    // In 32 bits 4000 + 0xFFFFFFF0 would wrap to 3984, which is below the limit and would look
    // like a valid size.
    EXPECT_EQ(img.palette->count, 4096u);
    img.SetPalette(nullptr, 0, 2);
    EXPECT_EQ(img.palette->count, 4096u);

    ZOKImage rgb(2, 2, 24);
    rgb.SetPalette(&src, 0, 5);
    EXPECT_EQ(rgb.palette, nullptr);
    ZOKPal* other = new ZOKPal(3);
    rgb.ReplacePalette(other);  // not taken: still ours
    EXPECT_EQ(rgb.palette, nullptr);
    delete other;

    ZOKPal* mine = new ZOKPal(7);
    // An 8-bit image takes the pointer itself, not a copy, and owns it from here on, so there is
    // no delete for it below.
    img.ReplacePalette(mine);
    EXPECT_EQ(img.palette, mine);
    img.ReplacePalette(nullptr);
    EXPECT_EQ(img.palette, nullptr);
}

TEST(Image, CopyIsDeep) {
    // The source lives on the heap so that it can be deleted before the copy is examined; shared
    // pixels or a shared palette would then be read after being freed.
    ZOKImage* src = new ZOKImage(3, 2, 8);
    memcpy(src->pixels, "abcdef", 6);
    src->SetClipping(1, 0, 2, 1);
    ZOKPal pal(2);
    pal.colours[1] = Rgba(9, 8, 7, 6);
    src->SetPalette(&pal, 0, 2);
    ZOKImage copy(src);
    delete src;
    EXPECT_EQ(copy.width, 3u);
    EXPECT_EQ(copy.pitch, 3u);
    ExpectClip(copy, 1, 2, 0, 1);
    EXPECT_EQ(memcmp(copy.pixels, "abcdef", 6), 0);
    ASSERT_NE(copy.palette, nullptr);
    EXPECT_EQ(copy.palette->count, 2u);
    EXPECT_EQ(copy.palette->colours[1].g, 8);

    ZOKImage none(static_cast<const ZOKImage*>(nullptr));
    EXPECT_EQ(none.pixels, nullptr);
    EXPECT_EQ(none.bpp, 0);
}

TEST(Image, FindFormat) {
    struct Case {
        std::vector<unsigned char> head;
        int format;
    } cases[] = {
        {{'B', 'M', 0, 0}, IMG_BMP},
        {{'G', 'I', 'F', '8'}, IMG_GIF},
        {{'Z', 'O', 'K', 'F'}, IMG_FONT},
        {{10, 5, 1, 8}, IMG_PCX},
        {{10, 3, 1, 8}, IMG_TGA},
        {{0, 0, 2, 0}, IMG_TGA},
        {{'B', 'X', 'Z', 'Z', 1, 2}, IMG_TGA},
    };
    // TGA has no signature at the start of the file, so it is the answer when nothing else
    // matches. Changing the second PCX byte from 5 to 3 is enough to end there, and so is a B
    // without the M.
    for (Case& c : cases) {
        ZOKMemFile f((unsigned)c.head.size(), 1, c.head.data(), false, nullptr);
        EXPECT_EQ(ZOKImage::FindFormat(f), c.format);
        EXPECT_EQ(f.GetPos(), 0u);  // back where it was
        EXPECT_EQ(f.GetState(), 1);
    }
    unsigned char three[3] = {'B', 'M', 0};
    ZOKMemFile f(3, 1, three, false, nullptr);
    std::string log = CaptureLog([&] { EXPECT_EQ(ZOKImage::FindFormat(f), 0); });
    EXPECT_EQ(log, "Can not read file header\n");
}

// Disk streams get the four bytes back without a seek; the position, the state and the bytes that follow must be
// as before, also where the four bytes span two fills of the stream's buffer.
TEST(Image, FindFormatOnDiskStreams) {
    zoktest::TempDir dir;
    std::vector<unsigned char> data(8200);
    // i * 7 alone repeats every 256 bytes; adding i / 251 shifts the pattern, so data read from a
    // wrong block does not match by chance.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 7 + i / 251);
    const struct {
        size_t at;
        const char* sig;
        int format;
    } stamps[] = {{0, "BM", IMG_BMP}, {100, "ZOKF", IMG_FONT}, {4094, "GIF8", IMG_GIF}, {8196, "\x89PNG", IMG_PNG}};
    for (const auto& s : stamps)
        memcpy(data.data() + s.at, s.sig, strlen(s.sig));
    const std::string path = dir / "probe.bin";
    ASSERT_TRUE(zoktest::WriteAll(path, data));

    // Four bytes from 4092 end exactly at 4096, those from 4093 and 4095 cross it, and 4096 starts
    // on it. The stamps add 4094, which also crosses, and 8196, whose four bytes are the last in
    // the file.
    std::vector<size_t> offsets = {1, 4092, 4093, 4095, 4096, 5000};
    for (const auto& s : stamps)
        offsets.push_back(s.at);
    for (size_t at : offsets) {
        for (bool bySeek : {true, false}) {
            SCOPED_TRACE(std::to_string(at) + (bySeek ? " by seek" : " by reads"));
            ZOKMemFile mem((unsigned)data.size(), 1, data.data(), false, nullptr);
            ASSERT_TRUE(mem.Seek((int)at, 0));
            // The memory stream gives the reference answer. At stamped offsets it is also checked
            // against the expected constant; elsewhere the disk stream just has to agree with it.
            const int want = ZOKImage::FindFormat(mem);
            for (const auto& s : stamps) {
                if (s.at == at) {
                    EXPECT_EQ(want, s.format);
                }
            }

            ZOKFile f(path.c_str(), ZOKResFile::READ);
            // One extra byte keeps the vector from being empty at offset 0, so data() is a usable
            // pointer.
            std::vector<unsigned char> skipped(at + 1);
            if (bySeek) {
                ASSERT_TRUE(f.Seek((int)at, 0));
            } else {
                ASSERT_EQ(f.Read(skipped.data(), (unsigned)at), at);
            }
            EXPECT_EQ(ZOKImage::FindFormat(f), want);
            EXPECT_EQ(f.GetPos(), at);
            EXPECT_EQ(f.GetState(), 1);
            // At offset 8196 the probe takes the file's last four bytes, and the stream must still
            // not report its end once they are given back.
            EXPECT_FALSE(f.Eof());
            EXPECT_EQ(ZOKImage::FindFormat(f), want);  // a second look finds the same bytes
            std::vector<unsigned char> next(8);
            // Normally 8 bytes follow, twice what was put back, so the read goes on from the
            // returned bytes into the stream's own data. At 8196 only 4 remain.
            const unsigned n = (unsigned)std::min<size_t>(next.size(), data.size() - at);
            ASSERT_EQ(f.Read(next.data(), n), n);
            EXPECT_TRUE(std::equal(next.begin(), next.begin() + n, data.begin() + (long)at));
            EXPECT_EQ(f.GetPos(), at + n);
            // Seeking from where the bytes put back have been read again.
            if (at >= 3) {
                // Origin 1 counts from the current position: after 8 bytes from 4094 the stream is
                // at 4102 and must land on 4099.
                ASSERT_TRUE(f.Seek(-3, 1));
                EXPECT_EQ(f.GetPos(), at + n - 3);
                unsigned char c = 0;
                ASSERT_EQ(f.Read(&c, 1), 1u);
                EXPECT_EQ(c, data[at + n - 3]);
            }
        }
    }

    // A file of exactly four bytes: detected, then read to its end.
    const std::string four = dir / "four.bin";
    ASSERT_TRUE(zoktest::WriteAll(four, "BM\x01\x02"));
    ZOKFile f(four.c_str(), ZOKResFile::READ);
    EXPECT_EQ(ZOKImage::FindFormat(f), IMG_BMP);
    EXPECT_EQ(f.GetPos(), 0u);
    EXPECT_FALSE(f.Eof());
    unsigned char got[5];
    // Asking for one byte more than the file holds gives the short count 4, and only this read
    // makes Eof true.
    EXPECT_EQ(f.Read(got, 5), 4u);
    EXPECT_EQ(memcmp(got, "BM\x01\x02", 4), 0);
    EXPECT_TRUE(f.Eof());

    const std::string three = dir / "three.bin";
    ASSERT_TRUE(zoktest::WriteAll(three, "BM\x01"));
    ZOKFile t(three.c_str(), ZOKResFile::READ);
    EXPECT_EQ(CaptureLog([&] { EXPECT_EQ(ZOKImage::FindFormat(t), 0); }), "Can not read file header\n");
}

TEST(Image, LoadAndSaveDispatch) {
    ZOKImage img(4, 4, 16);
    unsigned char data[64] = {'B', 'M'};
    ZOKMemFile f(sizeof(data), 3, data, false, nullptr);
    EXPECT_FALSE(img.Load(f, IMG_TGA_RLE));
    EXPECT_FALSE(img.Load(f, 9));
    EXPECT_FALSE(img.Load(f, -1));
    EXPECT_FALSE(img.Save(f, IMG_GIF));
    EXPECT_FALSE(img.Save(f, IMG_FONT));
    EXPECT_FALSE(img.Save(f, 9));
    // Refused formats must leave the image as it was, so each is turned down before the storage is
    // touched.
    EXPECT_EQ(img.width, 4u);
    ExpectConsistent(img);

    ZOKFile closed("", 1);  // never opened: not in the OK state
    EXPECT_FALSE(img.Load(closed, IMG_BMP));
    EXPECT_FALSE(img.Save(closed, IMG_BMP));
}

TEST(Image, FailedLoadLeavesConsistentFields) {
    // A valid 2x2 24-bit file, then the same file cut inside its rows.
    std::vector<unsigned char> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0,  54, 0, 0, 0, 40, 0,  0, 0, 2,
                                      0,   0,   0, 2, 0, 0, 0, 1, 0, 24, 0,  0, 0, 0, 0,  16, 0, 0, 0};
    // The list above ends inside the header; zeros fill it up to 54 bytes, the offset at which the
    // header says the rows begin.
    bmp.resize(54, 0);
    // Each file row is 6 bytes of pixels and 2 of padding, since BMP rows are multiples of four.
    // Values 1 to 8 are the first row and 9 to 16 the second.
    for (int i = 0; i < 16; i++)
        bmp.push_back((unsigned char)(i + 1));
    ZOKImage img(300, 200, 32);
    img.SetClipping(5, 5, 100, 100);
    {
        // Five bytes short leaves 11 of the 16 row bytes: the first row is whole and the second
        // stops after 3. The failure thus comes after the header has been accepted.
        ZOKMemFile f((unsigned)bmp.size() - 5, 1, bmp.data(), false, nullptr);
        std::string log = CaptureLog([&] { EXPECT_FALSE(img.Load(f, IMG_AUTO)); });
        EXPECT_NE(log.find("BMP: unexpected EOF\n"), std::string::npos) << log;
    }
    ExpectConsistent(img);
    ZOKMemFile f((unsigned)bmp.size(), 1, bmp.data(), false, nullptr);
    ASSERT_TRUE(img.Load(f, IMG_AUTO));
    EXPECT_EQ(img.width, 2u);
    EXPECT_EQ(img.bpp, 24);
    EXPECT_EQ(img.pitch, 6u);
    ExpectConsistent(img);
    EXPECT_EQ(img.GetPixel(0, 1), 0x010203u);  // bottom row first in the file
    // The top row is the second in the file, so it starts with bytes 9, 10 and 11. Reading the
    // padding as pixels would give other values.
    EXPECT_EQ(img.GetPixel(0, 0), 0x090A0Bu);
}

TEST(Image, PrintInfo) {
    ZOKImage img(3, 2, 24);
    EXPECT_EQ(CaptureLog([&] { img.PrintInfo(); }), "Image: 3 x 2 x 24 bpp, pitch: 9\n");
    ZOKImage pal(5, 1, 8);
    ZOKPal p(16);
    pal.SetPalette(&p, 0, 16);
    EXPECT_EQ(CaptureLog([&] { pal.PrintInfo(); }), "Image: 5 x 1 x 8 bpp, pitch: 5, palette: 16 colors\n");
}

// Whatever a loader leaves after a failure, the fields describe the array that is there: truncated files of
// every format loaded over a larger image, then every byte the fields claim is touched.
TEST(Image, TruncatedFilesOfEveryFormat) {
    zoktest::TempDir dir;
    std::string src = dir / "src.ppm";
    // At 13 pixels a 24-bit row is 39 bytes, so formats that pad their rows have padding to
    // handle.
    std::string ppm = "P6\n13 7\n255\n";
    for (int i = 0; i < 13 * 7 * 3; i++)
        ppm += (char)(i * 29 % 251);
    ASSERT_TRUE(zoktest::WriteAll(src, ppm));
    const char* outputs[] = {"BMP3:a.bmp",
                             "-colors 50 -compress RLE BMP3:b.bmp",
                             "GIF:c.gif",
                             "PCX:d.pcx",
                             "-compress RLE TGA:e.tga",
                             "-compress none TGA:f.tga",
                             "-colors 50 -type palette PCX:g.pcx"};
    for (const char* out : outputs) {
        // The part before the last colon selects the output format for convert, and the part after
        // it is the file name.
        std::string arg = out, name = arg.substr(arg.rfind(':') + 1);
        ASSERT_TRUE(zoktest::Run("cd '" + dir.Path() + "' && convert src.ppm " + arg));
        auto file = zoktest::ReadAll(dir / name);
        ASSERT_GT(file.size(), 20u) << name;
        // The 1 + keeps the step above zero, and the division holds the number of cuts per file to
        // about 23: a file of 460 bytes is cut at 1, 22, 43 and so on.
        for (size_t cut = 1; cut <= file.size(); cut += 1 + file.size() / 23) {
            SCOPED_TRACE(name + " cut at " + std::to_string(cut));
            ZOKImage img(200, 100, 32);
            img.SetClipping(3, 3, 150, 90);
            ZOKMemFile f((unsigned)cut, 1, file.data(), false, nullptr);
            // The result is ignored on purpose, as a cut near the end may still load. Success or
            // failure, the fields must agree.
            CaptureLog([&] { img.Load(f, IMG_AUTO); });
            ExpectConsistent(img);
            // Under AddressSanitizer a pitch or height larger than the array shows here.
            volatile unsigned char sink = 0;
            // The product is formed in size_t so that it cannot wrap, an image without an array
            // skips the loop, and the volatile sink keeps the compiler from removing the reads.
            for (size_t i = 0; img.pixels && i < (size_t)img.pitch * img.height; i++)
                sink = sink + img.pixels[i];
        }
    }
}
