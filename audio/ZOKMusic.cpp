// Music streams. The loaders read the headers only (WAV PCM, AIFF, AU as the sound decoders read them; Ogg Vorbis
// through libvorbisfile); each NextData reads at most 8192 source bytes from where the previous read ended and
// converts that block to the targets:
//   WAV/AIFF/AU: to mono, halve the rate while above the target, byte order, sign, sample size, double the rate
//   while below the target, to stereo (rates compared in Hz).
//   Ogg Vorbis: decoded straight into the target sample format; the rate doubled while below and halved while
//   above the target in 100 Hz units, then the channel count.
// Rate steps work on whole frames, so stereo keeps both sides.
#include "ZOKMusic.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "ZOKLog.h"
#include "ZOKMixer.h"
#include "ZOKPcmDecoder_int.h"
#include "ZOKResFile.h"
#include "ZOKResample_int.h"
#include "ZOKSound.h"
#include "ZOKSoundIO_int.h"

using namespace ZOKSoundIO;

namespace {

// A block never grows past this by rate doubling; a doubling that would, ends the stream instead. Real rates stay far
// below it (8192 bytes of 8-bit mono at 4000 Hz to 16-bit stereo 48000 Hz is 512 KiB); rates of a few Hz would
// otherwise double until the size wraps, allocating on the audio thread all the way.
const uint64_t MAX_BLOCK = (uint64_t)1 << 20;

// The conversions below handle mono and stereo only, so other counts are refused here. The Ogg
// path asks again during playback, because a chained stream can change its channel count from one
// section to the next.
bool ValidChannels(unsigned int n) {
    return n == 1 || n == 2;
}

// The largest whole-frame byte count within 32 bits.
unsigned int ClampTotal(uint64_t bytes, unsigned int frame) {
    // The cap is itself a multiple of frame, so a huge size cannot leave a partial frame at the
    // end. With a frame of 4 bytes the cap is 4294967292, and a size of 1003 becomes 1000. The
    // frame must not be 0.
    const uint64_t cap = (uint64_t)(UINT_MAX / frame) * frame;
    return (unsigned int)(std::min(bytes, cap) / frame * frame);
}

const char* TypeName(int type) {
    switch (type) {
        case SOUND_WAV:
            return "WAV";
        case SOUND_AIFF:
            return "AIFF";
        case SOUND_AU:
            return "AU";
        case SOUND_OGG:
            return "OGG";
        case SOUND_FLAC:
            return "FLAC";
        case SOUND_MP3:
            return "MP3";
        default:
            return "none";
    }
}

}  // namespace

// A targetFormat of 0 means that no target has been chosen yet; Load tests for it and then adopts
// the source's own format. The reseek flag starts true so that the first block positions the
// source itself.
ZOKMusic::ZOKMusic()
    : format(0),
      frequency(0),
      channels(0),
      buffer(nullptr),
      length(0),
      position(0),
      total(0),
      file(nullptr),
      start(0),
      type(0),
      targetFormat(0),
      targetFrequency(0),
      targetChannels(0),
      vorbis(nullptr),
      capacity(0),
      reseek(true),
      decoder(nullptr),
      resampler(nullptr) {}

ZOKMusic::ZOKMusic(const char* name) : ZOKMusic() {
    LoadName(name, 0);
}

ZOKMusic::~ZOKMusic() {
    Clear();
}

// Returns the object to the unloaded state but keeps the three targets, so a music loaded
// afterwards is still converted for the same device. The file is only forgotten, not closed or
// deleted: it belongs to the caller.
void ZOKMusic::Clear() {
    // This must come first: the audio thread may be inside NextData, using the buffer, the Ogg
    // stream or the decoder that are released below.
    ZOKMixer::StopUsersOf(this);
    format = 0;
    frequency = 0;
    channels = 0;
    length = 0;
    position = 0;
    total = 0;
    delete[] buffer;
    buffer = nullptr;
    capacity = 0;
    file = nullptr;
    start = 0;
    if (vorbis) {
        ov_clear(vorbis);
        delete vorbis;
        vorbis = nullptr;
    }
    delete decoder;
    decoder = nullptr;
    delete resampler;
    resampler = nullptr;
    type = 0;
    reseek = true;
}

