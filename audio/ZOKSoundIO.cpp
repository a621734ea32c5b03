// Headers, chunk walks, Ogg callbacks and raw sample conversions shared by sounds and music streams.
// AIFF (big-endian): "FORM", u32 size, "AIFF", chunks (id, u32 size, data, a pad byte after an odd size);
//   "COMM": u16 channels, u32 frames, u16 bits, 80-bit extended rate; "SSND": u32 offset, u32 block size, samples
//   from offset bytes after these two fields.
// AU (big-endian after the magic): ".snd", u32 data offset, u32 data size (0xFFFFFFFF: to the end), u32 encoding
//   (2 8-bit signed, 3 16-bit signed), u32 rate, u32 channels.
// WAV: see SoundWAV.cpp.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "ZOKLog.h"
#include "ZOKResFile.h"
#include "ZOKSound.h"
#include "ZOKSoundIO_int.h"

namespace ZOKSoundIO {

namespace {

// Reads WAV, AIFF and AU headers into plain structures, lets libvorbisfile read from a ZOKResFile,
// and converts raw PCM samples. The header readers expect the stream at its start, check state and
// magic, and for WAV and AIFF walk the chunks from byte 12 with 64-bit positions. For Ogg, OggOpen
// prepares the stream through the callbacks, then OggRead fetches planar floats that Interleave
// packs into the wanted format. The sample helpers keep no state: they work on the caller's
// buffers, which must be large enough for the result.
const unsigned int ID_WAVE = 0x45564157;  // "WAVE"
// Ids are compared as Read32 returns them, first character in the lowest byte ('f' is the 0x66
// here), even in AIFF, whose sizes are read with ReadBE32.
const unsigned int ID_FMT = 0x20746D66;   // "fmt "
const unsigned int ID_AIFF = 0x46464941;  // "AIFF"
const unsigned int ID_COMM = 0x4D4D4F43;  // "COMM"
const unsigned int ID_SSND = 0x444E5353;  // "SSND"

bool IsOpen(const ZOKResFile& file) {
    return (file.GetMode() & ZOKResFile::READ) && file.GetState() == ZOKResFile::STATE_OK;
}

// The stream's size, leaving it at its end: for callers that seek elsewhere next.
uint64_t StreamEnd(ZOKResFile& file) {
    file.SeekEnd();
    return file.GetPos();
}

// Bytes from pos to the end of the stream.
uint64_t Left(uint64_t end, uint64_t pos) {
    // The difference is unsigned: without the test a position past the end would wrap to a huge
    // count and keep the chunk walks going.
    return end > pos ? end - pos : 0;
}

// Goes forwards, and each unit lands at or before the place it came from, so dst may be src: with
// U = 2, unit 3 of the result moves from byte 12 to byte 6.
template <unsigned U>
unsigned int DropOdd(const unsigned char* src, unsigned int n, unsigned char* dst) {
    for (unsigned int k = 0; k < n; ++k)
        memmove(dst + (size_t)k * U, src + (size_t)k * 2 * U, U);
    return n * U;
}

// Goes backwards, so dst may be src when the buffer has room for twice the data: the copies of
// unit k land at 2k and 2k + 1, past the units still to be read. The local copy keeps memcpy legal
// for unit 0, whose source and target then coincide.
template <unsigned U>
unsigned int Repeat(const unsigned char* src, unsigned int n, unsigned char* dst) {
    for (unsigned int k = n; k-- > 0;) {
        unsigned char unit[U];
        memcpy(unit, src + (size_t)k * U, U);
        memcpy(dst + (size_t)k * 2 * U, unit, U);
        memcpy(dst + (size_t)k * 2 * U + U, unit, U);
    }
    return n * 2 * U;
}

inline int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// n stereo frames of 16-bit samples to n mono samples; HI is the index of each sample's most significant byte.
template <bool SIGNED, unsigned HI>
void Mono16(const unsigned char* src, unsigned int n, unsigned char* dst) {
    for (unsigned int i = 0; i < n; ++i) {
        const unsigned char* p = src + 4 * (size_t)i;
        const int a = p[HI] << 8 | p[1 - HI], b = p[2 + HI] << 8 | p[3 - HI];
        // Unsigned samples rest at 32768, so a sum carries that offset twice and one is taken off:
        // 40000 + 30000 gives 37232. Signed samples just saturate: 30000 + 10000 gives 32767.
        const int v = SIGNED ? Clamp((int16_t)a + (int16_t)b, -32768, 32767) : Clamp(a + b - 32768, 0, 65535);
        unsigned char* q = dst + 2 * (size_t)i;
        // The shift is done unsigned so that a negative v splits into its two's complement bytes:
        // -2 gives 0xFF and 0xFE.
        q[HI] = (unsigned char)((unsigned int)v >> 8);
        q[1 - HI] = (unsigned char)v;
    }
}

}  // namespace

bool ValidFormat(unsigned int format) {
    switch (format) {
        case FMT_U8:
        case FMT_S8:
        case FMT_U16LSB:
        case FMT_S16LSB:
        case FMT_U16MSB:
        case FMT_S16MSB:
            return true;
        default:
            return false;
    }
}

const char* FormatName(unsigned int format) {
    switch (format) {
        case FMT_U8:
            return "8 bits unsigned";
        case FMT_S8:
            return "8 bits signed";
        case FMT_U16LSB:
            return "16 bits unsigned LSB";
        case FMT_S16LSB:
            return "16 bits signed LSB";
        case FMT_U16MSB:
            return "16 bits unsigned MSB";
        case FMT_S16MSB:
            return "16 bits signed MSB";
        default:
            return "unknown";
    }
}

const char* FileName(const ZOKResFile& file) {
    return file.GetName() ? file.GetName() : "";
}

// Rewinds after the magic so that the decoder reads the header from its first byte. The 0 for an
// unknown magic equals SOUND_AUTO, which Load takes as a refusal.
int DetectType(ZOKResFile& file) {
    const unsigned int magic = file.Read32();
    file.SeekStart();
    switch (magic) {
        case MAGIC_RIFF:
            return SOUND_WAV;
        case MAGIC_FORM:
            return SOUND_AIFF;
        case MAGIC_SND:
            return SOUND_AU;
        case MAGIC_OGGS:
            return SOUND_OGG;
        default:
            return 0;
    }
}

// Unlike StreamEnd this puts the position back, so it can be used between two reads of a header.
uint64_t StreamSize(ZOKResFile& file) {
    const unsigned int pos = file.GetPos();
    file.SeekEnd();
    const unsigned int end = file.GetPos();
    // A memory or pack file refuses its own end as a seek target: nothing is left to read there anyway.
    if (pos <= INT_MAX && pos < end) file.Seek((int)pos, 0);
    return end;
}

// Measures the stream on each call; a caller that already knows the end passes it to the other
// overload. The stream is left at its end, which is harmless because the walk seeks.
bool FindChunk(ZOKResFile& file, ChunkDef& def) {
    return FindChunk(file, def, StreamEnd(file));
}

bool FindChunk(ZOKResFile& file, ChunkDef& def, uint64_t end) {
    // The first chunk follows the 4-byte file id, the 4-byte size and the 4-byte form type.
    uint64_t pos = 12;
    // Positions are 64-bit: a huge chunk size must not wrap the walk back to an earlier chunk.
    while (Left(end, pos) >= 8 && pos <= INT_MAX) {
        // The seek is skipped when the stream already stands at the chunk, as it does when a walk
        // starts right after the 12-byte header.
        const bool there = file.GetState() == ZOKResFile::STATE_OK && file.GetPos() == pos;
        if (!there && !file.Seek((int)pos, 0)) return false;
        const unsigned int id = file.Read32();
        const unsigned int size = file.Read32();
        if (file.GetState() != ZOKResFile::STATE_OK) return false;
        // Written for every chunk visited, so after a false return def.size may belong to some
        // other chunk. On success the stream stands at the first data byte, the place def.position
        // names.
        def.size = size;
        if (id == def.id) {
            def.position = (unsigned int)(pos + 8);
            return true;
        }
        // A size of 17 at position 12 leads to 12 + 8 + 17 + 1 = 38, the 1 being the pad byte.
        // Even an empty chunk advances by 8, so the walk ends.
        pos += 8 + (uint64_t)size + (size & 1u);
    }
    return false;
}

bool ReadWavFormat(ZOKResFile& file, WavFormat& fmt) {
    const char* name = FileName(file);
    if (!IsOpen(file)) {
        ZOK::WARN("Sound: bad file %s\n", name);
        return false;
    }
    const unsigned int riff = file.Read32();
    // The size in the header is read only to get past it; the walk is bounded by the real length
    // of the stream.
    file.Read32();
    const unsigned int wave = file.Read32();
    if (riff != MAGIC_RIFF || wave != ID_WAVE) {
        ZOK::WARN("Sound: bad file type (not WAV) (%s)\n", name);
        return false;
    }
    fmt.streamsize = StreamEnd(file);
    ChunkDef def = {ID_FMT, 0, 0};
    if (!FindChunk(file, def, fmt.streamsize)) {
        ZOK::WARN("Sound: internal error\n");
        return false;
    }
    // FindChunk left the stream at the chunk's data, so these reads must keep the order of the
    // fields. The values are handed over as read, and judging them is up to the caller.
    fmt.encoding = file.Read16();
    fmt.channels = file.Read16();
    fmt.rate = file.Read32();
    fmt.byterate = file.Read32();
    fmt.blockalign = file.Read16();
    fmt.bits = file.Read16();
    return true;
}

// Converts an 80-bit extended number to an integer, dropping the fraction. With 0x40 as first byte
// the power of two is e + 1, and the top 31 mantissa bits shifted right by 29 - e give the value.
// For 44100 the bytes start 40 0E AC 44: e is 14, and 0xAC44 << 15 shifted right by 15 is 44100.
// Values below 2, negative ones and those from 2^30 up return 0.
unsigned int IEEE754_u32(const unsigned char* bytes) {
    const unsigned int e = bytes[1];
    if (bytes[0] != 0x40 || e > 28) return 0;
    const unsigned int mantissa =
        (unsigned int)bytes[2] << 23 | (unsigned int)bytes[3] << 15 | (unsigned int)bytes[4] << 7 | bytes[5] >> 1;
    return mantissa >> (29 - e);
}

bool ReadAiffHeader(ZOKResFile& file, AiffHeader& hdr) {
    const char* name = FileName(file);
    if (!IsOpen(file)) {
        ZOK::WARN("Sound: bad file %s\n", name);
        return false;
    }
    const unsigned int form = file.Read32();
    file.ReadBE32();
    const unsigned int aiff = file.Read32();
    if (form != MAGIC_FORM || aiff != ID_AIFF) {
        ZOK::WARN("Sound: not a valid AIFF file %s\n", name);
        return false;
    }
    // Starts from a fresh header so that no field survives from an earlier use of hdr.
    hdr = AiffHeader();
    const uint64_t end = StreamEnd(file);
    bool comm = false, ssnd = false;
    uint64_t pos = 12;
    // COMM and SSND may come in either order, and the walk stops once both are seen. On success
    // the stream is left inside the later one, so the caller has to seek to hdr.start before
    // reading samples.
    while (!(comm && ssnd) && Left(end, pos) >= 8 && pos <= INT_MAX) {
        if (!file.Seek((int)pos, 0)) break;
        const unsigned int id = file.Read32();
        const unsigned int size = file.ReadBE32();
        if (file.GetState() != ZOKResFile::STATE_OK) break;
        if (id == ID_COMM) {
            hdr.channels = file.ReadBE16();
            hdr.frames = file.ReadBE32();
            hdr.bits = file.ReadBE16();
            unsigned char rate[10] = {0};
            file.Read(rate, sizeof(rate));
            if ((hdr.bits != 8 && hdr.bits != 16) || hdr.channels < 1 || hdr.channels > 2) {
                ZOK::WARN("Sound: sample size not supported - %s\n", name);
                return false;
            }
            hdr.format = hdr.bits == 8 ? FMT_S8 : FMT_S16MSB;
            // Widened before multiplying: a 32-bit frame count times 2 channels times 2 bytes can
            // exceed 32 bits.
            hdr.size = (uint64_t)hdr.frames * hdr.channels * (hdr.bits / 8);
            hdr.rate = IEEE754_u32(rate);
            if (!hdr.rate) {
                ZOK::WARN("Sound: bad sample rate %s\n", name);
                return false;
            }
            comm = true;
        } else if (id == ID_SSND) {
            const unsigned int offset = file.ReadBE32();
            const unsigned int block = file.ReadBE32();
            // The 16 covers the chunk's id and size and the two fields just read: a chunk at 38
            // with offset 0 has its samples at 54.
            hdr.start = pos + 16 + offset;
            ZOK::WARN("Sound: offset=%d, datasize=%d, position=%d\n", (int)offset, (int)block, (int)hdr.start);
            ssnd = true;
        }
        pos += 8 + (uint64_t)size + (size & 1u);
    }
    // A break out of the walk happens with at least one of the two chunks still unseen, so it ends
    // in one of these refusals.
    if (!ssnd) return false;
    if (!comm) {
        ZOK::WARN("Sound: sample size not supported - %s\n", name);
        return false;
    }
    return true;
}

bool ReadAuHeader(ZOKResFile& file, AuHeader& hdr) {
    const char* name = FileName(file);
    if (!IsOpen(file)) {
        ZOK::WARN("Sound: bad file %s\n", name);
        return false;
    }
    if (file.Read32() != MAGIC_SND) {
        ZOK::WARN("Sound: not a valid AU file %s\n", name);
        return false;
    }
    hdr.offset = file.ReadBE32();
    const unsigned int size = file.ReadBE32();
    hdr.encoding = file.ReadBE32();
    hdr.rate = file.ReadBE32();
    hdr.channels = file.ReadBE32();
    // The upper limit on the rate keeps it representable as the signed int that a sound stores.
    if ((hdr.encoding != 2 && hdr.encoding != 3) || hdr.channels < 1 || hdr.channels > 2 || hdr.rate == 0 ||
        hdr.rate > INT_MAX) {
        ZOK::WARN("Sound: AU encoding not supported (%d) - %s\n", (int)hdr.encoding, name);
        return false;
    }
    hdr.format = hdr.encoding == 2 ? FMT_S8 : FMT_S16MSB;
    // With the size left open, a 1024-byte stream whose data starts at 24 gives 1000; an offset
    // past the end gives 0.
    hdr.size = size == 0xFFFFFFFFu ? Left(StreamSize(file), hdr.offset) : size;
    return true;
}

size_t ogg_read(void* buffer, size_t size, size_t count, void* source) {
    // Follows fread's contract, counting whole items; a zero size must leave here because it is a
    // divisor below.
    if (!size || !count) return 0;
    ZOKResFile* file = static_cast<ZOKResFile*>(source);
    // Caps a request at 2^30 bytes, rounded down to whole items, so that the cast to unsigned int
    // loses nothing. The library simply asks again for the rest.
    const size_t want = std::min<size_t>(count, (1u << 30) / size) * size;
    if (!want) return 0;
    return file->Read(buffer, (unsigned int)want) / size;
}

int ogg_seek(void* source, ogg_int64_t offset, int whence) {
    ZOKResFile* file = static_cast<ZOKResFile*>(source);
    if (!file->GetMode()) return -1;
    if (whence == SEEK_END && offset == 0) {
        // Memory and pack files refuse their end as a Seek target but are placed there by SeekEnd.
        file->SeekEnd();
        return 0;
    }
    // Seek takes an int, so an offset outside that range is refused instead of being cut to a
    // wrong position.
    if (offset < INT_MIN || offset > INT_MAX) return -1;
    return file->Seek((int)offset, whence) ? 0 : -1;
}

// Does nothing, so ov_clear leaves the ZOKResFile open: the caller keeps it, and it must outlive
// the OggVorbis_File.
int ogg_close(void*) {
    return 0;
}

long ogg_tell(void* source) {
    return (long)static_cast<ZOKResFile*>(source)->GetPos();
}

const ov_callbacks OGG_CALLBACKS = {ogg_read, ogg_seek, ogg_close, ogg_tell};

bool OggOpen(ZOKResFile& file, OggVorbis_File* vorbis) {
    if (ov_open_callbacks(&file, vorbis, nullptr, 0, OGG_CALLBACKS) < 0) return false;
    // Built once here, the codebooks are kept by each stream's vorbis_info and reused by libvorbisfile's own set-up.
    const long links = ov_streams(vorbis);
    // A chained stream has one vorbis_info per link, and each is tried, so a link that cannot be
    // set up fails the open instead of a later read.
    for (long i = 0; i < links; ++i) {
        vorbis_info* info = ov_info(vorbis, (int)i);
        vorbis_dsp_state dsp;
        if (!info || vorbis_synthesis_init(&dsp, info) != 0) {
            // Releases what the open acquired, so the caller has nothing to free after this false.
            ov_clear(vorbis);
            return false;
        }
        vorbis_dsp_clear(&dsp);
    }
    return true;
}

namespace {

// ov_read's rounding on x86-64: to nearest, ties to even, of the scaled sample, then clamped. Clamping first gives
// the same results inside the range and keeps huge values (and NaN, which becomes the low limit) defined.
inline int RoundSample(float v, float lo, float hi) {
    if (!(v > lo)) v = lo;
    if (v > hi) v = hi;
    // Ties go to the even neighbour in the default rounding mode: 0.5 gives 0, 1.5 and 2.5 both
    // give 2.
    return (int)lrintf(v);
}

#ifdef __SSE2__
inline __m128i RoundFour(const float* src) {
    // The operand order matters: _mm_max_ps returns its second operand when the first is NaN,
    // which yields the low limit just as RoundSample does.
    const __m128 v = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(src), _mm_set1_ps(32768.f)), _mm_set1_ps(-32768.f)),
                                _mm_set1_ps(32767.f));
    return _mm_cvtps_epi32(v);
}
#endif

