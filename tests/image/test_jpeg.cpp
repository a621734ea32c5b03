// JPEG reader: files made by cjpeg and ImageMagick (baseline, progressive, grey, 4:2:0 and 4:4:4) compared exactly
// with djpeg's decoding and with ImageMagick's within its rounding; CMYK refused; files in streams; truncated files
// and headers that lie.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "ZOKCodecs.h"
#include "ZOKFile.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKPackFile.h"
#include "ZOKPal.h"

#include "imagetest.h"

namespace {

using imagetest::Bytes;
using zoktest::CaptureLog;

bool LoadBytes(ZOKImage& img, const Bytes& file, int format = IMG_JPEG) {
    return imagetest::LoadImage(img, file, format);
}

// The pixels of a binary PPM or PGM (maximum 255) as RGB bytes.
Bytes ReadPNM(const std::string& path) {
    const Bytes f = zoktest::ReadAll(path);
    if (f.size() < 3 || f[0] != 'P' || (f[1] != '5' && f[1] != '6')) return {};
    const bool grey = f[1] == '5';
    unsigned fields[3], n = 0;
    size_t i = 2;
    while (n < 3 && i < f.size()) {
        while (i < f.size() && isspace(f[i]))
            i++;
        unsigned v = 0;
        while (i < f.size() && isdigit(f[i]))
            v = v * 10 + (f[i++] - '0');
        fields[n++] = v;
    }
    i++;  // the one white-space byte before the samples
    Bytes out;
    for (; i < f.size(); i++)
        out.insert(out.end(), grey ? 3 : 1, f[i]);
    return out.size() == (size_t)fields[0] * fields[1] * 3 ? out : Bytes();
}

// Offset of the frame header's height field (after FF C0/C1/C2/C9, length and precision), or 0.
size_t FrameSize(const Bytes& jpeg) {
    for (size_t i = 2; i + 9 < jpeg.size(); i++)
        if (jpeg[i] == 0xFF &&
            (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1 || jpeg[i + 1] == 0xC2 || jpeg[i + 1] == 0xC9))
            return i + 5;
    return 0;
}

}  // namespace