bool ZOKMusic::Load(ZOKResFile& f, int fileType) {
    if (f.GetState() != ZOKResFile::STATE_OK) return false;
    // Detection runs before Clear, so a file of unrecognised type leaves the music already loaded
    // untouched. Past that point the old music is gone, even when the new one fails to load.
    if (fileType == SOUND_AUTO) {
        fileType = DetectType(f);
        if (fileType == 0) return false;
    }
    Clear();
    bool ok = false;
    switch (fileType) {
        case SOUND_WAV:
            ok = LoadWAV(f);
            break;
        case SOUND_AIFF:
            ok = LoadAIFF(f);
            break;
        case SOUND_AU:
            ok = LoadAU(f);
            break;
        case SOUND_OGG:
            ok = LoadOGG(f);
            break;
        case SOUND_FLAC:
            ok = LoadFLAC(f);
            break;
        case SOUND_MP3:
            ok = LoadMP3(f);
            break;
        default:
            break;
    }
    if (!ok) {
        Clear();
        return false;
    }
    type = fileType;
    // Only the pointer is kept and blocks are read from it during playback, so the file object
    // must outlive this music or the next Clear or Load.
    file = &f;
    reseek = true;
    // Without a target, the source's own format becomes the target and blocks pass through
    // unconverted. This happens on the first successful load only: a second file is converted to
    // the targets left by the first unless ChangeFormat is called.
    if (targetFormat == 0) {
        targetFormat = format;
        targetFrequency = frequency;
        targetChannels = channels;
    }
    return true;
}

bool ZOKMusic::LoadName(const char*, int) {
    return false;
}

bool ZOKMusic::Save(ZOKResFile&, int) {
    return false;
}

unsigned ZOKMusic::MemoryUsed() const {
    return capacity + (unsigned)sizeof(*this);
}

bool ZOKMusic::LoadWAV(ZOKResFile& f) {
    WavFormat fmt;
    if (!ReadWavFormat(f, fmt)) return false;
    const char* name = FileName(f);
    if (fmt.encoding == WAVE_MS_ADPCM) {
        ZOK::WARN("Sound: MS_ADPCM not supported - %s\n", name);
        return false;
    }
    if (fmt.encoding == WAVE_IMA_ADPCM) {
        ZOK::WARN("Sound: IMA_ADPCM not supported - %s\n", name);
        return false;
    }
    // The rate is stored in an int, hence the upper limit; a rate of 0 would give the rate
    // conversion nothing to scale from.
    if (fmt.encoding != WAVE_PCM || !ValidChannels(fmt.channels) || fmt.rate == 0 || fmt.rate > INT_MAX) {
        ZOK::WARN("Sound: Unknown WAV data format - %s\n", name);
        return false;
    }
    if (fmt.bits != 8 && fmt.bits != 16) {
        ZOK::WARN("Sound: unknown %d-bits PCM format - %s\n", fmt.bits, name);
        return false;
    }
    ChunkDef data = {0x61746164, 0, 0};  // "data"
    if (!FindChunk(f, data) || data.position > INT_MAX) {
        ZOK::WARN("Sound: no data in file %s\n", name);
        return false;
    }
    format = fmt.bits == 8 ? FMT_U8 : FMT_S16LSB;
    frequency = (int)fmt.rate;
    channels = fmt.channels;
    start = (int)data.position;
    // Trailing bytes that do not fill a frame are dropped, so for 16-bit stereo a data chunk of
    // 1003 bytes plays as 1000.
    total = ClampTotal(data.size, SampleBytes(format) * (unsigned int)channels);
    return true;
}

bool ZOKMusic::LoadAIFF(ZOKResFile& f) {
    AiffHeader hdr;
    if (!ReadAiffHeader(f, hdr)) return false;
    if (hdr.start > INT_MAX || hdr.rate > INT_MAX) return false;
    format = hdr.bits == 8 ? FMT_S8 : FMT_S16LSB;  // 16-bit blocks are swapped as they are read
    frequency = (int)hdr.rate;
    channels = (int)hdr.channels;
    start = (int)hdr.start;
    total = ClampTotal(hdr.size, SampleBytes(format) * hdr.channels);
    return true;
}

bool ZOKMusic::LoadAU(ZOKResFile& f) {
    AuHeader hdr;
    if (!ReadAuHeader(f, hdr)) return false;
    if (hdr.offset > INT_MAX || hdr.rate > INT_MAX) return false;
    // As for AIFF, the 16-bit case names the byte order that NextPCM produces by swapping each
    // block, not the order stored in the file. Both places must change together.
    format = hdr.encoding == 2 ? FMT_S8 : FMT_S16LSB;
    frequency = (int)hdr.rate;
    channels = (int)hdr.channels;
    start = (int)hdr.offset;
    total = ClampTotal(hdr.size, SampleBytes(format) * hdr.channels);
    return true;
}

