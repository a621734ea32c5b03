// GIF reader over arbitrary bytes; every pixel and palette entry of a decoded image is read.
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
        if (!img.Load(in, IMG_GIF)) return 0;
    }
    unsigned sum = 0;
    for (size_t i = 0; i < (size_t)img.pitch * img.height; i++)
        sum += img.pixels[i];
    if (img.palette)
        for (unsigned i = 0; i < img.palette->count; i++)
            sum += img.palette->colours[i].r;
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
