// FLAC reader through libFLAC's stream decoder, whose read, seek, tell, length and eof callbacks work on the
// ZOKResFile. Layout as libFLAC reads it:
//   "fLaC", then metadata blocks: 1 byte (bit 7 last block, bits 0-6 type), 3-byte big-endian length, payload;
//   the first block is STREAMINFO (type 0, 34 bytes: block sizes, frame sizes, 20-bit rate, 3-bit channels - 1,
//   5-bit bits per sample - 1, 36-bit total samples, MD5), then frames of 1 to 65535 samples per channel.
// Samples of every width come out as signed 16 bits: wider ones keep their 16 most significant bits (24-bit FLAC
// is shifted right by 8), narrower ones are shifted up. Only mono and stereo streams are taken.
#include <FLAC/stream_decoder.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "ZOKLog.h"
#include "ZOKPcmDecoder_int.h"
#include "ZOKResFile.h"
#include "ZOKSound.h"
#include "ZOKSoundIO_int.h"

using namespace ZOKSoundIO;

namespace {

// Largest frame: 65535 samples of two channels, 16 bits each.
const unsigned int MAX_FRAME_BYTES = 65535u * 2u * 2u;

// Frame samples [from, n) of every channel, interleaved as signed 16-bit little-endian; a width other than 16
// bits moves by shift. Samples outside 16 bits (a broken stream) are clamped.
template <int CH>
unsigned int Interleave(const FLAC__int32* const buffer[], unsigned int from, unsigned int n, int shift,
                        unsigned char* dst) {
    unsigned int i = from;
    unsigned char* p = dst;
#ifdef __SSE2__
    // Eight samples per step; the saturating pack is the clamp.
    if (shift >= 0) {
        const __m128i count = _mm_cvtsi32_si128(shift);
        const FLAC__int32* a = buffer[0];
        if (CH == 2) {
            const FLAC__int32* b = buffer[1];
            for (; i + 4 <= n; i += 4, p += 16) {
                const __m128i l = _mm_sra_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), count);
                const __m128i r = _mm_sra_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), count);
                const __m128i lr = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), lr);
            }
        } else {
            for (; i + 8 <= n; i += 8, p += 16) {
                const __m128i x = _mm_sra_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)), count);
                const __m128i y = _mm_sra_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 4)), count);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(x, y));
            }
        }
    }
#endif
    for (; i < n; ++i) {
        for (unsigned int c = 0; c < CH; ++c, p += 2) {
            const int64_t w =
                shift >= 0 ? (int64_t)(buffer[c][i] >> shift) : (int64_t)buffer[c][i] * ((int64_t)1 << -shift);
            const int32_t v = (int32_t)std::min<int64_t>(std::max<int64_t>(w, -32768), 32767);
            p[0] = (unsigned char)v;
            p[1] = (unsigned char)((uint32_t)v >> 8);
        }
    }
    return (unsigned int)(p - dst);
}

class FlacDecoder : public PcmDecoder {
  public:
    explicit FlacDecoder(ZOKResFile& file) : m_file(file), m_size(StreamSize(file)) {}
    ~FlacDecoder() override {
        if (m_dec) FLAC__stream_decoder_delete(m_dec);
        delete[] m_pending;
    }

    bool Open();
    unsigned int Read(unsigned char* out, unsigned int bytes) override;
    bool Seek(uint64_t frame) override;

  private:
    static FLAC__StreamDecoderReadStatus ReadCb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                void* self);
    static FLAC__StreamDecoderSeekStatus SeekCb(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self);
    static FLAC__StreamDecoderTellStatus TellCb(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self);
    static FLAC__StreamDecoderLengthStatus LengthCb(const FLAC__StreamDecoder*, FLAC__uint64* length, void* self);
    static FLAC__bool EofCb(const FLAC__StreamDecoder*, void* self);
    static FLAC__StreamDecoderWriteStatus WriteCb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* self);
    static void MetadataCb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* meta, void* self);
    static void ErrorCb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    /** Converts samples [from, n) of a frame into dst; returns bytes written. */
    unsigned int Convert(const FLAC__int32* const buffer[], unsigned int from, unsigned int n, int shift,
                         unsigned char* dst) const;

    ZOKResFile& m_file;
    uint64_t m_size;
    FLAC__StreamDecoder* m_dec = nullptr;
    bool m_info = false;
    // Where the write callback puts a frame: first into the caller's buffer, the rest into m_pending.
    unsigned char* m_out = nullptr;
    unsigned int m_outRoom = 0;
    unsigned int m_outDone = 0;
    unsigned char* m_pending = nullptr;
    unsigned int m_pendingLen = 0;
    unsigned int m_pendingPos = 0;
    bool m_atEnd = false;
};

