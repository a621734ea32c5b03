// BMP reader over arbitrary bytes; a decoded image is written back and read again.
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
    // Images the header makes huge only cost time in allocation and clearing (the unit tests cover them):
    // keep the fuzzer on the parsing.
    if (size >= 30) {
        uint64_t w = 0, h = 0, bits = 0;
        if (data[14] == 12) {
            w = data[18] | data[19] << 8, h = data[20] | data[21] << 8, bits = data[24] | data[25] << 8;
        } else {
            w = data[18] | data[19] << 8 | data[20] << 16 | (uint64_t)data[21] << 24;
            h = data[22] | data[23] << 8 | data[24] << 16 | (uint64_t)data[25] << 24;
            bits = data[28] | data[29] << 8;
        }
        if (w * h * (bits < 8 ? 8 : bits) / 8 > (1u << 20)) return 0;
    }
    ZOKImage img;
    bool ok;
    {
        ZOKMemFile in((unsigned)size, 1, const_cast<uint8_t*>(data), false, nullptr);
        ok = img.Load(in, IMG_BMP);
    }
    // Touch every pixel and palette entry the fields describe, also after a failed load.
    unsigned sum = 0;
    for (size_t i = 0; i < (size_t)img.pitch * img.height; i++)
        sum += img.pixels[i];
    if (img.palette)
        for (unsigned i = 0; i < img.palette->count; i++)
            sum += img.palette->colours[i].r;
    volatile unsigned sink = sum;
    (void)sink;
    if (!ok) return 0;
    if ((size_t)img.pitch * img.height > (1u << 22)) return 0;
    size_t out = 54 + 1024 + ((size_t)img.pitch + 3) * img.height;
    ZOKMemFile file((unsigned)out, 3, nullptr, false, nullptr);
    if (!img.Save(file, IMG_BMP)) __builtin_trap();
    file.SeekStart();
    ZOKImage back;
    if (!back.Load(file, IMG_BMP) || back.pitch != img.pitch || back.height != img.height ||
        memcmp(back.pixels, img.pixels, (size_t)img.pitch * img.height) != 0)
        __builtin_trap();
    return 0;
}