TEST(JPEG, ReadsCjpegAndImageMagickFiles) {
    struct Case {
        const char* name;
        const char* make;  // %i the 8-bit PPM source, %o the JPEG
        bool grey, progressive;
    };
    const Case cases[] = {
        {"cjpeg 4:2:0", "cjpeg -quality 85 -outfile '%o' '%i'", false, false},
        {"cjpeg 4:4:4", "cjpeg -quality 90 -sample 1x1 -outfile '%o' '%i'", false, false},
        {"cjpeg progressive", "cjpeg -progressive -outfile '%o' '%i'", false, true},
        {"cjpeg grey", "cjpeg -grayscale -outfile '%o' '%i'", true, false},
        {"cjpeg grey progressive", "cjpeg -grayscale -progressive -outfile '%o' '%i'", true, true},
        {"cjpeg 4:2:2 restarts", "cjpeg -sample 2x1 -restart 1 -outfile '%o' '%i'", false, false},
        {"cjpeg arithmetic", "cjpeg -arithmetic -outfile '%o' '%i'", false, false},
        {"cjpeg RGB", "cjpeg -rgb -outfile '%o' '%i'", false, false},
        {"magick baseline", "convert '%i' -quality 80 '%o'", false, false},
        {"magick progressive 4:4:4", "convert '%i' -interlace JPEG -sampling-factor 1x1 '%o'", false, true},
        {"magick grey", "convert '%i' -colorspace Gray '%o'", true, false},
    };
    zoktest::TempDir dir;
    const unsigned w = 37, h = 23;  // not a multiple of the 8 or 16-pixel blocks
    const std::string source = dir / "plasma.ppm", jpg = dir / "t.jpg", ref = dir / "djpeg.pnm";
    ASSERT_TRUE(zoktest::Run("convert -size 37x23 -seed 4 plasma:fractal -depth 8 '" + source + "'"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cmd = c.make;
        cmd.replace(cmd.find("%i"), 2, source);
        cmd.replace(cmd.find("%o"), 2, jpg);
        ASSERT_TRUE(zoktest::Run(cmd));
        const Bytes file = zoktest::ReadAll(jpg);
        const size_t frame = FrameSize(file);
        ASSERT_NE(frame, 0u);
        ASSERT_EQ(file[frame - 4] == 0xC2 || file[frame - 4] == 0xCA, c.progressive);
        ASSERT_EQ(file[frame + 4], c.grey ? 1 : 3);

        ASSERT_TRUE(zoktest::Run("djpeg -pnm -outfile '" + ref + "' '" + jpg + "'"));
        const Bytes djpeg = ReadPNM(ref);
        const Bytes magick = imagetest::Magick(dir, jpg, "rgb");
        ASSERT_EQ(djpeg.size(), (size_t)w * h * 3);
        ASSERT_EQ(magick.size(), djpeg.size());

        ZOKImage img;
        ASSERT_TRUE(LoadBytes(img, file, IMG_AUTO));
        EXPECT_EQ(img.width, w);
        EXPECT_EQ(img.height, h);
        ASSERT_EQ(img.bpp, c.grey ? 8 : 24);
        if (c.grey) {
            ASSERT_NE(img.palette, nullptr);
            EXPECT_EQ(img.palette->count, 256u);
        }
        const Bytes zok = imagetest::Pixels(img, 3);
        EXPECT_TRUE(zok == djpeg);
        unsigned worst = 0;
        for (size_t i = 0; i < zok.size(); i++)
            worst = std::max(worst, (unsigned)std::abs(zok[i] - magick[i]));
        EXPECT_LE(worst, 1u);
    }
}

TEST(JPEG, RefusesCMYK) {
    zoktest::TempDir dir;
    const std::string jpg = dir / "cmyk.jpg";
    ASSERT_TRUE(zoktest::Run("convert -size 16x16 xc:orange -colorspace CMYK '" + jpg + "'"));
    ZOKImage img;
    const std::string log = CaptureLog([&] { EXPECT_FALSE(LoadBytes(img, zoktest::ReadAll(jpg), IMG_AUTO)); });
    EXPECT_EQ(log, "JPEG: CMYK images are not supported\n");
    EXPECT_EQ(img.pixels, nullptr);
}

TEST(JPEG, GreyOverAnImageWithALargerPalette) {
    zoktest::TempDir dir;
    const std::string jpg = dir / "g.jpg";
    ASSERT_TRUE(zoktest::Run("convert -size 8x8 gradient: -colorspace Gray '" + jpg + "'"));
    ZOKImage img(4, 4, 8);
    ZOKPal big(300);
    img.SetPalette(&big, 0, 300);
    ASSERT_TRUE(LoadBytes(img, zoktest::ReadAll(jpg)));
    ASSERT_EQ(img.palette->count, 256u);
    EXPECT_EQ(img.palette->colours[200].g, 200);
}

TEST(JPEG, ReadsFromStreams) {
    // Two files back to back with data before and after, in a window of a disk file (as an archive member is read)
    // and in a memory file: each load ends just past its end-of-image marker.
    zoktest::TempDir dir;
    const std::string a = dir / "a.jpg", b = dir / "b.jpg", all = dir / "all.bin";
    ASSERT_TRUE(zoktest::Run("convert -size 300x200 -seed 5 plasma:fractal -quality 90 '" + a + "'"));
    ASSERT_TRUE(
        zoktest::Run("convert -size 20x10 -seed 6 plasma:fractal ppm:- | cjpeg -progressive -restart 1 "
                     "-outfile '" +
                     b + "'"));
    Bytes first = zoktest::ReadAll(a);
    const Bytes second = zoktest::ReadAll(b);
    // A comment holding an end-of-image marker and fill bytes, which only its length tells from a real one.
    const Bytes comment = {0xFF, 0xFE, 0x00, 0x08, 0xFF, 0xD9, 0xFF, 0xFF, 'z', 'k'};
    first.insert(first.begin() + 2, comment.begin(), comment.end());
    ZOKImage ra, rb;
    ASSERT_TRUE(LoadBytes(ra, first));
    ASSERT_TRUE(LoadBytes(rb, second));
    const Bytes wrapped = imagetest::Cat(imagetest::Cat(imagetest::Cat(Bytes(9, 'x'), first), second), {'E', 'N', 'D'});
    ASSERT_TRUE(zoktest::WriteAll(all, wrapped));
    ZOKPackFile pack(all.c_str(), 9, (unsigned)wrapped.size(), ZOKResFile::READ);
    ZOKMemFile mem((unsigned)wrapped.size(), ZOKResFile::READ, const_cast<unsigned char*>(wrapped.data()), false);
    ASSERT_TRUE(mem.Seek(9, 0));
    for (ZOKResFile* s : {(ZOKResFile*)&pack, (ZOKResFile*)&mem}) {
        const unsigned base = s == &mem ? 9 : 0;
        ZOKImage x, y;
        ASSERT_TRUE(x.Load(*s, IMG_AUTO));
        EXPECT_EQ(s->GetPos(), base + first.size());
        ASSERT_TRUE(y.Load(*s, IMG_AUTO));
        EXPECT_EQ(s->GetPos(), base + first.size() + second.size());
        char tail[3];
        ASSERT_EQ(s->Read(tail, 3), 3u);
        EXPECT_EQ(std::string(tail, 3), "END");
        ASSERT_EQ(x.bpp, 24);
        EXPECT_EQ(memcmp(x.pixels, ra.pixels, (size_t)ra.pitch * ra.height), 0);
        ASSERT_EQ(y.width, 20u);
        EXPECT_EQ(memcmp(y.pixels, rb.pixels, (size_t)rb.pitch * rb.height), 0);
    }
}

TEST(JPEG, LargeFileWithMuchDataAfterIt) {
    // A JPEG of several megabytes (comments fill it, one across each megabyte boundary) at the start of a file of
    // 300 MiB: the load reads only as far as its end-of-image marker, so the file's size is no limit.
    zoktest::TempDir dir;
    const std::string small = dir / "s.jpg", big = dir / "big.bin";
    ASSERT_TRUE(zoktest::Run("convert -size 64x48 -seed 8 plasma:fractal '" + small + "'"));
    const Bytes plain = zoktest::ReadAll(small);
    ZOKImage want;
    ASSERT_TRUE(LoadBytes(want, plain));
    Bytes jpeg(plain.begin(), plain.begin() + 2);
    while (jpeg.size() < (5u << 20) / 2) {
        Bytes comment = {0xFF, 0xFE, 0xFF, 0xFF};
        comment.resize(2 + 0xFFFF, 0xD9);  // bytes that read as end-of-image markers to a plain search
        for (size_t i = 4; i < comment.size(); i += 2)
            comment[i] = 0xFF;
        jpeg.insert(jpeg.end(), comment.begin(), comment.end());
    }
    jpeg.insert(jpeg.end(), plain.begin() + 2, plain.end());
    ASSERT_TRUE(zoktest::WriteAll(big, imagetest::Cat(jpeg, {'E', 'N', 'D'})));
    ASSERT_EQ(truncate(big.c_str(), 300 << 20), 0);  // sparse: no disk used
    ZOKFile f(big.c_str(), ZOKResFile::READ);
    ZOKImage img;
    ASSERT_TRUE(img.Load(f, IMG_AUTO));
    EXPECT_EQ(f.GetPos(), jpeg.size());
    char tail[3];
    ASSERT_EQ(f.Read(tail, 3), 3u);
    EXPECT_EQ(std::string(tail, 3), "END");
    ASSERT_EQ(img.width, want.width);
    EXPECT_EQ(memcmp(img.pixels, want.pixels, (size_t)want.pitch * want.height), 0);
}

TEST(JPEG, RejectsFilesThatLie) {
    zoktest::TempDir dir;
    for (const char* opt : {"", "-progressive"}) {
        SCOPED_TRACE(opt);
        const std::string jpg = dir / "t.jpg";
        ASSERT_TRUE(zoktest::Run("convert -size 19x13 -seed 6 plasma:fractal ppm:- | cjpeg " + std::string(opt) +
                                 " -outfile '" + jpg + "'"));
        const Bytes full = zoktest::ReadAll(jpg);
        const size_t frame = FrameSize(full);
        ASSERT_NE(frame, 0u);
        ZOKImage img;
        ASSERT_TRUE(LoadBytes(img, full));

        struct Case {
            const char* name;
            unsigned width, height;
        };
        // More pixels than the cap, and more rows than the data holds.
        for (const Case& c : {Case{"huge", 65000, 65000}, Case{"tall", 19, 300}}) {
            SCOPED_TRACE(c.name);
            Bytes lie = full;
            lie[frame] = (unsigned char)(c.height >> 8), lie[frame + 1] = (unsigned char)c.height;
            lie[frame + 2] = (unsigned char)(c.width >> 8), lie[frame + 3] = (unsigned char)c.width;
            const std::string log = CaptureLog([&] { EXPECT_FALSE(LoadBytes(img, lie)); });
            if (c.width == 65000) {
                EXPECT_EQ(log, "JPEG: image too large (65000 x 65000)\n");
            }
            EXPECT_EQ(log.rfind("JPEG: ", 0), 0u) << log;
            EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
        }
        // Frame fields that lie, at offsets from the height field; sizes are two bytes.
        struct Field {
            const char* name;
            int at;
            unsigned value, bytes;
        };
        const Field fields[] = {
            {"precision 12", -1, 12, 1},  {"height 0", 0, 0, 2},        {"width 0", 2, 0, 2},
            {"two components", 4, 2, 1},  {"five components", 4, 5, 1}, {"sampling 0x0", 6, 0x00, 1},
            {"sampling 5x1", 6, 0x51, 1}, {"table 9", 7, 9, 1},         {"same component twice", 8, 1, 1},
        };
        for (const Field& f : fields) {
            SCOPED_TRACE(f.name);
            Bytes lie = full;
            for (unsigned k = 0; k < f.bytes; k++)
                lie[frame + f.at + k] = (unsigned char)(f.value >> 8 * (f.bytes - 1 - k));
            const std::string log = CaptureLog([&] { EXPECT_FALSE(LoadBytes(img, lie)); });
            EXPECT_EQ(log.rfind("JPEG: ", 0), 0u) << log;
            EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
        }
        // Cut at every byte, up to the missing end-of-image marker: refused with one line, never a read outside the
        // data.
        for (size_t n = 1; n < full.size() - 1; n++) {
            ZOKImage cut;
            bool ok = true;
            const std::string log =
                CaptureLog([&] { ok = LoadBytes(cut, Bytes(full.begin(), full.begin() + (long)n), IMG_JPEG); });
            EXPECT_FALSE(ok) << n;
            EXPECT_EQ(log.rfind("JPEG: ", 0), 0u) << n << ": " << log;
            EXPECT_EQ(log.find('\n'), log.size() - 1) << n << ": " << log;
        }
    }
}
