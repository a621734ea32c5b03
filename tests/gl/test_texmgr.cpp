// The texture manager on real OpenGL: texels read back with glGetTexImage (padding, channel order, luminance and
// alpha), reference counts, the slot table, registered GL textures and rebuilding after GL names were lost.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdio>
#include <string>

#include "../testutil.h"
#include "Z3DTexMgr.h"
#include "ZOKImage.h"
#include "ZOKPal.h"
#include "ZOKResFinder.h"
#include "gltest.h"

namespace {

using gltest::Bytes;
using zoktest::CaptureLog;
using zoktest::TempDir;

// The finder searches the temporary directory, so tests pass bare file names to the manager. The
// directory is declared before the finder and is therefore destroyed after it.
class TexMgrTest : public gltest::GLFixture<> {
  protected:
    void SetUp() override {
        gltest::GLFixture<>::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a finder
        // that has no source.
        ASSERT_TRUE(finder.AddSource(dir.Path().c_str(), false));
    }
    /** A w x h image file written by ImageMagick: red = 2x, green = 3y, blue = 100 (24-bit BMP). */
    std::string MakeFile(const std::string& name, unsigned w, unsigned h) {
        Bytes rgb;
        for (unsigned y = 0; y < h; y++)
            for (unsigned x = 0; x < w; x++) {
                // The casts would wrap from x = 128 and y = 86 on. The pictures made here are at
                // most 20 x 10, so the highest values are 38 and 27.
                rgb.push_back((unsigned char)(2 * x));
                rgb.push_back((unsigned char)(3 * y));
                rgb.push_back(100);
            }
        const std::string raw = dir / (name + ".rgb");
        EXPECT_TRUE(zoktest::WriteAll(raw, rgb));
        // Raw RGB has no header, so size and depth must be given on the command line. TrueColor
        // keeps ImageMagick from writing a palette image, which it might otherwise do for a
        // picture with few colours.
        EXPECT_TRUE(zoktest::Run("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgb:'" +
                                 raw + "' -type TrueColor bmp3:'" + (dir / name) + "'"));
        remove(raw.c_str());
        return name;
    }
    TempDir dir;
    ZOKResFinder finder;
};

/** Picture bytes of a w x h image: value(x, y, channel) differs per texel and channel. */
unsigned char Value(unsigned x, unsigned y, unsigned c) {
    // The sum wraps modulo 256. Value(1, 2, 0) is 7 + 26 + 0 + 1 = 34, and the four channels of
    // texel (0, 0) are 1, 62, 123 and 184.
    return (unsigned char)(x * 7 + y * 13 + c * 61 + 1);
}

// Fills a new image in memory order, so for 24 and 32 bits channel 0 is blue and channel 2 is red.
// Rows are addressed as w * bytes with no gap between them. The caller deletes the image.
ZOKImage* MakeImage(unsigned w, unsigned h, unsigned bpp) {
    ZOKImage* img = new ZOKImage(w, h, bpp);
    const unsigned bytes = img->BytesPerPixel();
    for (unsigned y = 0; y < h; y++)
        for (unsigned x = 0; x < w; x++)
            for (unsigned c = 0; c < bytes; c++)
                img->pixels[(size_t)(y * w + x) * bytes + c] = Value(x, y, c);
    return img;
}

// An image's depth and size, the power-of-two size it should be padded to, and the GL format the
// texture should report.
struct PadCase {
    unsigned bpp, w, h, tw, th;
    int format;  // uploaded
};

TEST_F(TexMgrTest, PaddedTexelsByDepth) {
    // Each side is rounded up on its own: 100 x 60 becomes 128 x 64 and 3 x 5 becomes 4 x 8. The
    // 64 x 64 and 1 x 1 images already fit and must not be padded.
    const PadCase cases[] = {
        {24, 100, 60, 128, 64, GL_RGB}, {32, 100, 60, 128, 64, GL_RGBA}, {8, 100, 60, 128, 64, GL_RGB},
        {24, 64, 64, 64, 64, GL_RGB},   {32, 1, 1, 1, 1, GL_RGBA},       {8, 3, 5, 4, 8, GL_RGB},
        {24, 5, 3, 8, 4, GL_RGB},
    };
    // A requested capacity of 0 still gives four slots, so the seven textures of this test also
    // make the table grow.
    Z3DTexMgr mgr(finder, 0);
    int n = 0;
    for (const PadCase& c : cases) {
        SCOPED_TRACE("bpp " + std::to_string(c.bpp) + ", " + std::to_string(c.w) + " x " + std::to_string(c.h));
        ZOKImage* img = MakeImage(c.w, c.h, c.bpp);
        if (c.bpp == 8) {
            // 200 colours: higher indices have none and come out black.
            img->ReplacePalette(new ZOKPal(200));
            for (unsigned i = 0; i < 200; i++)
                img->palette->colours[i] =
                    ZOKRGBA{(unsigned char)i, (unsigned char)(255 - i), (unsigned char)(i / 2), 0};
        }
        // Copied before the upload, to prove afterwards that LoadFromImage converted a copy and
        // not the caller's pixels.
        const Bytes before(img->pixels, img->pixels + (size_t)img->pitch * img->height);
        Z3DTexture* t = nullptr;
        // Each case needs its own name, because LoadFromImage returns the existing texture for a
        // name it already holds.
        const std::string name = "img" + std::to_string(n++);
        const std::string log = CaptureLog([&] { t = mgr.LoadFromImage(name.c_str(), img, GL_NEAREST, false, 0); });
        ASSERT_NE(t, nullptr);
        // The resize message is logged only if at least one side changes, and nothing else may be
        // logged either way.
        if (c.tw != c.w || c.th != c.h) {
            const std::string want = "TexMgr: image resized (" + std::to_string(c.w) + " x " + std::to_string(c.h) +
                                     " -> " + std::to_string(c.tw) + " x " + std::to_string(c.th) + ")\n";
            EXPECT_EQ(log, want);
        } else {
            EXPECT_EQ(log, "");
        }
        EXPECT_EQ(t->width, c.tw);
        EXPECT_EQ(t->height, c.th);
        EXPECT_EQ(t->format, c.format);
        EXPECT_EQ(t->filter, GL_NEAREST);
        EXPECT_EQ(t->wrap, GL_CLAMP);
        // The game's image is left as it was.
        EXPECT_EQ(img->width, c.w);
        EXPECT_EQ(img->height, c.h);
        EXPECT_TRUE(Bytes(img->pixels, img->pixels + before.size()) == before);

        // Reading everything as RGBA lets one comparison serve all depths. GL supplies an alpha of
        // 255 for textures without an alpha channel.
        const Bytes tex = gltest::Texels(t->id, GL_RGBA, 4);
        ASSERT_EQ(tex.size(), (size_t)c.tw * c.th * 4);
        unsigned bad = 0;
        for (unsigned y = 0; y < c.th; y++)
            for (unsigned x = 0; x < c.tw; x++) {
                // Opaque black is the padding for both 24 and 32 bits. At 32 bits this follows
                // from the alpha inversion, as a stored 0 becomes 255.
                unsigned char want[4] = {0, 0, 0, 255};
                const bool inside = x < c.w && y < c.h;
                if (c.bpp == 24 && inside) {
                    want[0] = Value(x, y, 2), want[1] = Value(x, y, 1), want[2] = Value(x, y, 0);
                } else if (c.bpp == 32) {
                    // The stored fourth byte is inverted on upload: at (0, 0) it is 184 and the
                    // texture gets 255 - 184 = 71.
                    if (inside)
                        want[0] = Value(x, y, 2), want[1] = Value(x, y, 1), want[2] = Value(x, y, 0),
                        want[3] = (unsigned char)(255 - Value(x, y, 3));
                } else if (c.bpp == 8) {
                    const unsigned i = inside ? Value(x, y, 0) : 0;  // padding shows entry 0
                    // Entry 0 is (0, 255, 0), so the padding of these paletted images is green,
                    // not black. An index such as 210 is past the 200 entries and stays black.
                    if (i < 200) want[0] = (unsigned char)i, want[1] = (unsigned char)(255 - i), want[2] = i / 2;
                }
                const unsigned char* p = &tex[((size_t)y * c.tw + x) * 4];
                if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2] || p[3] != want[3]) bad++;
            }
        // Mismatches are counted and reported once, since a broken loop could otherwise print
        // thousands of failures.
        EXPECT_EQ(bad, 0u);
        delete img;
    }
}

