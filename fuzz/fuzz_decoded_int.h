// Shape shared by the FLAC and MP3 targets: the first byte chooses the rate conversion mode and the music targets,
// the rest is the stream, loaded as a sound (every sample touched and converted) and as a music stream (blocks
// drained, sought and drained again).
#pragma once

#include <cstdint>

#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKMusic.h"
#include "ZOKSound.h"
#include "fuzz_sound_int.h"

namespace zokfuzz {

inline void FuzzDecoded(const uint8_t* data, size_t size, int type) {
    static const unsigned FORMATS[] = {0x0008, 0x8008, 0x0010, 0x8010, 0x1010, 0x9010, 0x8010, 0x8010};
    static const int RATES[] = {44100, 22050, 48000, 11025};
    if (size < 2 || size > (1u << 24)) return;
    const unsigned sel = data[0];
    ZOKSound::SetResampler(sel >> 7);
    LoadSound(data + 1, size - 1, type, sel >> 7);
    ZOKMemFile in((unsigned)size - 1, 1, const_cast<uint8_t*>(data + 1), false, "fuzz");
    ZOKMusic music;
    music.ChangeFormat((int)FORMATS[sel & 7], RATES[(sel >> 3) & 3], 1 + ((sel >> 5) & 1));
    if (!music.Load(in, type)) {
        if (music.type != 0 || music.NextData() != nullptr) __builtin_trap();
        return;
    }
    unsigned sum = DrainMusic(music, 6);
    music.SetPosition(music.GetPosition() / 2 + (sel & 0x40 ? 100000 : 3));
    sum += DrainMusic(music, 3);
    sum += music.GetPosition();
    volatile unsigned sink = sum;
    (void)sink;
}

}  // namespace zokfuzz