// Opens the stream and sets up the units used for position and total. Failures after OggOpen leave
// vorbis set, and Load then calls Clear, which closes it.
bool ZOKMusic::LoadOGG(ZOKResFile& f) {
    const char* name = FileName(f);
    if (f.GetState() != ZOKResFile::STATE_OK) {
        ZOK::WARN("Sound: bad file %s\n", name);
        return false;
    }
    vorbis = new (std::nothrow) OggVorbis_File;
    if (!vorbis) return false;
    if (!OggOpen(f, vorbis)) {
        delete vorbis;
        vorbis = nullptr;
        ZOK::WARN("Sound: bad ogg file %s.\n", name);
        return false;
    }
    const vorbis_info* info = ov_info(vorbis, -1);
    const ogg_int64_t frames = ov_pcm_total(vorbis, -1);
    if (!info || !ValidChannels((unsigned int)info->channels) || info->rate <= 0 || info->rate > INT_MAX ||
        frames < 0) {
        ZOK::WARN("Sound: bad ogg file %s.\n", name);
        return false;  // Clear closes the stream
    }
    const ZOKMixer* mixer = ZOKMixer::Instance();
    // The decoder can deliver any of the sample formats, so this choice fixes the byte size in
    // which position and total are counted. With 16-bit stereo, 1000 frames give a total of 4000,
    // even if the targets later ask for 8-bit output.
    format = FMT_S16LSB;
    if (mixer && mixer->Initialized() && ValidFormat(mixer->obtained.format)) format = mixer->obtained.format;
    frequency = (int)info->rate;
    channels = info->channels;
    const unsigned int frame = SampleBytes(format) * (unsigned int)channels;
    total = ClampTotal((uint64_t)frames * frame, frame);
    // For Ogg, start holds the number of the logical stream last decoded, not a file offset; -1
    // means not known yet and makes the next block read the rate and channel count again.
    start = -1;
    return true;
}

void ZOKMusic::SetMixerFormat() {
    const ZOKMixer* mixer = ZOKMixer::Instance();
    if (!mixer || !mixer->Initialized()) return;
    ChangeFormat(mixer->obtained.format, mixer->obtained.freq, mixer->obtained.channels);
}

void ZOKMusic::ChangeFormat(int fmt, int freq, int nch) {
    // Returning early when nothing changes also keeps a channel that is playing this music from
    // being stopped. The values are stored as given; an invalid format is dealt with when a block
    // is converted.
    if ((unsigned int)fmt == targetFormat && freq == targetFrequency && nch == targetChannels) return;
    // The audio thread converts with the targets: no channel may play the music while they change.
    ZOKMixer::StopUsersOf(this);
    targetFormat = (unsigned int)fmt;
    targetFrequency = freq;
    targetChannels = nch;
}

// Makes room for n bytes, preserving the first keep bytes; callers about to overwrite the buffer
// pass 0. The buffer never shrinks, so steady playback soon stops allocating. On failure the old
// buffer and its contents remain, but on success a pointer returned earlier by NextData may be
// dangling.
bool ZOKMusic::Reserve(uint64_t n, unsigned int keep) {
    if (n <= capacity) return true;
    if (n > MAX_BLOCK) return false;
    unsigned char* grown = new (std::nothrow) unsigned char[n];
    if (!grown) return false;
    if (keep) memcpy(grown, buffer, keep);
    delete[] buffer;
    buffer = grown;
    capacity = (unsigned int)n;
    return true;
}

// Ends the pass and rewinds in one step: it returns null, and the following NextData begins again
// from the start of the music. Read, seek and allocation failures take the same path, so the
// caller sees them as an ordinary end.
unsigned char* ZOKMusic::EndOfStream() {
    position = 0;
    length = 0;
    reseek = true;
    if (type == SOUND_OGG) start = -1;
    if (resampler) resampler->Reset();
    return nullptr;
}

// The block returned is the object's own buffer, holding length bytes, and the next call
// overwrites it. Null means the end of a pass, a failure, or nothing loaded.
unsigned char* ZOKMusic::NextData() {
    if (type == 0 || !file) return nullptr;
    return type == SOUND_OGG ? NextOGG() : NextPCM();
}

