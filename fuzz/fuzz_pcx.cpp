// PCX reader over arbitrary bytes; every pixel and palette entry of a decoded image is read.
#include <cstdint>
#include <cstring>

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
        if (!img.Load(in, IMG_PCX)) return 0;
    }
    unsigned sum = 0;
    for (size_t i = 0; i < (size_t)img.pitch * img.height; i++)
        sum += img.pixels[i];
    if (img.palette)
        for (unsigned i = 0; i < img.palette->count; i++)
            sum += img.palette->colours[i].r;
    volatile unsigned sink = sum;
    (void)sink;
    // What was read is written back and read again unchanged.
    if ((size_t)img.pitch * img.height > (1u << 22) || img.width > 0x7FFE) return 0;
    const size_t out = 128 + (size_t)img.height * img.BytesPerPixel() * (2 * img.width + 1) + 769;
    ZOKMemFile file((unsigned)out, 3, nullptr, false, nullptr);
    if (!img.Save(file, IMG_PCX)) __builtin_trap();
    file.SeekStart();
    ZOKImage back;
    if (!back.Load(file, IMG_PCX) || back.pitch != img.pitch || back.height != img.height ||
        memcmp(back.pixels, img.pixels, (size_t)img.pitch * img.height) != 0)
        __builtin_trap();
    return 0;
}
