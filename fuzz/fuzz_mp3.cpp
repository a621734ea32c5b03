// MPEG audio reader (libmpg123 on a memory file) over arbitrary bytes, as a sound and as a music stream.
#include "fuzz_decoded_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zokfuzz::FuzzDecoded(data, size, SOUND_MP3);
    return 0;
}
