// TGA reader over arbitrary bytes, from memory and from a disk file alike; every pixel and palette entry of a
// decoded image is read, and what was read is written back, raw and run-length, and read again unchanged (16-bit
// images are not written).
#include <initializer_list>

#include "fuzz_image_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZOKImage img;
    const bool ok = zokfuzz::LoadAndTouch(data, size, IMG_TGA, img);
    zokfuzz::SameFromDisk(data, size, IMG_TGA);
    if (!ok || !zokfuzz::SmallEnough(img) || img.bpp == 15 || img.bpp == 16) return 0;
    const size_t room = 18 + 3 * 4096 + (size_t)img.height * img.width * (img.BytesPerPixel() + 1);
    for (int format : {IMG_TGA, IMG_TGA_RLE})
        zokfuzz::RoundTrip(img, format, IMG_TGA, room);
    return 0;
}
