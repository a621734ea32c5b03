// Helpers of the codec tests: pictures to encode, log capture, loading and saving through memory streams, and the
// pixels of an image or a reference decoder as RGB(A) bytes, top row first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../testutil.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKPal.h"

namespace imagetest {

using Bytes = std::vector<unsigned char>;

using zoktest::CaptureLog;

inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/**
 * A picture of horizontal runs, channels bytes per pixel. A run is one pixel when maxRun is 1, otherwise 1 to maxRun
 * pixels (with mixed, half of the runs are single pixels). With colours > 0 every pixel takes one of that many
 * colours; grey pictures have equal first three channels.
 */
inline Bytes Picture(unsigned w, unsigned h, unsigned channels, unsigned colours, unsigned maxRun, bool mixed,
                     bool grey, uint32_t seed) {
    Bytes out;
    uint32_t s = seed;
    auto next = [&s]() {
        s = s * 1103515245u + 12345u;
        return s >> 8;
    };
    unsigned char px[4] = {0, 0, 0, 255};
    unsigned run = 0;
    for (unsigned i = 0; i < w * h; i++) {
        if (run == 0) {
            if (maxRun <= 1 || (mixed && next() % 2))
                run = 1;
            else
                run = 1 + next() % maxRun;
            uint32_t v = next();
            if (colours) v = (v % colours) * 2654435761u;
            px[0] = (unsigned char)v;
            px[1] = grey ? px[0] : (unsigned char)(v >> 8);
            px[2] = grey ? px[0] : (unsigned char)(v >> 16);
            px[3] = (unsigned char)(v >> 24);
        }
        run--;
        out.insert(out.end(), px, px + channels);
    }
    return out;
}

/**
 * The image as RGB or RGBA bytes: 8-bit pixels through the palette (grey levels without one), 24/32-bit pixels from
 * b, g, r, and the fourth byte turned from transparency back into alpha.
 */
inline Bytes Pixels(const ZOKImage& img, unsigned channels) {
    Bytes out;
    const unsigned bytes = img.BytesPerPixel();
    for (unsigned i = 0; i < img.width * img.height; i++) {
        const unsigned char* p = img.pixels + (size_t)i * bytes;
        unsigned char px[4];
        if (bytes == 1) {
            if (img.palette) {
                EXPECT_LT(p[0], img.palette->count);
                const ZOKRGBA& c = img.palette->colours[p[0] % img.palette->count];
                px[0] = c.r, px[1] = c.g, px[2] = c.b;
            } else {
                px[0] = px[1] = px[2] = p[0];
            }
            px[3] = 255;
        } else {
            px[0] = p[2], px[1] = p[1], px[2] = p[0];
            px[3] = bytes == 4 ? (unsigned char)(255 - p[3]) : 255;
        }
        out.insert(out.end(), px, px + channels);
    }
    return out;
}

/** ImageMagick's decoding of file (options go before the output) as raw bytes of format ("rgb", "rgba"). */
inline Bytes Magick(const zoktest::TempDir& dir, const std::string& file, const std::string& format = "rgb",
                    const std::string& options = "") {
    std::string raw = dir / "magick.raw";
    EXPECT_TRUE(zoktest::Run("convert '" + file + "' " + options + " -depth 8 " + format + ":'" + raw + "'")) << file;
    return zoktest::ReadAll(raw);
}

#ifdef STBI_INCLUDE_STB_IMAGE_H
/**
 * stb_image's decoding with channels bytes per pixel; empty when it refuses the file. Static: each test file
 * builds its own stb_image for its own format.
 */
static inline Bytes Stb(const Bytes& file, unsigned channels) {
    int x, y, n;
    unsigned char* p = stbi_load_from_memory(file.data(), (int)file.size(), &x, &y, &n, (int)channels);
    if (!p) return {};
    Bytes out(p, p + (size_t)x * y * channels);
    stbi_image_free(p);
    return out;
}
#endif

inline bool LoadImage(ZOKImage& img, const Bytes& file, int format) {
    ZOKMemFile mem((unsigned)file.size(), ZOKResFile::READ, const_cast<unsigned char*>(file.data()), false);
    return img.Load(mem, format);
}

/** Writes the image into a memory block; returns the bytes written and sets *ok to the writer's result. */
inline Bytes SaveImage(ZOKImage& img, int format, bool* ok = nullptr) {
    ZOKMemFile mem(1 << 22, ZOKResFile::READ | ZOKResFile::WRITE | ZOKResFile::TRUNC);
    const bool saved = img.Save(mem, format);
    if (ok) *ok = saved;
    return Bytes(mem.GetData(), mem.GetData() + mem.GetPos());
}

}  // namespace imagetest
