// The FLAC and MP3 types among the sound files: their detection, and whole-stream decoding into a sound.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "ZOKLog.h"
#include "ZOKPcmDecoder_int.h"
#include "ZOKResFile.h"
#include "ZOKSound.h"
#include "ZOKSoundIO_int.h"

namespace ZOKSoundIO {

int DetectExtraType(unsigned int magic) {
    if (magic == MAGIC_FLAC) return SOUND_FLAC;
    const unsigned char b0 = (unsigned char)magic, b1 = (unsigned char)(magic >> 8), b2 = (unsigned char)(magic >> 16);
    if (b0 == 'I' && b1 == 'D' && b2 == '3') return SOUND_MP3;
    const bool sync = b0 == 0xFF && (b1 & 0xE0) == 0xE0;
    const bool version = ((b1 >> 3) & 3) != 1, layer = ((b1 >> 1) & 3) != 0;
    const bool bitrate = (b2 >> 4) != 15, rate = ((b2 >> 2) & 3) != 3;
    return sync && version && layer && bitrate && rate ? SOUND_MP3 : 0;
}

bool LoadDecoded(ZOKSound& sound, ZOKResFile& file, int type) {
    const char* name = FileName(file);
    if (!(file.GetMode() & ZOKResFile::READ) || file.GetState() != ZOKResFile::STATE_OK) {
        ZOK::WARN("Sound: bad file %s\n", name);
        return false;
    }
    PcmDecoder* dec = type == SOUND_FLAC ? OpenFLAC(file) : OpenMP3(file);
    if (!dec) return false;
    const unsigned int frame = 2u * (unsigned int)dec->channels;
    // A FLAC header's length is exact: the stream ends there; one of unknown length (always MP3) ends where its data
    // ends. The buffer doubles from at most 1 MiB, so a stream that claims far more than it holds costs only what it
    // really decodes to.
    const uint64_t cap = (uint64_t)(UINT_MAX / frame) * frame;
    const uint64_t announced = dec->frames * frame;
    const uint64_t limit = dec->frames && announced < cap ? announced : cap;
    unsigned int capacity = (unsigned int)std::min<uint64_t>(announced ? std::min(announced, limit) : limit, 1u << 20);
    capacity = std::max(capacity - capacity % frame, frame);
    unsigned char* buffer = new (std::nothrow) unsigned char[capacity];
    unsigned int done = 0;
    while (buffer) {
        if (done == capacity) {
            if (capacity >= limit) break;
            const unsigned int next = (unsigned int)std::min<uint64_t>((uint64_t)capacity * 2, limit);
            unsigned char* bigger = new (std::nothrow) unsigned char[next];
            if (!bigger) break;
            memcpy(bigger, buffer, done);
            delete[] buffer;
            buffer = bigger;
            capacity = next;
        }
        const unsigned int got = dec->Read(buffer + done, capacity - done);
        if (!got) break;
        done += got;
    }
    sound.frequency = dec->rate;
    sound.channels = dec->channels;
    delete dec;
    if (!buffer) return false;
    sound.data = buffer;
    sound.size = done;
    sound.format = FMT_S16LSB;
    return true;
}

}  // namespace ZOKSoundIO