// Single-byte samples have no byte order, so they are left alone and so is the flag in fmt;
// widening sets the order later.
void ZOKMusic::ConvEndian(int& fmt) {
    if (SampleBytes((unsigned int)fmt) != 2) return;
    SwapBytes16(buffer, length);
    fmt ^= FMT_BIGENDIAN;
}

void ZOKMusic::ConvSign(int& fmt) {
    FlipSign(buffer, length, (unsigned int)fmt);
    fmt ^= FMT_SIGNED;
}

void ZOKMusic::Conv8to16L(int& fmt) {
    if (SampleBytes((unsigned int)fmt) != 1 || !Reserve((uint64_t)length * 2, length)) return;
    Widen8to16(buffer, length, buffer, false);
    length *= 2;
    // Clears the size and byte order bits but keeps the sign bit, so 0x8008 becomes 0x8010. The
    // big-endian variant below turns the same 0x8008 into 0x9010.
    fmt = (fmt & ~0x1018) | 0x0010;
}

void ZOKMusic::Conv8to16B(int& fmt) {
    if (SampleBytes((unsigned int)fmt) != 1 || !Reserve((uint64_t)length * 2, length)) return;
    Widen8to16(buffer, length, buffer, true);
    length *= 2;
    fmt = (fmt & ~0x0008) | 0x1010;
}

void ZOKMusic::Conv16to8(int& fmt) {
    if (SampleBytes((unsigned int)fmt) != 2) return;
    Narrow16to8(buffer, length, buffer, (fmt & FMT_BIGENDIAN) != 0);
    length /= 2;
    fmt = (fmt & ~0x1010) | 0x0008;
}

// Doubles the block by repeating units of one whole frame: 8192 bytes of 16-bit stereo become
// 16384. Called with nch 1 on mono data, the same step makes stereo, since each sample is then
// written once for the left and once for the right. It fails only when the buffer cannot grow, and
// the callers then end the stream.
bool ZOKMusic::ConvMUL2(int fmt, int nch) {
    const unsigned int unit = SampleBytes((unsigned int)fmt) * (unsigned int)std::max(nch, 1);
    const uint64_t out = (uint64_t)(length / unit) * unit * 2;
    if (!Reserve(out, length)) return false;
    length = RepeatUnits(buffer, length, buffer, unit);
    return true;
}

void ZOKMusic::ConvDIV2(int fmt, int nch) {
    const unsigned int unit = SampleBytes((unsigned int)fmt) * (unsigned int)std::max(nch, 1);
    length = DropOddUnits(buffer, length, buffer, unit);
}

// Halves the block. The format code does not carry the channel count, so the caller must set its
// own count to 1 for the later steps to use the right frame size.
void ZOKMusic::ConvMono(int fmt) {
    length = MixToMono(buffer, length, buffer, (unsigned int)fmt);
}

