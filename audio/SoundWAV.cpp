// RIFF WAVE reader: PCM 8/16 bits, Microsoft ADPCM, IMA ADPCM. Numbers little-endian:
//   "RIFF", u32 size, "WAVE", chunks (id, u32 size, data, a pad byte after an odd size) in any order.
//   "fmt ": u16 encoding (1 PCM, 2 MS ADPCM, 0x11 IMA ADPCM), u16 channels, u32 rate, u32 bytes per second,
//     u16 block align, u16 bits per sample; ADPCM: u16 extra size, u16 samples per block; MS ADPCM: u16 number of
//     coefficient pairs (7), 7 pairs of s16 coefficients.
//   "data": the samples (8-bit unsigned, 16-bit signed) or the ADPCM blocks.
// MS ADPCM block: per channel u8 predictor, then per channel s16 delta, s16 sample 1, s16 sample 2; the output
//   starts with the sample 2 frame, then the sample 1 frame, then 4-bit codes high nibble first (stereo: high left,
//   low right).
// IMA ADPCM block: per channel s16 sample, u8 step index, u8 reserved; then groups of 4 bytes per channel in turn,
//   each 8 samples of that channel, low nibble first.
// The decoder states live on the stack, so several files may be decoded at once.
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "ZOKLog.h"
#include "ZOKResFile.h"
#include "ZOKSound.h"
#include "ZOKSoundIO_int.h"

using namespace ZOKSoundIO;

