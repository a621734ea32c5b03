// Ogg Vorbis reader (libvorbisfile on a memory file) over arbitrary bytes; every decoded sample is read.
#include "fuzz_sound_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zokfuzz::LoadSound(data, size, SOUND_OGG);
    return 0;
}
