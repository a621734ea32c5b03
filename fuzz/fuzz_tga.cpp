// TGA reader over arbitrary bytes; every pixel and palette entry of a decoded image is read.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "ZOKCodecs.h"
#include "ZOKImage.h"
#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKPal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (ZOK::SetLogLevel(0), true);
    (void)quiet;
    if (size == 0 || size > (1u << 24)) return 0;
    ZOKImage img;
    {
        ZOKMemFile in((unsigned)size, 1, const_cast<uint8_t*>(data), false, nullptr);
        if (!img.Load(in, IMG_TGA)) return 0;
    }
    unsigned sum = 0;
    for (size_t i = 0; i < (size_t)img.pitch * img.height; i++)
        sum += img.pixels[i];
    if (img.palette)
        for (unsigned i = 0; i < img.palette->count; i++)
            sum += img.palette->colours[i].r;
    volatile unsigned sink = sum;
    (void)sink;
    // What was read is written back, raw and run-length, and read again unchanged (16-bit images are not written).
    if ((size_t)img.pitch * img.height > (1u << 22) || img.bpp == 15 || img.bpp == 16) return 0;
    for (int format : {IMG_TGA, IMG_TGA_RLE}) {
        const size_t out = 18 + 3 * 4096 + (size_t)img.height * img.width * (img.BytesPerPixel() + 1);
        ZOKMemFile file((unsigned)out, 3, nullptr, false, nullptr);
        if (!img.Save(file, format)) __builtin_trap();
        file.SeekStart();
        ZOKImage back;
        if (!back.Load(file, IMG_TGA) || back.pitch != img.pitch || back.height != img.height ||
            memcmp(back.pixels, img.pixels, (size_t)img.pitch * img.height) != 0)
            __builtin_trap();
    }
    return 0;
}
