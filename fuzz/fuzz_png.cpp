// PNG reader over arbitrary bytes; every pixel and palette entry of a decoded image is read, and what was read is
// written back as PNG and read again unchanged. The chunks' CRCs are made right first: otherwise nearly every
// mutation stops at the first checksum and the fuzzer never reaches the decoder behind it.
#include <vector>

#include "fuzz_image_int.h"

namespace {

uint32_t Crc(const uint8_t* p, size_t n) {
    static uint32_t table[256];
    static const bool made = [] {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    (void)made;
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++)
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t BE32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Every whole chunk after the signature gets its right CRC.
void FixCrcs(std::vector<uint8_t>& png) {
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t len = BE32(&png[at]);
        if (len > png.size() - at - 12) return;
        const uint32_t crc = Crc(&png[at + 4], 4 + (size_t)len);
        uint8_t* p = &png[at + 8 + len];
        p[0] = (uint8_t)(crc >> 24), p[1] = (uint8_t)(crc >> 16), p[2] = (uint8_t)(crc >> 8), p[3] = (uint8_t)crc;
        at += 12 + (size_t)len;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Images the header makes huge only cost time in allocation and touching (the unit tests cover them): keep the
    // fuzzer on the parsing.
    if (size >= 24) {
        const uint64_t w = (uint64_t)data[16] << 24 | data[17] << 16 | data[18] << 8 | data[19];
        const uint64_t h = (uint64_t)data[20] << 24 | data[21] << 16 | data[22] << 8 | data[23];
        if (w * h > (1u << 22)) return 0;
    }
    std::vector<uint8_t> png(data, data + size);
    // Half of the inputs keep their CRCs as they come, so that damaged checksums stay covered too.
    if (size && (data[size - 1] & 1)) FixCrcs(png);
    ZOKImage img;
    if (!zokfuzz::LoadAndTouch(png.data(), png.size(), IMG_PNG, img) || !zokfuzz::SmallEnough(img)) return 0;
    // Stored rows plus their filter bytes, zlib's block overhead, the chunks and a full palette.
    const size_t raw = (size_t)img.pitch * img.height + img.height;
    zokfuzz::RoundTrip(img, IMG_PNG, IMG_PNG, raw + raw / 64 + 4096);
    return 0;
}