// Interleaves n frames of channels planar float samples into format, as ov_read would write them.
void Interleave(float* const* pcm, int channels, long n, unsigned char* out, unsigned int format) {
    // Shared by the vector loops and the scalar one: of 1003 mono frames the first 1000 go eight
    // at a time and the last 3 singly. Formats other than FMT_S16LSB start the scalar loop at 0.
    long j = 0;
#ifdef __SSE2__
    if (format == FMT_S16LSB && channels == 1) {
        for (; j + 8 <= n; j += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j),
                             _mm_packs_epi32(RoundFour(pcm[0] + j), RoundFour(pcm[0] + j + 4)));
    } else if (format == FMT_S16LSB && channels == 2) {
        for (; j + 4 <= n; j += 4) {
            // The unpacking pairs the sides as l0 r0 l1 r1 and l2 r2 l3 r3, and the pack then
            // narrows all eight to 16 bits in that order.
            const __m128i l = RoundFour(pcm[0] + j), r = RoundFour(pcm[1] + j);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j),
                             _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r)));
        }
    }
#endif
    const bool wide = SampleBytes(format) == 2;
    const float scale = wide ? 32768.f : 128.f;
    // Shifts silence to the middle for unsigned formats: in 8 bits, 0.0 becomes 128, 0.5 becomes
    // 192 and -1.0 becomes 0.
    const int offset = (format & FMT_SIGNED) ? 0 : (wide ? 32768 : 128);
    const unsigned int hi = (format & FMT_BIGENDIAN) ? 0 : 1;
    unsigned char* o = out + (size_t)j * channels * (wide ? 2 : 1);
    for (; j < n; ++j) {
        for (int c = 0; c < channels; ++c) {
            const unsigned int v = (unsigned int)(RoundSample(pcm[c][j] * scale, -scale, scale - 1) + offset);
            if (wide) {
                o[hi] = (unsigned char)(v >> 8);
                o[1 - hi] = (unsigned char)v;
                o += 2;
            } else {
                *o++ = (unsigned char)v;
            }
        }
    }
}

}  // namespace