unsigned char* ZOKMusic::NextPCM() {
    const bool sinc = Sinc();
    // With the sinc resampler the end of the stream first delivers the output its last samples complete.
    bool flush = false;
    if (position >= total) {
        if (!sinc || !TailPending()) return EndOfStream();
        flush = true;
        length = 0;
    } else {
        const unsigned int want = std::min(BLOCK, total - position);
        if (!Reserve(want, 0)) return EndOfStream();
        // Reads normally continue where the last one stopped, so a seek is needed only after a
        // load, an end or SetPosition. Nothing else may move the file's read position while the
        // music plays.
        if (reseek) {
            const uint64_t at = (uint64_t)(unsigned int)start + position;
            if (decoder) {
                // The decoder seeks in frames of 16-bit samples: for stereo, a position of 4000
                // bytes is frame 1000.
                if (!decoder->Seek(position / (2u * (unsigned int)channels))) return EndOfStream();
            } else if (at > INT_MAX || !file->Seek((int)at, 0)) {
                return EndOfStream();
            }
            if (resampler) resampler->Reset();
            reseek = false;
        }
        const unsigned int got = decoder ? decoder->Read(buffer, want) : file->Read(buffer, want);
        if (got == 0 && (!sinc || !TailPending())) return EndOfStream();  // the stream ends before its header's size
        if (got == 0) {
            flush = true;
            // Marks the source as used up, so that the next call goes straight to the end branch
            // instead of reading again.
            position = total;
        }
        position += got;
        length = got;
        if ((type == SOUND_AIFF || type == SOUND_AU) && SampleBytes(format) == 2) SwapBytes16(buffer, length);
    }

    int f = (int)format;
    int nch = channels;
    const unsigned int tf = targetFormat;
    if (f == (int)tf && frequency == targetFrequency && nch == targetChannels) return buffer;
    if (!ValidFormat(tf)) return buffer;
    if (nch == 2 && targetChannels == 1) {
        ConvMono(f);
        nch = 1;
    }
    // The sinc resampler replaces halving and doubling, on 16-bit data where there is any, as for sounds.
    bool resample = sinc;
    // 16-bit data is resampled before it may be narrowed to 8 bits; 8-bit data waits until after
    // the sample size step, so that it is resampled as 16-bit if the target is.
    if (resample && SampleBytes((unsigned int)f) == 2) {
        if (!ResampleBlock(f, nch, flush)) return EndOfStream();
        resample = false;
    }
    uint64_t r = frequency > 0 ? (uint64_t)frequency : 0;
    const uint64_t target = targetFrequency > 0 ? (uint64_t)targetFrequency : 0;
    // Both rates must be non-zero, because doubling 0 never reaches a target and the loop below
    // would not finish by itself.
    const bool rates = !sinc && r != 0 && target != 0;
    // Halving comes before the other steps so that they have less data to process. From 44100 to
    // 11025 Hz the loop runs twice and leaves a quarter of the block.
    while (rates && target < r) {
        r /= 2;
        ConvDIV2(f, nch);
    }
    // The order matters: byte order first, then sign, then size. Each step updates f, and the sign
    // step relies on f to know where the high byte of a sample lies.
    if ((f ^ (int)tf) & FMT_BIGENDIAN) ConvEndian(f);
    if ((f ^ (int)tf) & FMT_SIGNED) ConvSign(f);
    if ((f & 0xFF) != (int)(tf & 0xFF)) {
        // The mask removes the sign bit, which already matches by now, so 0x9010 and 0x1010 share
        // a case.
        switch (tf & 0x10FF) {
            case 0x0008:
                Conv16to8(f);
                break;
            case 0x0010:
                Conv8to16L(f);
                break;
            case 0x1010:
                Conv8to16B(f);
                break;
            default:
                break;
        }
    }
    if (resample && !ResampleBlock(f, nch, flush)) return EndOfStream();
    while (rates && target > r) {
        r *= 2;
        if (!ConvMUL2(f, nch)) return EndOfStream();
    }
    if (nch == 1 && targetChannels == 2 && !ConvMUL2(f, 1)) return EndOfStream();
    return buffer;
}

unsigned char* ZOKMusic::NextOGG() {
    if (!vorbis || !ValidChannels((unsigned int)channels)) return EndOfStream();
    // Decoded straight into the target sample format; position and total count source-format bytes.
    const unsigned int decodeFormat = ValidFormat(targetFormat) ? targetFormat : format;
    if (position >= total) {
        if (!Sinc() || !TailPending()) return EndOfStream();
        length = 0;
        return ConvertOGG(decodeFormat, true);
    }
    const unsigned int srcFrame = SampleBytes(format) * (unsigned int)channels;
    const unsigned int outFrame = SampleBytes(decodeFormat) * (unsigned int)channels;
    // The remaining source bytes are turned into frames and then into output bytes. With a 16-bit
    // stereo source format and an 8-bit target, 40000 bytes left are 10000 frames or 20000 output
    // bytes, so 8192 are requested. Decoding them advances position by 4096 frames, which is 16384
    // bytes.
    const uint64_t want = std::min<uint64_t>(BLOCK, (uint64_t)((total - position) / srcFrame) * outFrame);
    if (want == 0 || !Reserve(want, 0)) return EndOfStream();
    if (reseek) {
        // Going to frame 0 is enough here: reseek is set only by a load or an end of stream, while
        // SetPosition moves an Ogg stream at once and clears the flag.
        if (ov_pcm_seek(vorbis, 0) != 0) return EndOfStream();
        start = -1;
        reseek = false;
    }
    uint64_t done = 0;
    int section = start;
    int ref = start;
    // One read may return less than asked, so reads are repeated until the block is full, the data
    // ends or the section number changes.
    while (done < want) {
        const long n = OggRead(vorbis, buffer + done, want - done, decodeFormat, &section);
        if (n <= 0) break;  // the end of the data, or an error
        if (ref == -1) ref = section;
        done += (uint64_t)n;
        if (section != ref) break;
    }
    if (done == 0) {
        if (!Sinc() || !TailPending()) return EndOfStream();
        position = total;
        length = 0;
        return ConvertOGG(decodeFormat, true);
    }
    position += (unsigned int)std::min<uint64_t>(done / outFrame * srcFrame, total - position);
    length = (unsigned int)done;
    // Sections of a chained stream may differ in rate and channel count, so both are read again on
    // a change. This also happens on the first block after a rewind or seek, when start is -1.
    if (section != start) {
        start = section;
        const vorbis_info* info = ov_info(vorbis, -1);
        if (!info || !ValidChannels((unsigned int)info->channels) || info->rate <= 0 || info->rate > INT_MAX)
            return EndOfStream();
        channels = info->channels;
        frequency = (int)info->rate;
    }
    return ConvertOGG(decodeFormat, false);
}