TEST_F(TexMgrTest, LuminanceAndAlpha) {
    Z3DTexMgr mgr(finder, 4);
    // For these formats the pixel byte is used directly as brightness or alpha and is not looked
    // up in a palette. The 6 x 3 image is padded to 8 x 4.
    ZOKImage* img = MakeImage(6, 3, 8);
    struct {
        unsigned format;
        GLenum read;
        unsigned channels;
    } cases[] = {{GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2}, {GL_LUMINANCE, GL_LUMINANCE, 1}, {GL_ALPHA, GL_ALPHA, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // The format number doubles as the texture name, which keeps the three uploads from
        // sharing one slot.
        Z3DTexture* t = mgr.LoadFromImage(std::to_string(c.format).c_str(), img, GL_LINEAR, true, c.format);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->format, (int)c.format);
        EXPECT_EQ(t->wrap, GL_REPEAT);
        EXPECT_EQ(t->width, 8);
        EXPECT_EQ(t->height, 4);
        const Bytes tex = gltest::Texels(t->id, c.read, c.channels);
        ASSERT_EQ(tex.size(), 8u * 4 * c.channels);
        // With GL_LUMINANCE_ALPHA both channels receive the same byte: texel (2, 1) reads 28, 28.
        // Padding is 0 in every channel, hence fully transparent where there is alpha.
        for (unsigned y = 0; y < 4; y++)
            for (unsigned x = 0; x < 8; x++)
                for (unsigned k = 0; k < c.channels; k++)
                    ASSERT_EQ(tex[(y * 8 + x) * c.channels + k], x < 6 && y < 3 ? Value(x, y, 0) : 0)
                        << x << "," << y << " channel " << k;
    }
    delete img;
}

