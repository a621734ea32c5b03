// PNG reader over arbitrary bytes; every pixel and palette entry of a decoded image is read, and what was read is
// written back as PNG and read again unchanged.
#include "fuzz_image_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Images the header makes huge only cost time in allocation and touching (the unit tests cover them): keep the
    // fuzzer on the parsing.
    if (size >= 24) {
        const uint64_t w = (uint64_t)data[16] << 24 | data[17] << 16 | data[18] << 8 | data[19];
        const uint64_t h = (uint64_t)data[20] << 24 | data[21] << 16 | data[22] << 8 | data[23];
        if (w * h > (1u << 22)) return 0;
    }
    ZOKImage img;
    if (!zokfuzz::LoadAndTouch(data, size, IMG_PNG, img) || !zokfuzz::SmallEnough(img)) return 0;
    // Stored rows plus their filter bytes, zlib's block overhead, the chunks and a full palette.
    const size_t raw = (size_t)img.pitch * img.height + img.height;
    zokfuzz::RoundTrip(img, IMG_PNG, IMG_PNG, raw + raw / 64 + 4096);
    return 0;
}