FLAC__StreamDecoderReadStatus FlacDecoder::ReadCb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                  void* self) {
    FlacDecoder& d = *static_cast<FlacDecoder*>(self);
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    const unsigned int got = d.m_file.Read(buffer, (unsigned int)std::min<size_t>(*bytes, 1u << 30));
    *bytes = got;
    // A read that delivers nothing ends the stream, whether at its end or after a refused seek.
    return got ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus FlacDecoder::SeekCb(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self) {
    FlacDecoder& d = *static_cast<FlacDecoder*>(self);
    if (d.m_size && offset == d.m_size) {
        // Memory and pack files refuse their end as a Seek target but are placed there by SeekEnd.
        d.m_file.SeekEnd();
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    if (offset > INT_MAX || !d.m_file.Seek((int)offset, 0)) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus FlacDecoder::TellCb(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self) {
    *offset = static_cast<FlacDecoder*>(self)->m_file.GetPos();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FlacDecoder::LengthCb(const FLAC__StreamDecoder*, FLAC__uint64* length, void* self) {
    const uint64_t size = static_cast<FlacDecoder*>(self)->m_size;
    if (!size) return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    *length = size;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FlacDecoder::EofCb(const FLAC__StreamDecoder*, void* self) {
    const FlacDecoder& d = *static_cast<FlacDecoder*>(self);
    return d.m_file.Eof() || (d.m_size && d.m_file.GetPos() >= d.m_size);
}

void FlacDecoder::MetadataCb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* meta, void* self) {
    FlacDecoder& d = *static_cast<FlacDecoder*>(self);
    if (meta->type != FLAC__METADATA_TYPE_STREAMINFO || d.m_info) return;
    const FLAC__StreamMetadata_StreamInfo& si = meta->data.stream_info;
    d.rate = si.sample_rate <= INT_MAX ? (int)si.sample_rate : 0;
    d.channels = (int)si.channels;
    d.frames = si.total_samples;
    d.m_info = true;
}

unsigned int FlacDecoder::Convert(const FLAC__int32* const buffer[], unsigned int from, unsigned int n, int shift,
                                  unsigned char* dst) const {
    return channels == 2 ? Interleave<2>(buffer, from, n, shift, dst) : Interleave<1>(buffer, from, n, shift, dst);
}

FLAC__StreamDecoderWriteStatus FlacDecoder::WriteCb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                    const FLAC__int32* const buffer[], void* self) {
    FlacDecoder& d = *static_cast<FlacDecoder*>(self);
    const FLAC__FrameHeader& h = frame->header;
    // A frame whose layout differs from STREAMINFO's ends the stream rather than changing format midway.
    if ((int)h.channels != d.channels || h.bits_per_sample < 4 || h.bits_per_sample > 32)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const int shift = (int)h.bits_per_sample - 16;
    const unsigned int frameBytes = 2u * (unsigned int)d.channels;
    const unsigned int n = h.blocksize;
    const unsigned int direct = std::min(n, (d.m_outRoom - d.m_outDone) / frameBytes);
    if (direct) d.m_outDone += d.Convert(buffer, 0, direct, shift, d.m_out + d.m_outDone);
    d.m_pendingPos = 0;
    d.m_pendingLen = direct < n ? d.Convert(buffer, direct, n, shift, d.m_pending) : 0;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

bool FlacDecoder::Open() {
    m_dec = FLAC__stream_decoder_new();
    m_pending = new (std::nothrow) unsigned char[MAX_FRAME_BYTES];
    if (!m_dec || !m_pending) return false;
    FLAC__stream_decoder_set_md5_checking(m_dec, false);
    if (FLAC__stream_decoder_init_stream(m_dec, ReadCb, SeekCb, TellCb, LengthCb, EofCb, WriteCb, MetadataCb, ErrorCb,
                                         this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    if (!FLAC__stream_decoder_process_until_end_of_metadata(m_dec)) return false;
    return m_info && rate > 0 && (channels == 1 || channels == 2);
}

unsigned int FlacDecoder::Read(unsigned char* out, unsigned int bytes) {
    if (m_atEnd) return 0;
    const unsigned int frameBytes = 2u * (unsigned int)channels;
    bytes -= bytes % frameBytes;
    m_out = out;
    m_outRoom = bytes;
    m_outDone = 0;
    while (m_outDone < bytes) {
        if (m_pendingPos < m_pendingLen) {
            // What the last frame left over comes first.
            const unsigned int more = std::min(bytes - m_outDone, m_pendingLen - m_pendingPos);
            memcpy(out + m_outDone, m_pending + m_pendingPos, more);
            m_pendingPos += more;
            m_outDone += more;
            continue;
        }
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(m_dec);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state > FLAC__STREAM_DECODER_READ_FRAME) break;
        if (!FLAC__stream_decoder_process_single(m_dec)) break;
    }
    const unsigned int done = m_outDone;
    m_out = nullptr;
    m_outRoom = m_outDone = 0;
    return done;
}

bool FlacDecoder::Seek(uint64_t frame) {
    m_pendingLen = m_pendingPos = 0;
    m_out = nullptr;
    m_outRoom = m_outDone = 0;
    // libFLAC refuses a target at or past the last sample: there is simply nothing more to read.
    m_atEnd = frames && frame >= frames;
    if (m_atEnd) return true;
    // A decoder that aborted (a frame of another channel count) or failed a seek refuses to seek until flushed.
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(m_dec);
    if (state == FLAC__STREAM_DECODER_ABORTED || state == FLAC__STREAM_DECODER_SEEK_ERROR)
        FLAC__stream_decoder_flush(m_dec);
    if (FLAC__stream_decoder_seek_absolute(m_dec, frame)) return true;
    // libFLAC needs a flush after a failed seek before it decodes again.
    if (FLAC__stream_decoder_get_state(m_dec) == FLAC__STREAM_DECODER_SEEK_ERROR) FLAC__stream_decoder_flush(m_dec);
    m_pendingLen = m_pendingPos = 0;
    return false;
}

}  // namespace

namespace ZOKSoundIO {

PcmDecoder* OpenFLAC(ZOKResFile& file) {
    FlacDecoder* dec = new (std::nothrow) FlacDecoder(file);
    if (dec && dec->Open()) return dec;
    delete dec;
    ZOK::WARN("Sound: bad flac file %s.\n", FileName(file));
    return nullptr;
}

}  // namespace ZOKSoundIO

bool ZOKSound::LoadFLAC(ZOKResFile& file) {
    return LoadDecoded(*this, file, SOUND_FLAC);
}