TEST_F(TexMgrTest, RefusedImages) {
    Z3DTexMgr mgr(finder, 4);
    ZOKImage* rgb = MakeImage(4, 4, 24);
    ZOKImage* hi = MakeImage(4, 4, 16);
    ZOKImage* wide = MakeImage(4, 4, 40);
    ZOKImage empty;
    // A format of 0 lets the manager choose by depth, so those rows fail because of the image
    // itself. The others fail because of the requested format, which the message prints in
    // decimal: 0x1905 is 6405.
    struct {
        const ZOKImage* image;
        unsigned format;
        const char* message;
    } cases[] = {
        {hi, 0, "TexMgr: image format = 16 bits, not supported.\n"},
        {rgb, GL_ALPHA, "TexMgr: warning GL_LUMINANCE or GL_ALPHA requested for a 24 bits image.\n"},
        {rgb, GL_LUMINANCE, "TexMgr: warning GL_LUMINANCE or GL_ALPHA requested for a 24 bits image.\n"},
        {rgb, GL_LUMINANCE_ALPHA, "TexMgr: warning GL_LUMINANCE_ALPHA requested for a 24 bits image.\n"},
        {rgb, 0x1905, "TexMgr: format not supported (6405)\n"},
        {rgb, 0x190B, "TexMgr: format not supported (6411)\n"},
        {wide, 0, "TexMgr: image format = 40 bits, not supported.\n"},
        {&empty, 0, "TexMgr: image without pixels\n"},
    };
    for (const auto& c : cases) {
        Z3DTexture* t = nullptr;
        const std::string log = CaptureLog([&] { t = mgr.LoadFromImage("x", c.image, GL_NEAREST, false, c.format); });
        EXPECT_EQ(t, nullptr) << c.message;
        EXPECT_EQ(log, c.message);
        // A refused image must not leave its name in the table. That also lets every row use the
        // same name.
        EXPECT_EQ(mgr.FindTexture("x"), -1);
    }
    // A null image is refused with a null result as well.
    EXPECT_EQ(mgr.LoadFromImage("x", nullptr, GL_NEAREST, false, 0), nullptr);
    // Add does not take a slot past the table or a free one.
    EXPECT_EQ(mgr.Add("x", rgb, GL_NEAREST, false, false, 4, 0), -1);
    EXPECT_EQ(mgr.Add("x", rgb, GL_NEAREST, false, false, 1, 0), -1);
    // The table has four slots, so 4 is the first index outside it, while 1 is inside but free.
    // 0xFFFFFFF0 would be -16 as a signed int and would slip through a signed upper-bound check.
    EXPECT_EQ(mgr.Add("x", rgb, GL_NEAREST, false, false, 0xFFFFFFF0u, 0), -1);
    // After all these refusals the first slot is still empty.
    EXPECT_EQ(mgr.Slot(0)->texture, nullptr);
    delete rgb;
    delete hi;
    delete wide;
}