namespace {

const unsigned int ID_DATA = 0x61746164;  // "data"

struct ADPCMParams {
    unsigned short channels;
    unsigned short blockalign;
};

struct MS_ADPCM_decodestate {
    int coef1, coef2;
    int delta;
    int sample1;  // the last sample
    int sample2;  // the one before it
};

struct MS_ADPCM_state {
    unsigned short channels;
    unsigned short blockalign;
    unsigned short samplesperblock;
    unsigned short ncoefs;
    short coef[7][2];
};

struct IMA_ADPCM_decodestate {
    int sample;
    int index;
};

struct IMA_ADPCM_state {
    unsigned short channels;
    unsigned short blockalign;
    unsigned short samplesperblock;
};

const int MS_ADAPTATION[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// Keeps delta * 768 and nibble * delta inside 32 bits on hostile input.
const int MS_MAX_DELTA = INT_MAX / 768;

const int IMA_STEPS[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                           25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                           88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                           307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                           1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                           3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                           12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int IMA_INDEX_ADJUST[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

inline int Clamp16(int64_t v) {
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : (int)v);
}
inline int S16(const unsigned char* p) {
    return (int16_t)(uint16_t)(p[0] | p[1] << 8);
}
inline void Put16(unsigned char* p, int v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)((unsigned int)v >> 8);
}

int InitMS_ADPCM(ZOKResFile& file, const ADPCMParams& params, MS_ADPCM_state& state) {
    state = MS_ADPCM_state();
    state.channels = params.channels;
    state.blockalign = params.blockalign;
    state.samplesperblock = file.Read16();
    state.ncoefs = file.Read16();
    if (state.ncoefs != 7) return -1;
    for (auto& pair : state.coef) {
        pair[0] = (short)file.Read16();
        pair[1] = (short)file.Read16();
    }
    return 0;
}

int InitIMA_ADPCM(ZOKResFile& file, const ADPCMParams& params, IMA_ADPCM_state& state) {
    state.channels = params.channels;
    state.blockalign = params.blockalign;
    state.samplesperblock = file.Read16();
    return 0;
}

inline int MS_ADPCM_nibble(MS_ADPCM_decodestate& s, unsigned int nibble) {
    const int64_t predicted = ((int64_t)s.sample1 * s.coef1 + (int64_t)s.sample2 * s.coef2) / 256;
    const int signedNibble = nibble & 8 ? (int)nibble - 16 : (int)nibble;
    const int sample = Clamp16(predicted + (int64_t)signedNibble * s.delta);
    int delta = MS_ADAPTATION[nibble] * s.delta / 256;
    s.delta = delta < 16 ? 16 : (delta > MS_MAX_DELTA ? MS_MAX_DELTA : delta);
    s.sample2 = s.sample1;
    s.sample1 = sample;
    return sample;
}

// Replaces *data (size bytes of blocks) by the decoded signed 16-bit little-endian samples.
int MS_ADPCM_decode(const MS_ADPCM_state& st, unsigned char** data, unsigned int* size) {
    const unsigned int ch = st.channels, align = st.blockalign, spb = st.samplesperblock;
    if (ch < 1 || ch > 2 || align == 0 || spb < 2) return -1;
    const uint64_t nibbles = (uint64_t)(spb - 2) * ch;
    if ((uint64_t)align < 7u * ch + (nibbles + 1) / 2) return -1;
    const unsigned int blocks = *size / align;
    const uint64_t outSize = (uint64_t)blocks * spb * ch * 2;
    if (outSize > UINT_MAX) return -1;
    unsigned char* out = new (std::nothrow) unsigned char[outSize];
    if (!out) return -1;
    unsigned char* o = out;
    for (unsigned int b = 0; b < blocks; ++b) {
        const unsigned char* in = *data + (size_t)b * align;
        MS_ADPCM_decodestate s[2];
        for (unsigned int c = 0; c < ch; ++c) {
            const unsigned int predictor = in[c];
            if (predictor >= 7) {
                delete[] out;
                return -1;
            }
            s[c].coef1 = st.coef[predictor][0];
            s[c].coef2 = st.coef[predictor][1];
            s[c].delta = in[ch + 2 * c] | in[ch + 2 * c + 1] << 8;
            s[c].sample1 = S16(in + 3 * ch + 2 * c);
            s[c].sample2 = S16(in + 5 * ch + 2 * c);
        }
        for (unsigned int c = 0; c < ch; ++c, o += 2)
            Put16(o, s[c].sample2);
        for (unsigned int c = 0; c < ch; ++c, o += 2)
            Put16(o, s[c].sample1);
        const unsigned char* p = in + 7 * ch;
        MS_ADPCM_decodestate& right = s[ch - 1];
        for (uint64_t n = 0; n < nibbles; n += 2, ++p) {
            Put16(o, MS_ADPCM_nibble(s[0], *p >> 4));
            o += 2;
            if (n + 1 < nibbles) {
                Put16(o, MS_ADPCM_nibble(right, *p & 15));
                o += 2;
            }
        }
    }
    delete[] * data;
    *data = out;
    *size = (unsigned int)outSize;
    return 0;
}

inline int IMA_ADPCM_nibble(IMA_ADPCM_decodestate& s, unsigned int nibble) {
    const int step = IMA_STEPS[s.index];
    int diff = step >> 3;
    if (nibble & 4) diff += step;
    if (nibble & 2) diff += step >> 1;
    if (nibble & 1) diff += step >> 2;
    s.sample = Clamp16(nibble & 8 ? (int64_t)s.sample - diff : (int64_t)s.sample + diff);
    const int index = s.index + IMA_INDEX_ADJUST[nibble & 7];
    s.index = index < 0 ? 0 : (index > 88 ? 88 : index);
    return s.sample;
}

// Eight samples of one channel from 4 bytes, written at a stride of the channel count.
inline void Fill_IMA_ADPCM_block(unsigned char* decoded, const unsigned char* encoded, unsigned int channels,
                                 IMA_ADPCM_decodestate& s) {
    const size_t stride = 2 * (size_t)channels;
    for (int i = 0; i < 4; ++i) {
        Put16(decoded, IMA_ADPCM_nibble(s, encoded[i] & 15));
        decoded += stride;
        Put16(decoded, IMA_ADPCM_nibble(s, encoded[i] >> 4));
        decoded += stride;
    }
}

int IMA_ADPCM_decode(const IMA_ADPCM_state& st, unsigned char** data, unsigned int* size) {
    const unsigned int ch = st.channels, align = st.blockalign, spb = st.samplesperblock;
    if (ch < 1 || ch > 2 || align == 0 || spb < 1 || (spb - 1) % 8 != 0) return -1;
    const unsigned int groups = (spb - 1) / 8;
    if ((uint64_t)align < 4u * ch * (1 + (uint64_t)groups)) return -1;
    const unsigned int blocks = *size / align;
    const uint64_t outSize = (uint64_t)blocks * spb * ch * 2;
    if (outSize > UINT_MAX) return -1;
    unsigned char* out = new (std::nothrow) unsigned char[outSize];
    if (!out) return -1;
    unsigned char* o = out;
    for (unsigned int b = 0; b < blocks; ++b) {
        const unsigned char* in = *data + (size_t)b * align;
        IMA_ADPCM_decodestate s[2];
        for (unsigned int c = 0; c < ch; ++c) {
            s[c].sample = S16(in + 4 * c);
            s[c].index = in[4 * c + 2] > 88 ? 88 : in[4 * c + 2];
            Put16(o + 2 * c, s[c].sample);
        }
        const unsigned char* p = in + 4 * ch;
        unsigned char* frame = o + 2 * ch;  // the second frame of the block
        for (unsigned int g = 0; g < groups; ++g, frame += 16 * ch) {
            for (unsigned int c = 0; c < ch; ++c, p += 4)
                Fill_IMA_ADPCM_block(frame + 2 * c, p, ch, s[c]);
        }
        o += (size_t)spb * ch * 2;
    }
    delete[] * data;
    *data = out;
    *size = (unsigned int)outSize;
    return 0;
}

}  // namespace

bool ZOKSound::LoadWAV(ZOKResFile& file) {
    WavFormat fmt;
    if (!ReadWavFormat(file, fmt)) return false;
    const char* name = FileName(file);
    channels = fmt.channels;
    frequency = (int)fmt.rate;
    const bool goodShape = fmt.channels >= 1 && fmt.channels <= 2 && fmt.rate != 0 && fmt.rate <= INT_MAX;
    const ADPCMParams params = {fmt.channels, fmt.blockalign};
    MS_ADPCM_state ms = {};
    IMA_ADPCM_state ima = {};
    switch (fmt.encoding) {
        case WAVE_PCM:
            if (!goodShape) {
                ZOK::WARN("Sound: Unknown WAV data format - %s\n", name);
                return false;
            }
            break;
        case WAVE_MS_ADPCM:
            file.Read16();
            if (InitMS_ADPCM(file, params, ms) < 0) {
                ZOK::WARN("Sound: InitMS_ADPCM failed - %s\n", name);
                return false;
            }
            break;
        case WAVE_IMA_ADPCM:
            file.Read16();
            if (InitIMA_ADPCM(file, params, ima) < 0) {
                ZOK::WARN("Sound: InitIMA_ADPCM failed - %s\n", name);
                return false;
            }
            break;
        default:
            ZOK::WARN("Sound: Unknown WAV data format - %s\n", name);
            return false;
    }
    // ADPCM data decodes to signed 16-bit whatever else the header says, so only 4-bit codes are taken.
    const bool adpcm = fmt.encoding != WAVE_PCM;
    if (!adpcm && fmt.bits == 8) {
        format = FMT_U8;
    } else if ((!adpcm && fmt.bits == 16) || (adpcm && fmt.bits == 4)) {
        format = FMT_S16LSB;
    } else {
        ZOK::WARN("Sound: unknown %d-bits PCM format - %s\n", (int)fmt.bits, name);
        return false;
    }
    ChunkDef def = {ID_DATA, 0, 0};
    if (!FindChunk(file, def, fmt.streamsize)) {
        ZOK::WARN("Sound: no data in file %s\n", name);
        return false;
    }
    const uint64_t end = fmt.streamsize;
    unsigned char* buffer = nullptr;
    unsigned int got = 0;
    if (def.size <= end - def.position) {
        buffer = new (std::nothrow) unsigned char[def.size];
        if (buffer) got = file.Read(buffer, def.size);
    }
    if (!buffer || got != def.size) {
        delete[] buffer;
        ZOK::WARN("Sound: error reading data - %s\n", name);
        return false;
    }
    unsigned int bytes = def.size;
    int decoded = 0;
    if (adpcm && !goodShape) {
        decoded = -1;
    } else if (fmt.encoding == WAVE_MS_ADPCM) {
        decoded = MS_ADPCM_decode(ms, &buffer, &bytes);
    } else if (fmt.encoding == WAVE_IMA_ADPCM) {
        decoded = IMA_ADPCM_decode(ima, &buffer, &bytes);
    }
    if (decoded < 0) {
        delete[] buffer;
        if (fmt.encoding == WAVE_MS_ADPCM)
            ZOK::WARN("Sound: MS_ADPCM_decode - %s\n", name);
        else
            ZOK::WARN("Sound: IMA_ADPCM_decode - %s\n", name);
        return false;
    }
    const unsigned int frame = SampleBytes(format) * channels;
    data = buffer;
    size = bytes - bytes % frame;
    return true;
}
