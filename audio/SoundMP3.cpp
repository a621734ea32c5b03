// MPEG audio (layers 1 to 3) reader through libmpg123, whose read and seek callbacks work on the ZOKResFile.
// Layout as libmpg123 reads it:
//   an optional ID3v2 tag: "ID3", version (2 bytes), flags (1), size (4 bytes of 7 bits each, big-endian);
//   frames, each opening with a 4-byte header: 11 sync bits (all 1), version (2 bits; 01 is reserved), layer
//   (2 bits; 00 is reserved), CRC flag, bitrate index (4 bits; 1111 is invalid), rate index (2 bits; 11 is
//   reserved), padding, private bit, channel mode, ...; the first frame may be a Xing/LAME frame with the length
//   and the encoder delay and padding, which libmpg123 removes (gapless decoding);
//   an optional ID3v1 tag ("TAG", 128 bytes) at the end.
// Samples come out as signed 16 bits at the stream's own rate and channel count; a stream that changes either
// midway ends there.
#include <mpg123.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>
#include <new>

#include "ZOKLog.h"
#include "ZOKPcmDecoder_int.h"
#include "ZOKResFile.h"
#include "ZOKSound.h"
#include "ZOKSoundIO_int.h"

using namespace ZOKSoundIO;

namespace {

ssize_t ReadCb(void* source, void* buffer, size_t bytes) {
    ZOKResFile* file = static_cast<ZOKResFile*>(source);
    return (ssize_t)file->Read(buffer, (unsigned int)std::min<size_t>(bytes, 1u << 30));
}

off_t SeekCb(void* source, off_t offset, int whence) {
    ZOKResFile* file = static_cast<ZOKResFile*>(source);
    int64_t target = offset;
    if (whence == SEEK_CUR) {
        target += file->GetPos();
    } else if (whence == SEEK_END) {
        const uint64_t size = StreamSize(*file);
        if (!size) return -1;
        target += (int64_t)size;
        if (target == (int64_t)size) {
            // Memory and pack files refuse their end as a Seek target but are placed there by SeekEnd.
            file->SeekEnd();
            return (off_t)size;
        }
    } else if (whence != SEEK_SET) {
        return -1;
    }
    if (target < 0 || target > INT_MAX || !file->Seek((int)target, 0)) return -1;
    return (off_t)target;
}

class Mp3Decoder : public PcmDecoder {
  public:
    explicit Mp3Decoder(ZOKResFile& file) : m_file(file) {}
    ~Mp3Decoder() override {
        if (!m_mh) return;
        mpg123_close(m_mh);
        mpg123_delete(m_mh);
    }

    bool Open();
    unsigned int Read(unsigned char* out, unsigned int bytes) override;
    bool Seek(uint64_t frame) override;

  private:
    ZOKResFile& m_file;
    mpg123_handle* m_mh = nullptr;
    bool m_ended = false;
};

bool Mp3Decoder::Open() {
    // mpg123_init is a no-op in current libmpg123 but sets up the tables of older ones, once per process.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int err = MPG123_OK;
    m_mh = mpg123_new(nullptr, &err);
    if (!m_mh) return false;
    mpg123_param(m_mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    // A seek decodes this many frames before its target, so that the bit reservoir (up to 511 bytes back) and the
    // filter bank's overlap are primed as in a straight decode.
    mpg123_param(m_mh, MPG123_PREFRAMES, 5, 0.0);
    // Signed 16 bits at whatever rate and channel count the stream has: libmpg123 converts nothing else.
    mpg123_format_none(m_mh);
    const long* list = nullptr;
    size_t count = 0;
    mpg123_rates(&list, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(m_mh, list[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(m_mh, ReadCb, SeekCb, nullptr) != MPG123_OK) return false;
    if (mpg123_open_handle(m_mh, &m_file) != MPG123_OK) return false;
    long r = 0;
    int ch = 0, enc = 0;
    if (mpg123_getformat(m_mh, &r, &ch, &enc) != MPG123_OK) return false;
    if (r <= 0 || r > INT_MAX || (ch != 1 && ch != 2) || enc != MPG123_ENC_SIGNED_16) return false;
    rate = (int)r;
    channels = ch;
    // libmpg123's length is an estimate (the encoder's delay and padding are removed only while decoding): the
    // stream's length stays unknown, and it ends where its data ends.
    frames = 0;
    return true;
}

unsigned int Mp3Decoder::Read(unsigned char* out, unsigned int bytes) {
    const unsigned int frameBytes = 2u * (unsigned int)channels;
    bytes -= bytes % frameBytes;
    unsigned int done = 0;
    while (done < bytes && !m_ended) {
        size_t got = 0;
        const int rc = mpg123_read(m_mh, out + done, bytes - done, &got);
        done += (unsigned int)std::min<size_t>(got, bytes - done);
        if (rc == MPG123_NEW_FORMAT) {
            long r = 0;
            int ch = 0, enc = 0;
            if (mpg123_getformat(m_mh, &r, &ch, &enc) != MPG123_OK || r != rate || ch != channels ||
                enc != MPG123_ENC_SIGNED_16)
                m_ended = true;
            continue;
        }
        // The end of the data, an error, or a read that gave nothing: the stream ends here.
        if (rc != MPG123_OK || got == 0) m_ended = true;
    }
    return done - done % frameBytes;
}

bool Mp3Decoder::Seek(uint64_t frame) {
    m_ended = false;
    if (frame == 0) {
        // A new pass opens the stream afresh: libmpg123's seek to the start can leave its decoding state slightly
        // off the first pass's.
        mpg123_close(m_mh);
        m_file.SeekStart();
        if (mpg123_open_handle(m_mh, &m_file) == MPG123_OK) return true;
        m_ended = true;
        return false;
    }
    if (frame > (uint64_t)LONG_MAX || mpg123_seek(m_mh, (off_t)frame, SEEK_SET) < 0) {
        m_ended = true;
        return false;
    }
    return true;
}

}  // namespace

namespace ZOKSoundIO {

PcmDecoder* OpenMP3(ZOKResFile& file) {
    Mp3Decoder* dec = new (std::nothrow) Mp3Decoder(file);
    if (dec && dec->Open()) return dec;
    delete dec;
    ZOK::WARN("Sound: bad mp3 file %s.\n", FileName(file));
    return nullptr;
}

}  // namespace ZOKSoundIO

bool ZOKSound::LoadMP3(ZOKResFile& file) {
    return LoadDecoded(*this, file, SOUND_MP3);
}