TEST_F(TexMgrTest, GLErrorDeletesTheNewName) {
    Z3DTexMgr mgr(finder, 4);
    ZOKImage* img = MakeImage(4, 4, 24);
    // Starts at 0, a valid slot number, so that -1 must come from Add.
    int index = 0;
    const std::string log =
        CaptureLog([&] { index = mgr.Add("bad", img, 0x1234, false, false, Z3DTexMgr::NEW_SLOT, 0); });
    EXPECT_EQ(index, -1);
    // 0x1234 is no filter that GL accepts, so GL raises GL_INVALID_ENUM, which is 0x0500 or 1280
    // in decimal.
    EXPECT_EQ(log, "TexMgr GL error 1280\n");
    // Add does not return the GL name it gave up, so the low names, where new textures are
    // expected, are searched for a leftover.
    for (GLuint id = 1; id < 64; id++)
        EXPECT_FALSE(glIsTexture(id)) << id;
    EXPECT_EQ(mgr.FindTexture("bad"), -1);
    // The next upload works.
    EXPECT_GE(mgr.Add("good", img, GL_NEAREST, false, false, Z3DTexMgr::NEW_SLOT, 0), 0);
    delete img;
}

TEST_F(TexMgrTest, InPlaceConvertsTheImage) {
    Z3DTexMgr mgr(finder, 4);
    // The fifth argument of Add is true here, which lets the manager convert the caller's image
    // instead of a copy.
    for (unsigned bpp : {24u, 32u}) {
        ZOKImage* img = MakeImage(3, 2, bpp);
        const int index =
            mgr.Add(("p" + std::to_string(bpp)).c_str(), img, GL_NEAREST, false, true, Z3DTexMgr::NEW_SLOT, 0);
        ASSERT_GE(index, 0);
        EXPECT_EQ(mgr.Slot(index)->origin, TEXSRC_ADD);
        // The image itself is padded and holds the upload bytes.
        ASSERT_EQ(img->width, 4u);
        ASSERT_EQ(img->height, 2u);
        const unsigned bytes = bpp / 8;
        // Read back in the layout of the upload, so that the image and texture bytes can be
        // compared directly: 4 x 2 x 3 = 24 bytes at 24 bits.
        const Bytes tex = gltest::Texels(mgr.Slot(index)->texture->id, bytes == 3 ? GL_RGB : GL_RGBA, bytes);
        EXPECT_TRUE(Bytes(img->pixels, img->pixels + tex.size()) == tex);
        // Red now comes first: the first byte was Value(0, 0, 0) = 1 and is now Value(0, 0, 2) =
        // 123.
        EXPECT_EQ(img->pixels[0], Value(0, 0, 2));
        delete img;
    }
}

