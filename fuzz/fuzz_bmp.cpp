// BMP reader over arbitrary bytes, from memory and from a disk file alike; a decoded image is written back and read
// again.
#include <cstdint>
#include <cstring>

#include "fuzz_image_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
    const bool ok = zokfuzz::LoadAndTouch(data, size, IMG_BMP, img);
    zokfuzz::SameFromDisk(data, size, IMG_BMP);
    if (!ok || !zokfuzz::SmallEnough(img)) return 0;
    zokfuzz::RoundTrip(img, IMG_BMP, IMG_BMP, 54 + 1024 + ((size_t)img.pitch + 3) * img.height);
    return 0;
}
