// GIF reader over arbitrary bytes; every pixel and palette entry of a decoded image is read.
#include "fuzz_image_int.h"

namespace {

// Pixels of the first image descriptor, found the way the loader finds it; 0 when there is none.
uint64_t FirstImagePixels(const uint8_t* data, size_t size) {
    if (size < 13) return 0;
    size_t p = 13;
    if (data[10] & 0x80) p += 3u << ((data[10] & 7) + 1);
    while (p < size) {
        const uint8_t c = data[p++];
        if (c == ',') {
            if (size - p < 9) return 0;
            return (uint64_t)(data[p + 4] | data[p + 5] << 8) * (data[p + 6] | data[p + 7] << 8);
        }
        if (c != '!') continue;
        p++;  // label
        while (p < size && data[p])
            p += data[p] + 1u;
        p++;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Images the descriptor makes huge only cost time in allocation and clearing (the unit tests cover them):
    // keep the fuzzer on the parsing.
    if (FirstImagePixels(data, size) > (1u << 22)) return 0;
    ZOKImage img;
    zokfuzz::LoadAndTouch(data, size, IMG_GIF, img);
    return 0;
}