TEST_F(TexMgrTest, FilesSharedAndReleased) {
    const std::string name = MakeFile("pic.bmp", 20, 10);
    Z3DTexMgr mgr(finder, 4);
    Z3DTexture* a = nullptr;
    // The line describing the new texture appears only at a higher log level. The level outlasts
    // this test, so it is put back to 100 right after the capture.
    ZOK::SetLogLevel(200);
    const std::string log = CaptureLog([&] { a = mgr.LoadFromFile(name.c_str(), GL_NEAREST, false, 0); });
    ZOK::SetLogLevel(100);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(log.find("TexMgr: image resized (20 x 10 -> 32 x 16)\n -texture[0] pic.bmp (32 x 16 x 24, id " +
                       std::to_string(a->id) + ")\n"),
              std::string::npos)
        << log;
    // Loading a held file name again adds a user to the same texture. The different filter and
    // wrap given here have no effect.
    Z3DTexture* b = mgr.LoadFromFile(name.c_str(), GL_LINEAR, true, 0);
    EXPECT_EQ(a, b);
    const int index = mgr.FindTexture(name.c_str());
    ASSERT_EQ(index, 0);
    EXPECT_EQ(mgr.Slot(0)->count, 2u);
    EXPECT_EQ(mgr.Slot(0)->origin, TEXSRC_FILE);
    EXPECT_EQ(a->filter, GL_NEAREST);  // the second call's parameters were ignored
    EXPECT_EQ(mgr.GetTexture(name.c_str()), a);
    EXPECT_EQ(mgr.GetTexture(a->id), a);
    EXPECT_STREQ(mgr.GetTextureName(a->id), name.c_str());

    // The texels are ImageMagick's picture, top row first.
    const Bytes tex = gltest::Texels(a->id, GL_RGB, 3);
    ASSERT_EQ(a->width, 32);
    ASSERT_EQ(a->height, 16);
    unsigned bad = 0;
    for (unsigned y = 0; y < 16; y++)
        for (unsigned x = 0; x < 32; x++) {
            const unsigned char* p = &tex[(y * 32 + x) * 3];
            const bool in = x < 20 && y < 10;
            // Inside the 20 x 10 picture the texel at (5, 4) must be 10, 12, 100. The padding up
            // to 32 x 16 is black.
            if (p[0] != (in ? 2 * x : 0) || p[1] != (in ? 3 * y : 0) || p[2] != (in ? 100 : 0)) bad++;
        }
    EXPECT_EQ(bad, 0u);

    // Kept in a local variable, so that the checks after the last release need not read through a.
    const GLuint id = a->id;
    // The first release only lowers the count from 2 to 1 and the GL texture lives on. The second,
    // by GL name, reaches the same slot, takes the count to 0 and deletes the texture.
    EXPECT_TRUE(mgr.FreeTexture(name.c_str()));
    EXPECT_TRUE(glIsTexture(id));
    EXPECT_EQ(mgr.Slot(0)->count, 1u);
    EXPECT_TRUE(mgr.FreeTexture(id));
    EXPECT_FALSE(glIsTexture(id));
    EXPECT_EQ(mgr.Slot(0)->name, nullptr);
    EXPECT_EQ(mgr.GetTexture(name.c_str()), nullptr);
    // Once the slot is empty its name is unknown, so a surplus release reports false.
    EXPECT_FALSE(mgr.FreeTexture(name.c_str()));

    EXPECT_EQ(mgr.LoadFromFile("missing.bmp", GL_NEAREST, false, 0), nullptr);
    // This file is found but cannot be decoded, unlike the missing one before it. Neither failure
    // may occupy a slot.
    EXPECT_TRUE(zoktest::WriteAll(dir / "junk.bmp", std::string("not an image")));
    EXPECT_EQ(mgr.LoadFromFile("junk.bmp", GL_NEAREST, false, 0), nullptr);
    EXPECT_EQ(mgr.FindTexture("junk.bmp"), -1);
}

