// Music stream loaders (WAV, AIFF, AU, Ogg Vorbis, FLAC, MP3) over arbitrary bytes. The first byte picks the targets
// the blocks are converted to and the rate conversion mode; the rest is the stream (Ogg page checksums made right, so
// that mutations reach the decoder). Every byte of every block is read, and the stream is sought and read on.
#include <cstdint>

#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKMusic.h"
#include "ZOKSound.h"
#include "fuzz_sound_int.h"

// libvorbisfile 1.3.7 loses its list of serial numbers when ov_open_callbacks fails on a broken header, and nothing
// outside it can free the list.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbisfile\n";
}

namespace {

const unsigned FORMATS[] = {0x0008, 0x8008, 0x0010, 0x8010, 0x1010, 0x9010, 0, 0x1234};
const int RATES[] = {22050, 11025, 44100, 8000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (ZOK::SetLogLevel(0), true);
    (void)quiet;
    if (size < 2 || size > (1u << 24)) return 0;
    const unsigned sel = data[0];
    std::vector<uint8_t> stream = zokfuzz::WithOggChecksums(data + 1, size - 1);
    ZOKMemFile in((unsigned)stream.size(), 1, stream.data(), false, "fuzz");
    ZOKSound::SetResampler((sel >> 6) & 1);
    ZOKMusic music;
    music.ChangeFormat((int)FORMATS[sel & 7], RATES[(sel >> 3) & 3], 1 + ((sel >> 5) & 1));
    if (!music.Load(in, 0)) {
        if (music.type != 0 || music.NextData() != nullptr) __builtin_trap();
        return 0;
    }
    unsigned sum = zokfuzz::DrainMusic(music, 8);
    music.SetPosition(music.GetPosition() / 2 + sel);
    sum += zokfuzz::DrainMusic(music, 4);
    sum += music.GetPosition();
    music.ChangeFormat(0x8010, 44100, 2);
    sum += zokfuzz::DrainMusic(music, 4);
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
