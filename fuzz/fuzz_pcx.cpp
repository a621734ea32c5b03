// PCX reader over arbitrary bytes; every pixel and palette entry of a decoded image is read, and what was read is
// written back and read again unchanged.
#include "fuzz_image_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZOKImage img;
    if (!zokfuzz::LoadAndTouch(data, size, IMG_PCX, img) || !zokfuzz::SmallEnough(img) || img.width > 0x8000) return 0;
    const size_t room = 128 + (size_t)img.height * img.BytesPerPixel() * (2 * img.width + 1) + 769;
    zokfuzz::RoundTrip(img, IMG_PCX, IMG_PCX, room);
    return 0;
}
