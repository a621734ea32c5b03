// Preparation of texture uploads without GL: every conversion loop (plain and processor-specific) against a
// per-pixel reference, over widths around the loops' block sizes, with and without padding, copied and in place.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <string>
#include <vector>

#include "Z3DTexPrep_int.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKPal.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Makes an image of repeatable pseudo-random bytes; the same arguments give the same picture. An
// 8-bit image gets a palette of the given number of entries, or none from here if that is 0. The
// caller deletes the image.
ZOKImage* Noise(unsigned w, unsigned h, unsigned bpp, unsigned colours, unsigned seed) {
    ZOKImage* img = new ZOKImage(w, h, bpp);
    for (size_t i = 0; i < (size_t)img->pitch * h; i++) {
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of such a generator repeat after very few
        // steps.
        img->pixels[i] = (unsigned char)(seed >> 16);
    }
    if (bpp == 8 && colours) {
        img->ReplacePalette(new ZOKPal(colours));
        for (unsigned i = 0; i < colours; i++)
            img->palette->colours[i] =
                ZOKRGBA{(unsigned char)(i * 5 + 3), (unsigned char)(i ^ 0x5A), (unsigned char)(255 - i), 9};
    }
    return img;
}

/** What GL must receive, pixel by pixel: padding is pixel value 0 converted. */
Bytes Reference(const ZOKImage& img, unsigned tw, unsigned th) {
    // Only 32-bit images keep a fourth byte; paletted and 24-bit ones both become three bytes a
    // pixel.
    const unsigned bytes = img.BytesPerPixel(), out = bytes == 4 ? 4 : 3;
    Bytes ref;
    for (unsigned y = 0; y < th; y++)
        for (unsigned x = 0; x < tw; x++) {
            // Stays zero outside the image, so padding takes the same conversion as a real pixel
            // of value 0. At 32 bits that gives an alpha of 255, and at 8 bits palette entry 0,
            // here (3, 90, 255).
            unsigned char src[4] = {0, 0, 0, 0};
            if (x < img.width && y < img.height)
                for (unsigned c = 0; c < bytes; c++)
                    src[c] = img.pixels[((size_t)y * img.width + x) * bytes + c];
            unsigned char px[4] = {0, 0, 0, 0};
            if (bytes == 1) {
                // Without a palette, or with an index past its end, the pixel stays black. With
                // 100 colours this applies to the indices 100 to 255.
                if (img.palette && src[0] < img.palette->count) {
                    const ZOKRGBA& e = img.palette->colours[src[0]];
                    px[0] = e.r, px[1] = e.g, px[2] = e.b;
                }
            } else {
                px[0] = src[2], px[1] = src[1], px[2] = src[0], px[3] = (unsigned char)(255 - src[3]);
            }
            ref.insert(ref.end(), px, px + out);
        }
    return ref;
}

