// JPEG reader over arbitrary bytes; every pixel and palette entry of a decoded image is read.
#include "fuzz_image_int.h"

namespace {

// Pixels of the first frame header, found by a plain scan for its marker; 0 when there is none.
uint64_t FramePixels(const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 9 <= size; i++)
        if (data[i] == 0xFF && data[i + 1] >= 0xC0 && data[i + 1] <= 0xCF && data[i + 1] != 0xC4 &&
            data[i + 1] != 0xC8 && data[i + 1] != 0xCC)
            return (uint64_t)(data[i + 5] << 8 | data[i + 6]) * (data[i + 7] << 8 | data[i + 8]);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Images the header makes huge only cost time in allocation and touching (the unit tests cover them): keep the
    // fuzzer on the parsing.
    if (FramePixels(data, size) > (1u << 22)) return 0;
    ZOKImage img;
    zokfuzz::LoadAndTouch(data, size, IMG_JPEG, img);
    return 0;
}
