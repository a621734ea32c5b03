// In-memory sounds: loading by file type and the conversions towards the mixer's format.
#include "ZOKSound.h"

#include <climits>
#include <new>

#include "ZOKLog.h"
#include "ZOKMixer.h"
#include "ZOKResFile.h"
#include "ZOKSoundIO_int.h"

using namespace ZOKSoundIO;

// Keeps one block of PCM samples together with its format, rate and channel count, and takes it
// from a file towards the mixer's format. Load clears the sound and hands the stream to one
// decoder; ChangeFormat chains the single conversion steps, each of which updates the field it
// affects so that the next step sees the true state. A step that needs a new buffer allocates it,
// calls Detach, fills it through a ZOKSoundIO helper and installs it with Replace.
ZOKSound::ZOKSound() : format(0), frequency(0), channels(0), data(nullptr), size(0) {}

ZOKSound::ZOKSound(const char* name) : ZOKSound() {
    LoadName(name, SOUND_AUTO);
}

ZOKSound::~ZOKSound() {
    Detach();
    delete[] data;
}

// Also for a sound without data: a channel playing it still reads the object at the end of each pass.
void ZOKSound::Detach() {
    ZOKMixer::StopUsersOf(this);
}

// Takes ownership of buffer and frees the old samples without stopping any channel, so Detach has
// to come first and buffer must not be data itself. The caller still has to update format,
// frequency or channels.
void ZOKSound::Replace(unsigned char* buffer, unsigned int newSize) {
    delete[] data;
    data = buffer;
    size = newSize;
}

void ZOKSound::Clear() {
    Detach();
    delete[] data;
    data = nullptr;
    format = 0;
    frequency = 0;
    channels = 0;
    size = 0;
}

bool ZOKSound::Load(ZOKResFile& file, int type) {
    if (file.GetState() != ZOKResFile::STATE_OK) return false;
    if (type == SOUND_AUTO) {
        type = DetectType(file);
        if (!type) return false;
    }
    // From here the old content is gone: a type without a case below ends like a failed decoder,
    // with an empty sound.
    Clear();
    bool ok = false;
    switch (type) {
        case SOUND_WAV:
            ok = LoadWAV(file);
            break;
        case SOUND_AIFF:
            ok = LoadAIFF(file);
            break;
        case SOUND_AU:
            ok = LoadAU(file);
            break;
        case SOUND_OGG:
            ok = LoadOGG(file);
            break;
        default:
            break;
    }
    if (!ok) Clear();
    return ok;
}

bool ZOKSound::Save(ZOKResFile&, int) {
    return false;
}

unsigned ZOKSound::MemoryUsed() const {
    return size + (unsigned)sizeof(*this);
}

void ZOKSound::PrintInfo() const {
    ZOK::LOG("Sound format : %d Hz, %s (%X), %s, %d bytes\n", frequency, FormatName(format), format,
             channels == 1 ? "Mono" : "Stereo", (int)size);
}

void ZOKSound::SetMixerFormat() {
    const ZOKMixer* mixer = ZOKMixer::Instance();
    if (!format || !mixer || !mixer->Initialized()) return;
    const SDL_AudioSpec& spec = mixer->obtained;
    if (format != spec.format || frequency != spec.freq || channels != spec.channels)
        ChangeFormat(spec.format, spec.freq, spec.channels);
}

void ZOKSound::ChangeFormat(int fmt, int freq, int chans) {
    // The results of the steps are not collected: after one fails the others still run, and the
    // fields go on describing what data really holds.
    if (!data) return;
    const unsigned int target = (unsigned int)fmt;
    // A rate of 0 cannot be reached by halving or doubling.
    const bool rates = frequency > 0 && freq > 0;
    // Mono and halving come before the sample steps, doubling and stereo after them, so the steps
    // between handle fewer bytes.
    if (channels == 2 && chans == 1) ConvMono();
    // Example: 22050 and 22000 both divide to 220 and need no step, while 44100 to 11025 halves
    // twice.
    if (rates && frequency / 100 != freq / 100 && frequency > freq) {
        while (frequency > freq && ConvFreqDIV2()) {
        }
    }
    // Byte order and sign are matched before the width: 0x9010 to 0x0008 goes through 0x8010 and
    // 0x0010 before the narrowing.
    if (((format ^ target) & FMT_BIGENDIAN) && (format & 0xFF) != 8) ConvEndian();
    if ((format ^ target) & FMT_SIGNED) ConvSign();
    if ((format & 0xFF) != (target & 0xFF)) {
        switch (target & 0x10FF) {
            case 0x0008:
                Conv16to8();
                break;
            case 0x0010:
                Conv8to16L();
                break;
            case 0x1010:
                Conv8to16B();
                break;
            default:
                break;
        }
    }
    // From 8000 to 44100 this doubles three times, to 16000, 32000 and 64000.
    if (rates && frequency / 100 != freq / 100 && frequency < freq) {
        // A doubling that would not fit stops the conversion.
        while (frequency < freq && ConvFreqMUL2()) {
        }
    }
    if (channels == 1 && chans == 2) ConvStereo();
}

