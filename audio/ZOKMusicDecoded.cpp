// Music streams of FLAC and MP3 files, read through their decoders as signed 16-bit little-endian blocks, and the
// band-limited rate conversion of music blocks with its filter carried from one block to the next.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "ZOKLog.h"
#include "ZOKMusic.h"
#include "ZOKPcmDecoder_int.h"
#include "ZOKResFile.h"
#include "ZOKResample_int.h"
#include "ZOKSound.h"
#include "ZOKSoundIO_int.h"

using namespace ZOKSoundIO;

bool ZOKMusic::LoadDecoder(ZOKResFile& f, int fileType) {
    if (!(f.GetMode() & ZOKResFile::READ) || f.GetState() != ZOKResFile::STATE_OK) {
        ZOK::WARN("Sound: bad file %s\n", FileName(f));
        return false;
    }
    decoder = fileType == SOUND_FLAC ? OpenFLAC(f) : OpenMP3(f);
    if (!decoder) return false;
    format = FMT_S16LSB;
    frequency = decoder->rate;
    channels = decoder->channels;
    start = 0;
    // Positions count the decoder's bytes. A stream that does not announce its length ends where its data ends.
    const unsigned int frame = 2u * (unsigned int)channels;
    const uint64_t cap = (uint64_t)(UINT_MAX / frame) * frame;
    total = (unsigned int)(decoder->frames ? std::min<uint64_t>(decoder->frames * frame, cap) : cap);
    return true;
}

bool ZOKMusic::LoadFLAC(ZOKResFile& f) {
    return LoadDecoder(f, SOUND_FLAC);
}

bool ZOKMusic::LoadMP3(ZOKResFile& f) {
    return LoadDecoder(f, SOUND_MP3);
}

bool ZOKMusic::Sinc() const {
    return frequency != targetFrequency && ValidFormat(targetFormat) && UseResampler(frequency, targetFrequency);
}

bool ZOKMusic::TailPending() const {
    return resampler && resampler->TailFrames() > 0;
}

bool ZOKMusic::ResampleBlock(int fmt, int nch, bool flush) {
    if (!resampler) {
        resampler = new (std::nothrow) Resampler;
        if (!resampler) return false;
    }
    const unsigned int from = (unsigned int)frequency, to = (unsigned int)targetFrequency;
    if (!resampler->Matches(from, to, (unsigned int)fmt, (unsigned int)nch) &&
        !resampler->Setup(from, to, (unsigned int)fmt, (unsigned int)nch))
        return false;
    // A block that could not be held (a source rate of a few hertz) ends the stream before any work is done; the
    // input in the buffer survives the growth.
    const uint64_t frameBytes = resampler->FrameBytes();
    const uint64_t most = flush ? resampler->TailFrames() : resampler->MaxOutFrames(length / frameBytes);
    if (!Reserve(most * frameBytes, length)) return false;
    unsigned int bytes = 0;
    const unsigned char* out = resampler->Convert(buffer, flush ? 0 : length, flush, bytes);
    if (!out) return false;
    if (bytes) memcpy(buffer, out, bytes);
    length = bytes;
    return true;
}