// ov_read_float plus a vectorised conversion of our own, in place of ov_read's sample-by-sample one.
long OggRead(OggVorbis_File* vorbis, unsigned char* buffer, uint64_t length, unsigned int format, int* section) {
    const vorbis_info* info = ov_info(vorbis, -1);
    if (!info || info->channels < 1) return OV_EINVAL;
    const unsigned int word = SampleBytes(format);
    // Asks for no more frames than fit: 4096 bytes of 16-bit stereo are 1024 frames. A length
    // below one frame returns 0, the same value as the end of the stream, so callers should offer
    // at least one frame.
    const int frames = (int)std::min<uint64_t>(length / (word * (unsigned)info->channels), INT_MAX);
    if (!frames) return 0;
    float** pcm = nullptr;
    long n = ov_read_float(vorbis, &pcm, frames, section);
    // 0 at the end and the library's negative error codes go to the caller unchanged.
    if (n <= 0) return n;
    // Looked up again because the read may have crossed into a link with another channel count,
    // and pcm has the layout of the new one.
    info = ov_info(vorbis, -1);
    if (!info || info->channels < 1) return OV_EINVAL;
    const uint64_t frameBytes = (uint64_t)word * (unsigned)info->channels;
    // A new section with more channels than the last can bring more bytes than asked for: the excess is dropped.
    if ((uint64_t)n * frameBytes > length) n = (long)(length / frameBytes);
    Interleave(pcm, info->channels, n, buffer, format);
    return (long)(n * frameBytes);
}