TEST_F(TexMgrTest, SlotsGrowAndAreReused) {
    Z3DTexMgr mgr(finder, 0);
    EXPECT_EQ(mgr.Capacity(), 4u);
    ZOKImage* img = MakeImage(2, 2, 24);
    Z3DTexture* t[5];
    for (int i = 0; i < 5; i++) {
        t[i] = mgr.LoadFromImage(("t" + std::to_string(i)).c_str(), img, GL_NEAREST, false, 0);
        ASSERT_NE(t[i], nullptr);
        EXPECT_EQ(mgr.FindTexture(("t" + std::to_string(i)).c_str()), i);
    }
    // The fifth texture found all four slots taken, and the table grew by eight.
    EXPECT_EQ(mgr.Capacity(), 12u);
    EXPECT_EQ(mgr.Slot(0)->texture, t[0]);  // textures kept their slots through the growth
    // The hint is the lowest free slot. Slots 0 to 4 are in use, so it is 5.
    EXPECT_EQ(mgr.FreeHint(), 5u);

    EXPECT_TRUE(mgr.FreeTexture(t[1]));
    EXPECT_TRUE(mgr.FreeTexture(t[3]));
    // Freeing slots 1 and 3 pulls the hint back to the lower one. New textures then fill 1 and 3
    // in turn, and the hint moves to 3 and afterwards past the used slots to 5.
    EXPECT_EQ(mgr.FreeHint(), 1u);
    EXPECT_EQ(mgr.FindTexture("new1"), -1);
    ASSERT_NE(mgr.LoadFromImage("new1", img, GL_NEAREST, false, 0), nullptr);
    EXPECT_EQ(mgr.FindTexture("new1"), 1);
    EXPECT_EQ(mgr.FreeHint(), 3u);
    ASSERT_NE(mgr.LoadFromImage("new3", img, GL_NEAREST, false, 0), nullptr);
    EXPECT_EQ(mgr.FindTexture("new3"), 3);
    EXPECT_EQ(mgr.FreeHint(), 5u);

    // Add makes a second slot even for a held name; lookups find the first.
    EXPECT_EQ(mgr.Add("t0", img, GL_NEAREST, false, false, Z3DTexMgr::NEW_SLOT, 0), 5);
    EXPECT_EQ(mgr.FindTexture("t0"), 0);

    // Releases that find nothing.
    EXPECT_FALSE(mgr.FreeTexture(0u));
    // The cast selects the pointer overload; a bare nullptr would fit the name overload equally
    // well.
    EXPECT_FALSE(mgr.FreeTexture((Z3DTexture*)nullptr));
    EXPECT_FALSE(mgr.FreeTexture("none"));
    EXPECT_FALSE(mgr.FreeTextureP(6, false));  // free slot
    // Valid slots are 0 to 11, so 12 is the first index that has to be rejected.
    EXPECT_FALSE(mgr.FreeTextureP(12, true));  // past the table
    EXPECT_TRUE(mgr.FreeTextureP(0, true));
    // Slot 0 lies below the previous hint, so the hint drops to it.
    EXPECT_EQ(mgr.FreeHint(), 0u);

    mgr.Realloc(8);  // never shrinks
    EXPECT_EQ(mgr.Capacity(), 12u);
    mgr.Realloc(20);
    EXPECT_EQ(mgr.Capacity(), 20u);
    // The slot contents must be carried over when the table is enlarged.
    EXPECT_EQ(mgr.Slot(5)->texture != nullptr, true);
    delete img;
}

TEST_F(TexMgrTest, RegisteredGLTexture) {
    Z3DTexMgr mgr(finder, 4);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // GL's default minifying filter is a mipmap one, so finding GL_LINEAR in the record shows that
    // AddTexture asked GL for it. The unequal sides, 16 and 8, would reveal swapped dimensions.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Unbound on purpose: when the binding is checked later, only AddTexture can have bound the
    // texture again.
    glBindTexture(GL_TEXTURE_2D, 0);

    Z3DTexture* t = mgr.AddTexture("mine", id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->id, id);
    EXPECT_EQ(t->width, 16);
    EXPECT_EQ(t->height, 8);
    EXPECT_EQ(t->filter, GL_LINEAR);
    EXPECT_EQ(t->wrap, GL_REPEAT);
    GLint internal = 0;
    // This queries whichever texture is bound, and so relies on AddTexture leaving the registered
    // one bound.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(t->format, internal);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((GLuint)bound, id);
    EXPECT_EQ(mgr.Slot(0)->origin, TEXSRC_GL);

    // A held name comes back without a new user.
    EXPECT_EQ(mgr.AddTexture("mine", 12345), t);
    // The GL name 12345 was ignored because the name was already held. Unlike a repeated load, a
    // repeated AddTexture does not raise the count.
    EXPECT_EQ(mgr.Slot(0)->count, 1u);

    // Starts as a non-null pointer, so that the null below must come from the call.
    Z3DTexture* none = t;
    const std::string log = CaptureLog([&] { none = mgr.AddTexture("other", 777); });
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(log, "TexMgr: invalid texture index 777\n");

    // Registering hands the GL name over to the manager: the last release deletes it although the
    // test created it.
    EXPECT_TRUE(mgr.FreeTexture("mine"));
    EXPECT_FALSE(glIsTexture(id));
}

