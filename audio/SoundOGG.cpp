// Ogg Vorbis reader through libvorbisfile, whose read, seek, close and tell callbacks work on the ZOKResFile
// (ZOKSoundIO.cpp). The samples are decoded straight into the mixer's format (signed 16-bit little-endian when the
// mixer is not open). A chained stream is read up to the first section whose rate or channel count differs.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "ZOKLog.h"
#include "ZOKMixer.h"
#include "ZOKResFile.h"
#include "ZOKSound.h"
#include "ZOKSoundIO_int.h"

using namespace ZOKSoundIO;

namespace {

// The output buffer starts at what the stream announces, but at most 16 times the stream's bytes (above the ratio
// of ordinary Vorbis qualities) or FIRST_BUFFER when that is larger, and doubles from there: a stream that claims
// far more samples than it holds costs only what it really decodes to, and an ordinary one is decoded without a copy.
const unsigned int FIRST_BUFFER = 1u << 20;
const uint64_t EXPANSION = 16;

bool Grow(unsigned char*& buffer, unsigned int& capacity, unsigned int used, unsigned int limit) {
    const unsigned int next = (unsigned int)std::min<uint64_t>((uint64_t)capacity * 2, limit);
    unsigned char* bigger = new (std::nothrow) unsigned char[next];
    if (!bigger) return false;
    memcpy(bigger, buffer, used);
    delete[] buffer;
    buffer = bigger;
    capacity = next;
    return true;
}

}  // namespace

bool ZOKSound::LoadOGG(ZOKResFile& file) {
    const char* name = FileName(file);
    if (!(file.GetMode() & ZOKResFile::READ) || file.GetState() != ZOKResFile::STATE_OK) {
        ZOK::WARN("Sound: bad file %s\n", name);
        return false;
    }
    const uint64_t streamBytes = StreamSize(file);
    OggVorbis_File vorbis;
    if (!OggOpen(file, &vorbis)) {
        ZOK::WARN("Sound: bad ogg file %s.\n", name);
        return false;
    }
    // libvorbisfile leaves a chained stream opened on its last section: start at the first.
    if (ov_streams(&vorbis) > 1) ov_raw_seek(&vorbis, 0);
    const vorbis_info* info = ov_info(&vorbis, -1);
    const ogg_int64_t frames = ov_pcm_total(&vorbis, -1);
    unsigned int out = FMT_S16LSB;
    const ZOKMixer* mixer = ZOKMixer::Instance();
    if (mixer && mixer->Initialized() && ValidFormat(mixer->obtained.format)) out = mixer->obtained.format;
    const unsigned int word = SampleBytes(out);
    if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0 || info->rate > INT_MAX || frames < 0 ||
        (uint64_t)frames > UINT_MAX / word / (unsigned)info->channels) {
        ov_clear(&vorbis);
        ZOK::WARN("Sound: bad ogg file %s.\n", name);
        return false;
    }
    frequency = (int)info->rate;
    channels = info->channels;
    const unsigned int total = (unsigned int)frames * word * (unsigned)channels;
    unsigned int capacity =
        (unsigned int)std::min<uint64_t>(total, std::max<uint64_t>(FIRST_BUFFER, streamBytes * EXPANSION));
    unsigned char* buffer = new (std::nothrow) unsigned char[capacity];
    if (!buffer) {
        ov_clear(&vorbis);
        return false;
    }
    unsigned int done = 0;
    int current = -1;
    while (done < total) {
        int section = 0;
        long got = -1;
        // Out of memory fails the load like a decoding error rather than keeping a silently cut sound.
        if (done < capacity || Grow(buffer, capacity, done, total))
            got = OggRead(&vorbis, buffer + done, capacity - done, out, &section);
        if (got == 0) break;
        if (got < 0) {
            delete[] buffer;
            ov_clear(&vorbis);
            return false;
        }
        if (section != current) {
            const vorbis_info* next = ov_info(&vorbis, -1);
            if (!next || next->rate != frequency || next->channels != channels) break;
            current = section;
        }
        done += (unsigned int)got;
    }
    ov_clear(&vorbis);
    data = buffer;
    size = done - done % (word * (unsigned)channels);
    format = out;
    return true;
}