TEST(Z3DTexPrep, EveryPathMatchesTheReference) {
    ZOK::SetLogLevel(0);
    // Widths just below, at and above 16 and 64 exercise both the block loops and their leftover
    // pixels. The powers of two need no padding on the right.
    const unsigned widths[] = {1, 2, 5, 15, 16, 21, 63, 64, 65, 100, 130, 256};
    for (int path : {0, 1}) {
        Z3DPrep::SetPath(path);
        for (unsigned bpp : {8u, 24u, 32u})
            for (unsigned colours : {256u, 100u, 0u}) {
                // The palette size matters only at 8 bits, so the other depths run once. That
                // makes 5 combinations, and 720 cases over 12 widths, 3 heights, both paths and
                // both modes.
                if (bpp != 8 && colours != 256) continue;
                for (unsigned w : widths)
                    for (unsigned h : {1u, 3u, 4u})
                        for (bool inPlace : {false, true}) {
                            SCOPED_TRACE("path " + std::to_string(path) + ", bpp " + std::to_string(bpp) + ", " +
                                         std::to_string(colours) + " colours, " + std::to_string(w) + " x " +
                                         std::to_string(h) + (inPlace ? ", in place" : ""));
                            // The seed depends on the size alone, so both paths convert the same
                            // bytes.
                            ZOKImage* img = Noise(w, h, bpp, colours, w * 31 + h);
                            // A conversion in place overwrites the image, so the reference is
                            // worked out from this copy.
                            ZOKImage original(img);
                            const unsigned tw = (unsigned)Z3DPrep::PowerOfTwo(w), th = (unsigned)Z3DPrep::PowerOfTwo(h);
                            const Bytes want = Reference(original, tw, th);
                            Z3DPrep::Upload up;
                            ASSERT_TRUE(Z3DPrep::Prepare(*img, inPlace, 0, up));
                            EXPECT_EQ(up.width, tw);
                            EXPECT_EQ(up.height, th);
                            EXPECT_EQ(up.format, bpp == 32 ? GL_RGBA : GL_RGB);
                            ASSERT_NE(up.pixels, nullptr);
                            // Checks the padded picture to its last byte: 5 x 3 at 24 bits becomes
                            // 8 x 4 x 3 = 96 bytes.
                            EXPECT_TRUE(Bytes(up.pixels, up.pixels + want.size()) == want);
                            if (!inPlace) {
                                EXPECT_EQ(img->width, w);
                                EXPECT_TRUE(Bytes(img->pixels, img->pixels + (size_t)img->pitch * h) ==
                                            Bytes(original.pixels, original.pixels + (size_t)original.pitch * h));
                            } else {
                                EXPECT_EQ(img->width, tw);
                                EXPECT_EQ(img->height, th);
                            }
                            // The buffer is what the caller must free, not the pixels pointer,
                            // which may point into the image. A null buffer is fine here, as
                            // delete[] then does nothing.
                            delete[] up.buffer;
                            delete img;
                        }
            }
    }
    // The chosen path stays set between tests, so it is returned to 1 along with the log level.
    Z3DPrep::SetPath(1);
    ZOK::SetLogLevel(100);
}

TEST(Z3DTexPrep, OneByteFormatsAndSizes) {
    ZOK::SetLogLevel(0);
    ZOKImage* img = Noise(3, 2, 8, 0, 5);
    for (unsigned format : {(unsigned)GL_ALPHA, (unsigned)GL_LUMINANCE, (unsigned)GL_LUMINANCE_ALPHA}) {
        Z3DPrep::Upload up;
        ASSERT_TRUE(Z3DPrep::Prepare(*img, false, format, up));
        const unsigned n = format == GL_LUMINANCE_ALPHA ? 2 : 1;
        ASSERT_EQ(up.width, 4u);
        ASSERT_EQ(up.height, 2u);
        // Each source row has 3 bytes and each output row 4 pixels. GL_LUMINANCE_ALPHA writes
        // every byte twice, and the fourth column is 0.
        for (unsigned y = 0; y < 2; y++)
            for (unsigned x = 0; x < 4; x++)
                for (unsigned k = 0; k < n; k++)
                    EXPECT_EQ(up.pixels[(y * 4 + x) * n + k], x < 3 ? img->pixels[y * 3 + x] : 0);
        delete[] up.buffer;
    }
    // Unpadded one-byte pixels go to GL as they are.
    ZOKImage* square = Noise(4, 4, 8, 0, 6);
    Z3DPrep::Upload up;
    ASSERT_TRUE(Z3DPrep::Prepare(*square, false, GL_ALPHA, up));
    // Nothing needs converting, so no copy is made and the pointer leads straight into the image.
    // The image must then stay alive until GL has taken the pixels.
    EXPECT_EQ(up.pixels, square->pixels);
    EXPECT_EQ(up.buffer, nullptr);
    // No padded size overflows, and none past what a texture's 16-bit size holds is taken.
    EXPECT_EQ(Z3DPrep::PowerOfTwo(0), 1u);
    // The result, 2^32, needs more than 32 bits, so PowerOfTwo has to return a wider type.
    EXPECT_EQ(Z3DPrep::PowerOfTwo(0xFFFFFFFFu), 1ull << 32);
    // 32769 is one more than 2^15 and would be padded to 65536, one past the largest 16-bit value.
    // A single row of one-byte pixels keeps the image small.
    ZOKImage* strip = new ZOKImage(32769, 1, 8);
    ASSERT_NE(strip->pixels, nullptr);
    EXPECT_FALSE(Z3DPrep::Prepare(*strip, true, 0, up));
    // The refusal comes before any change, so even an in-place call leaves the image at its old
    // width.
    EXPECT_EQ(strip->width, 32769u);
    delete strip;
    delete square;
    delete img;
    ZOK::SetLogLevel(100);
}

}  // namespace
