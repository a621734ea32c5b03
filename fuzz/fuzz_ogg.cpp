// Ogg Vorbis reader (libvorbisfile on a memory file) over arbitrary bytes, with the page checksums made right so
// that mutations reach the decoder; every decoded sample is read.
#include "fuzz_sound_int.h"

// libvorbisfile 1.3.7 loses its list of serial numbers when ov_open_callbacks fails on a broken header; the bare
// library does the same with ov_fopen, and nothing outside it can free the list.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbisfile\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> pages = zokfuzz::WithOggChecksums(data, size);
    zokfuzz::LoadSound(pages.data(), pages.size(), SOUND_OGG);
    return 0;
}
