// GIF reader over arbitrary bytes; every pixel and palette entry of a decoded image is read.
#include "fuzz_image_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZOKImage img;
    zokfuzz::LoadAndTouch(data, size, IMG_GIF, img);
    return 0;
}