TEST_F(TexMgrTest, ReloadAfterLostTextures) {
    const std::string file = MakeFile("wall.bmp", 12, 6);
    const std::string gone = MakeFile("gone.bmp", 4, 4);
    Z3DTexMgr mgr(finder, 4);
    ZOKImage* img = MakeImage(4, 4, 24);
    Z3DTexture* fromImage = mgr.LoadFromImage("image", img, GL_NEAREST, false, 0);
    Z3DTexture* wall = mgr.LoadFromFile(file.c_str(), GL_LINEAR, true, 0);
    // Gives the file texture a second user, so that the count has to survive the reload.
    ASSERT_NE(mgr.LoadFromFile(file.c_str(), GL_LINEAR, true, 0), nullptr);
    Z3DTexture* lost = mgr.LoadFromFile(gone.c_str(), GL_NEAREST, false, 0);
    Z3DTexture* kept = mgr.LoadFromImage("kept", img, GL_NEAREST, false, 0);
    ASSERT_TRUE(fromImage && wall && lost && kept);
    // Saved while the texture still exists, to compare with what is rebuilt from the file.
    const Bytes wallTexels = gltest::Texels(wall->id, GL_RGB, 3);
    const GLuint keptId = kept->id;

    // Deleted behind the manager's back, as a lost context would; the other GL names now exist.
    const GLuint ids[] = {fromImage->id, wall->id, lost->id};
    glDeleteTextures(3, ids);
    GLuint others[3];
    glGenTextures(3, others);
    // A generated name becomes a texture only once it is bound, so each one is bound and given a
    // single black texel.
    for (GLuint o : others) {
        glBindTexture(GL_TEXTURE_2D, o);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, "\0\0\0");
    }
    // Without its file this texture cannot be rebuilt, which forces the failure path.
    ASSERT_EQ(remove((dir / gone).c_str()), 0);

    const std::string log = CaptureLog([&] { mgr.ReloadTextures(); });
    // Only the wall picture is padded, from 12 x 6 to 16 x 8. The 4 x 4 file would need no
    // padding, so its failure adds just the one line.
    EXPECT_EQ(log, "TexMgr: image resized (12 x 6 -> 16 x 8)\nReload texture failed gone.bmp\n");
    EXPECT_EQ(mgr.FindTexture("image"), -1);  // dropped in the first pass, without a warning
    EXPECT_EQ(mgr.FindTexture(gone.c_str()), -1);
    ASSERT_EQ(mgr.FindTexture(file.c_str()), 1);
    // The existing record is refreshed in place with a new GL name. Pointers held by the game stay
    // valid, but a GL name copied from the record earlier does not.
    EXPECT_EQ(mgr.Slot(1)->texture, wall);
    EXPECT_EQ(mgr.Slot(1)->count, 2u);
    EXPECT_EQ(mgr.Slot(1)->origin, TEXSRC_FILE);
    EXPECT_TRUE(glIsTexture(wall->id));
    for (GLuint o : others)
        EXPECT_NE(wall->id, o);
    // GL lost these settings with the texture, so the reload has to apply them again from the
    // record.
    EXPECT_EQ(wall->filter, GL_LINEAR);
    EXPECT_EQ(wall->wrap, GL_REPEAT);
    EXPECT_TRUE(gltest::Texels(wall->id, GL_RGB, 3) == wallTexels);
    EXPECT_EQ(kept->id, keptId);  // a living texture is left alone
    EXPECT_EQ(mgr.FindTexture("kept"), 3);
    // These names were never registered with the manager, so the test deletes them itself.
    glDeleteTextures(3, others);
    delete img;
}

TEST_F(TexMgrTest, DestructorDeletesEveryTexture) {
    Z3DTexMgr* mgr = new Z3DTexMgr(finder, 4);
    ZOKImage* img = MakeImage(2, 2, 32);
    const GLuint a = mgr->LoadFromImage("a", img, GL_NEAREST, false, 0)->id;
    const GLuint b = mgr->LoadFromImage("b", img, GL_NEAREST, false, 0)->id;
    // A second user of b, not a third texture. The destructor must delete b in spite of its count
    // of 2, and the log speaks of 2 textures.
    mgr->LoadFromImage("b", img, GL_NEAREST, false, 0);
    // The image may go before the manager does, because the texels are in GL once the load
    // returns.
    delete img;
    ZOK::SetLogLevel(200);
    const std::string log = CaptureLog([&] { delete mgr; });
    ZOK::SetLogLevel(100);
    EXPECT_EQ(log, "~TexMgr: 2 textures deleted.\n");
    EXPECT_FALSE(glIsTexture(a));
    EXPECT_FALSE(glIsTexture(b));
}

}  // namespace
