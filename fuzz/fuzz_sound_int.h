// Shape shared by the sound decoder targets: load arbitrary bytes from a memory file, read every sample the sound
// claims to hold, check the frame invariant, and run the conversions over the result.
#pragma once

#include <cstdint>

#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKSound.h"

namespace zokfuzz {

/**
 * Loads data as a sound of the given file type and touches every byte it claims, then converts it with the rate
 * conversion mode (0 halve/double, 1 sinc; -1: the last byte's low bit chooses). \returns whether it loaded
 */
inline bool LoadSound(const uint8_t* data, size_t size, int type, int resampler = -1) {
    static const bool quiet = (ZOK::SetLogLevel(0), true);
    (void)quiet;
    if (size == 0 || size > (1u << 24)) return false;
    ZOKSound::SetResampler(resampler >= 0 ? resampler : data[size - 1] & 1);
    ZOKSound sound;
    bool ok;
    {
        ZOKMemFile in((unsigned)size, 1, const_cast<uint8_t*>(data), false, nullptr);
        ok = sound.Load(in, type);
    }
    if (!ok) {
        if (sound.data || sound.size || sound.format) __builtin_trap();
        return false;
    }
    const unsigned frame = ((sound.format & 0xFF) == 16 ? 2u : 1u) * (unsigned)sound.channels;
    if ((sound.channels != 1 && sound.channels != 2) || sound.frequency <= 0 || sound.size % frame) __builtin_trap();
    unsigned sum = 0;
    for (unsigned i = 0; i < sound.size; i++)
        sum += sound.data[i];
    volatile unsigned sink = sum;
    (void)sink;
    // Conversions run on whatever the decoder produced; a tiny rate would only cost time in doubling.
    if (sound.frequency >= 4000 && sound.size <= (1u << 20)) {
        sound.ChangeFormat(0x1010, 44100, 3 - sound.channels);
        sound.ChangeFormat(0x8008, 11025, 1);
    }
    return true;
}

}  // namespace zokfuzz
