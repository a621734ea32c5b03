// Shape shared by the sound decoder targets: load arbitrary bytes from a memory file, read every sample the sound
// claims to hold, check the frame invariant, and run the conversions over the result.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ZOKLog.h"
#include "ZOKMemFile.h"
#include "ZOKMusic.h"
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

/**
 * Rewrites the checksum of every whole Ogg page in data. libogg drops a page whose checksum is wrong, so without
 * this almost every mutation of an Ogg stream would stop there instead of reaching the Vorbis headers and packets,
 * libvorbisfile's seeking and the stream callbacks.
 */
inline void FixOggChecksums(uint8_t* data, size_t size) {
    static uint32_t table[256];
    static const bool ready = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            table[i] = r;
        }
        return true;
    }();
    (void)ready;
    size_t at = 0;
    while (at + 27 <= size) {
        if (memcmp(data + at, "OggS", 4) != 0) {
            ++at;
            continue;
        }
        const size_t segments = data[at + 26];
        if (segments > size - at - 27) break;
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; ++i)
            length += data[at + 27 + i];
        if (length > size - at) break;
        memset(data + at + 22, 0, 4);
        uint32_t crc = 0;
        for (size_t i = 0; i < length; ++i)
            crc = (crc << 8) ^ table[((crc >> 24) ^ data[at + i]) & 0xFF];
        for (int k = 0; k < 4; ++k)
            data[at + 22 + k] = (uint8_t)(crc >> (8 * k));
        at += length;
    }
}

/** A copy of data with its Ogg page checksums made right. */
inline std::vector<uint8_t> WithOggChecksums(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    if (size) FixOggChecksums(copy.data(), size);
    return copy;
}

/** Reads up to blocks music blocks, touching every byte; a sum so that the reads are not optimised away. */
inline unsigned DrainMusic(ZOKMusic& music, int blocks) {
    unsigned sum = 0;
    for (int b = 0; b < blocks; ++b) {
        const unsigned char* p = music.NextData();
        if (!p) break;
        for (unsigned i = 0; i < music.length; ++i)
            sum += p[i];
    }
    return sum;
}

}  // namespace zokfuzz
