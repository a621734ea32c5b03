// WAV reader (PCM 8/16, Microsoft ADPCM, IMA ADPCM) over arbitrary bytes; every sample of a decoded sound is read and
// converted.
#include "fuzz_sound_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zokfuzz::LoadSound(data, size, SOUND_WAV);
    return 0;
}