bool ZOKSound::ConvEndian() {
    if (!data || SampleBytes(format) != 2) return false;
    Detach();
    SwapBytes16(data, size);
    format ^= FMT_BIGENDIAN;
    return true;
}

bool ZOKSound::ConvSign() {
    if (!data) return false;
    Detach();
    FlipSign(data, size, format);
    format ^= FMT_SIGNED;
    return true;
}

bool ZOKSound::Conv8to16L() {
    if (!data || (format & 0xFF) != 8 || size > UINT_MAX / 2) return false;
    unsigned char* out = new (std::nothrow) unsigned char[(size_t)size * 2];
    if (!out) return false;
    // Allocation comes before Detach, so a failure leaves the channels playing the old samples.
    Detach();
    Widen8to16(data, size, out, false);
    Replace(out, size * 2);
    // The sign bit is kept: 0x8008 becomes 0x8010.
    format = (format & ~0x0008u) | 0x0010u;
    return true;
}

bool ZOKSound::Conv8to16B() {
    if (!data || (format & 0xFF) != 8 || size > UINT_MAX / 2) return false;
    unsigned char* out = new (std::nothrow) unsigned char[(size_t)size * 2];
    if (!out) return false;
    Detach();
    Widen8to16(data, size, out, true);
    Replace(out, size * 2);
    format = (format & ~0x0008u) | 0x1010u;
    return true;
}

bool ZOKSound::Conv16to8() {
    if (!data || (format & 0xFF) != 16) return false;
    unsigned char* out = new (std::nothrow) unsigned char[size / 2];
    if (!out) return false;
    Detach();
    Narrow16to8(data, size, out, (format & FMT_BIGENDIAN) != 0);
    Replace(out, size / 2);
    // Clears the byte order along with the width: 0x9010 becomes 0x8008.
    format = (format & ~0x1010u) | 0x0008u;
    return true;
}

// The rate steps work on whole frames, so both sides of a stereo sound keep their own samples.
bool ZOKSound::ConvFreqDIV2() {
    if (!data) return false;
    const unsigned int frame = SampleBytes(format) * (channels == 2 ? 2 : 1);
    // Seven 4-byte frames, 28 bytes, give 28 / 4 / 2 * 4 = 12 bytes: three pairs, the seventh
    // frame having no partner.
    const unsigned int newSize = size / frame / 2 * frame;
    unsigned char* out = new (std::nothrow) unsigned char[newSize];
    if (!out) return false;
    Detach();
    DropOddUnits(data, size, out, frame);
    Replace(out, newSize);
    frequency /= 2;
    return true;
}

bool ZOKSound::ConvFreqMUL2() {
    // The byte count and the rate are both about to double, so each is checked against the limit
    // of its type.
    if (!data || size > UINT_MAX / 2 || frequency > INT_MAX / 2) return false;
    const unsigned int frame = SampleBytes(format) * (channels == 2 ? 2 : 1);
    unsigned char* out = new (std::nothrow) unsigned char[(size_t)size * 2];
    if (!out) return false;
    Detach();
    const unsigned int newSize = RepeatUnits(data, size, out, frame);
    Replace(out, newSize);
    frequency *= 2;
    return true;
}

bool ZOKSound::ConvMono() {
    // MixToMono writes nothing for an unknown format, so such a sound is refused before an
    // unfilled buffer could replace its data.
    if (!data || channels != 2 || !ValidFormat(format)) return false;
    const unsigned int sample = SampleBytes(format);
    const unsigned int newSize = size / (2 * sample) * sample;
    unsigned char* out = new (std::nothrow) unsigned char[newSize];
    if (!out) return false;
    Detach();
    MixToMono(data, size, out, format);
    Replace(out, newSize);
    channels = 1;
    return true;
}

bool ZOKSound::ConvStereo() {
    if (!data || channels != 1 || size > UINT_MAX / 2) return false;
    unsigned char* out = new (std::nothrow) unsigned char[(size_t)size * 2];
    if (!out) return false;
    Detach();
    const unsigned int newSize = RepeatUnits(data, size, out, SampleBytes(format));
    Replace(out, newSize);
    channels = 2;
    return true;
}