unsigned char* ZOKMusic::ConvertOGG(unsigned int decodeFormat, bool flush) {
    if (Sinc()) {
        // The same order as a sound's conversion: to mono, the rate, to stereo.
        int nch = channels;
        if (nch == 2 && targetChannels == 1) {
            ConvMono((int)decodeFormat);
            nch = 1;
        }
        if (!ResampleBlock((int)decodeFormat, nch, flush)) return EndOfStream();
        if (nch == 1 && targetChannels == 2 && !ConvMUL2((int)decodeFormat, 1)) return EndOfStream();
        return buffer;
    }
    // Rates in 100 Hz units; a rate below 100 Hz is not converted.
    uint64_t r = (uint64_t)frequency / 100;
    const uint64_t t = targetFrequency > 0 ? (uint64_t)targetFrequency / 100 : 0;
    if (r != 0 && t != 0) {
        while (t > r) {
            r *= 2;
            if (!ConvMUL2((int)decodeFormat, channels)) return EndOfStream();
        }
        while (t < r) {
            r /= 2;
            ConvDIV2((int)decodeFormat, channels);
        }
    }
    if (channels == 2 && targetChannels == 1)
        ConvMono((int)decodeFormat);
    else if (channels == 1 && targetChannels == 2 && !ConvMUL2((int)decodeFormat, 1))
        return EndOfStream();
    return buffer;
}

// Gives frames at the source's rate, not the device's, and counts what has been read rather than
// heard, so it runs ahead by up to a block. For 16-bit stereo, 8192 bytes read give 2048.
unsigned int ZOKMusic::GetPosition() {
    if (type == 0 || channels <= 0) return 0;
    if (type == SOUND_OGG) {
        const ogg_int64_t at = vorbis ? ov_pcm_tell(vorbis) : 0;
        return at > 0 ? (unsigned int)std::min<ogg_int64_t>(at, UINT_MAX) : 0;
    }
    return position / (unsigned int)channels / SampleBytes(format);
}

void ZOKMusic::SetPosition(unsigned int frames) {
    if (type == 0 || channels <= 0) return;
    const unsigned int frame = (unsigned int)channels * SampleBytes(format);
    // The product is formed in 64 bits so that a large frame number is limited to the end instead
    // of wrapping round to an early position.
    const unsigned int bytes = (unsigned int)std::min<uint64_t>((uint64_t)frames * frame, total);
    if (type == SOUND_OGG) {
        if (resampler) resampler->Reset();
        position = bytes;
        if (vorbis) ov_pcm_seek(vorbis, bytes / frame);
        start = -1;
        reseek = false;
        return;
    }
    // Only the position is noted here; NextPCM performs the seek before its next read. Asking for
    // the current position changes nothing, so playback continues without a reset of the
    // resampler.
    if (bytes != position) {
        position = bytes;
        length = 0;
        reseek = true;
    }
}

void ZOKMusic::PrintInfo() const {
    ZOK::LOG("Music stream format : %d Hz, %s (%X), %s, %d bytes (total)\n", frequency, FormatName(format), format,
             channels == 1 ? "Mono" : "Stereo", total);
    // The position, size and total are in bytes of the source format. For Ogg the start value is
    // the section number, or -1.
    ZOK::LOG("File: type: %s, pos: %d, size: %d, start: %d\n", TypeName(type), position, total, start);
    if (file) ZOK::LOG("      name: %s\n", FileName(*file));
}