// An odd last byte is left as it is, since n counts whole samples.
void SwapBytes16(unsigned char* data, unsigned int size) {
    const size_t n = size / 2;
    size_t i = 0;
#ifdef __SSE2__
    // Eight samples per step: big-endian files are swapped at memory speed.
    for (; i + 8 <= n; i += 8) {
        __m128i* p = reinterpret_cast<__m128i*>(data + 2 * i);
        const __m128i v = _mm_loadu_si128(p);
        // Each 16-bit lane is rebuilt from two shifts: 0x1234 gives 0x3400 and 0x0012, together
        // 0x3412.
        _mm_storeu_si128(p, _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
    }
#endif
    for (; i < n; ++i)
        std::swap(data[2 * i], data[2 * i + 1]);
}

// Flipping the top bit moves a sample by half the range, so unsigned silence, 128, becomes signed
// 0, and a second call restores the data. Only the byte order of format matters here, not its sign
// bit.
void FlipSign(unsigned char* data, unsigned int size, unsigned int format) {
    if (SampleBytes(format) == 1) {
        for (unsigned int i = 0; i < size; ++i)
            data[i] ^= 0x80;
        return;
    }
    const unsigned int msb = (format & FMT_BIGENDIAN) ? 0 : 1;
    for (unsigned int i = msb; i < size; i += 2)
        data[i] ^= 0x80;
}

void Widen8to16(const unsigned char* src, unsigned int size, unsigned char* dst, bool bigEndian) {
    const unsigned int hi = bigEndian ? 0 : 1;
    // Runs from the end and reads b before writing, so dst may be src if it has room for twice the
    // size. The low byte is zero: 0x7F becomes 0x7F00.
    for (unsigned int i = size; i-- > 0;) {
        const unsigned char b = src[i];
        dst[2 * (size_t)i + (1 - hi)] = 0;
        dst[2 * (size_t)i + hi] = b;
    }
}

// Truncates without rounding, so 0x12FF becomes 0x12. Going forwards, it writes no byte that is
// still to be read, even when dst is src.
void Narrow16to8(const unsigned char* src, unsigned int size, unsigned char* dst, bool bigEndian) {
    const unsigned int hi = bigEndian ? 0 : 1;
    for (unsigned int i = 0; i < size / 2; ++i)
        dst[i] = src[2 * (size_t)i + hi];
}

unsigned int DropOddUnits(const unsigned char* src, unsigned int size, unsigned char* dst, unsigned int unitBytes) {
    // Counts pairs, so a last unit without a partner is dropped: 7 units give 3. unitBytes must
    // not be 0.
    const unsigned int n = size / unitBytes / 2;
    switch (unitBytes) {
        case 1:
            return DropOdd<1>(src, n, dst);
        case 2:
            return DropOdd<2>(src, n, dst);
        case 4:
            return DropOdd<4>(src, n, dst);
        default:
            for (unsigned int k = 0; k < n; ++k)
                memmove(dst + (size_t)k * unitBytes, src + (size_t)k * 2 * unitBytes, unitBytes);
            return n * unitBytes;
    }
}

unsigned int RepeatUnits(const unsigned char* src, unsigned int size, unsigned char* dst, unsigned int unitBytes) {
    // A partial unit at the end is dropped, so the returned byte count can be less than twice
    // size.
    const unsigned int n = size / unitBytes;
    switch (unitBytes) {
        case 1:
            return Repeat<1>(src, n, dst);
        case 2:
            return Repeat<2>(src, n, dst);
        case 4:
            return Repeat<4>(src, n, dst);
        default:
            // Same backward order as Repeat; memmove also covers unit 0 being copied onto itself
            // when both buffers are one.
            for (unsigned int k = n; k-- > 0;) {
                memmove(dst + (size_t)k * 2 * unitBytes + unitBytes, src + (size_t)k * unitBytes, unitBytes);
                memmove(dst + (size_t)k * 2 * unitBytes, src + (size_t)k * unitBytes, unitBytes);
            }
            return n * 2 * unitBytes;
    }
}

unsigned int MixToMono(const unsigned char* src, unsigned int size, unsigned char* dst, unsigned int format) {
    if (!ValidFormat(format)) return 0;
    if (SampleBytes(format) == 1) {
        const unsigned int n = size / 2;
        if (format & FMT_SIGNED) {
            for (unsigned int i = 0; i < n; ++i)
                dst[i] = (unsigned char)Clamp((signed char)src[2 * i] + (signed char)src[2 * i + 1], -128, 127);
        } else {
            // One of the two offsets of 128 is taken off: 200 + 100 gives 172, and silence, 128 +
            // 128, stays 128.
            for (unsigned int i = 0; i < n; ++i)
                dst[i] = (unsigned char)Clamp(src[2 * i] + src[2 * i + 1] - 128, 0, 255);
        }
        return n;
    }
    const unsigned int n = size / 4;
    switch (format) {
        case FMT_S16LSB:
            Mono16<true, 1>(src, n, dst);
            break;
        case FMT_S16MSB:
            Mono16<true, 0>(src, n, dst);
            break;
        case FMT_U16LSB:
            Mono16<false, 1>(src, n, dst);
            break;
        // Only FMT_U16MSB gets here, because ValidFormat has refused unknown codes and the 8-bit
        // ones have returned.
        default:
            Mono16<false, 0>(src, n, dst);
            break;
    }
    return n * 2;
}

}  // namespace ZOKSoundIO
