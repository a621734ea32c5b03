// Music streamed block by block from a WAV, AIFF, AU or Ogg Vorbis stream and converted on the fly.
#pragma once

#include <cstdint>

#include "ZOKResource.h"

class ZOKResFile;
struct OggVorbis_File;
namespace ZOKSoundIO {
class PcmDecoder;
class Resampler;
}  // namespace ZOKSoundIO

/**
 * A long piece played on a mixer channel without being held in memory: the music keeps the stream it was loaded
 * from and hands the mixer one block at a time (at most 8192 source bytes), converted to the target format.
 * The stream is not owned: the music only forgets it on Clear, and it must stay open, used by nothing else, until
 * then. While a channel plays the music, NextData, SetPosition and GetPosition run under the mixer's mutex; Load,
 * Clear and destruction first stop every channel that plays it.
 */
class ZOKMusic : public ZOKResource {
  public:
    /** Most source bytes read per block. */
    static constexpr unsigned int BLOCK = 8192;

    unsigned int format;    ///< sample format code of the source data as a read delivers it; 0 when empty
    int frequency;          ///< source rate
    int channels;           ///< source channel count, 1 or 2
    unsigned char* buffer;  ///< the current block, owned
    unsigned int length;    ///< bytes in the current block after conversion
    unsigned int position;  ///< source bytes delivered so far in the current pass
    unsigned int total;     ///< source bytes of sample data (whole frames), as the header says
    ZOKResFile* file;       ///< the stream read from; not owned
    int start;              ///< WAV/AIFF/AU: stream position of the first sample; Ogg: current logical stream or -1
    int type;               ///< SoundFileType of the stream; 0 when empty

    unsigned int targetFormat;  ///< format the blocks are converted to
    int targetFrequency;        ///< rate the blocks are converted to
    int targetChannels;         ///< channel count the blocks are converted to

    /** Empty, no targets. */
    ZOKMusic();
    /** Empty: loading by name is refused, since the music must keep its stream. */
    explicit ZOKMusic(const char* name);
    ~ZOKMusic() override;

    ZOKMusic(const ZOKMusic&) = delete;
    ZOKMusic& operator=(const ZOKMusic&) = delete;

    /** Forgets the stream (neither closed nor deleted) and frees the block; the targets stay. */
    void Clear();
    /**
     * Reads the headers of file (SOUND_AUTO detects the type) and keeps the stream for later blocks. The first
     * successful load sets the targets to the source format when none were set.
     */
    bool Load(ZOKResFile& file, int format) override;
    /** Refused: the stream must stay open. \returns false */
    bool LoadName(const char* name, int format = 0) override;
    /** Music is not written. \returns false */
    bool Save(ZOKResFile& file, int format) override;
    /** The block plus the object itself. */
    unsigned MemoryUsed() const override;
    /** Dump of format, stream position and name. */
    void PrintInfo() const;

    /** Targets become the mixer's obtained format, when the mixer is initialised. */
    void SetMixerFormat();
    /** Sets the targets. */
    void ChangeFormat(int format, int frequency, int channels);

    /**
     * Reads and converts the next block. \returns the block (length bytes), or null at the end of the stream, a
     * short read or a decoder error; the call after a null begins a new pass from the start.
     */
    unsigned char* NextData();
    /** Source frames delivered so far in this pass (the end of the current block); 0 when empty. */
    unsigned int GetPosition();
    /** Moves to a frame of the current pass (clamped to the end); the next NextData reads from there. */
    void SetPosition(unsigned int frames);

    // Block conversions on buffer and length; fmt is the block's current format.
    void ConvEndian(int& fmt);
    void ConvSign(int& fmt);
    void Conv8to16L(int& fmt);
    void Conv8to16B(int& fmt);
    void Conv16to8(int& fmt);
    /**
     * Doubles the rate (every frame of nch channels twice), or mono -> stereo with nch 1.
     * \returns false when the doubled block would be too large (it is then unchanged)
     */
    bool ConvMUL2(int fmt, int nch = 1);
    /** Halves the rate: keeps frames 0, 2, 4 ... of nch channels. */
    void ConvDIV2(int fmt, int nch = 1);
    /** Stereo -> mono with saturation. */
    void ConvMono(int fmt);

    // Header readers, called by Load on a cleared music; each logs its own warning on failure.
    bool LoadWAV(ZOKResFile& file);
    bool LoadAIFF(ZOKResFile& file);
    bool LoadAU(ZOKResFile& file);
    bool LoadOGG(ZOKResFile& file);
    bool LoadFLAC(ZOKResFile& file);
    bool LoadMP3(ZOKResFile& file);

  private:
    /** Grows buffer to hold n bytes, keeping the first keep bytes. */
    bool Reserve(uint64_t n, unsigned int keep);
    unsigned char* EndOfStream();
    unsigned char* NextPCM();
    unsigned char* NextOGG();
    /** Converts a decoded Ogg Vorbis block (or, with flush, the resampler's tail) to the targets. */
    unsigned char* ConvertOGG(unsigned int decodeFormat, bool flush);
    /** Opens the FLAC or MP3 decoder and takes its rate, channels and length. */
    bool LoadDecoder(ZOKResFile& file, int fileType);
    /** True when blocks change rate through the sinc resampler rather than by halving and doubling. */
    bool Sinc() const;
    /**
     * Resamples the block (in format fmt with nch channels) to the target rate, carrying the filter across blocks;
     * with flush, the block is the tail the end of the stream completes. \returns false when out of memory
     */
    bool ResampleBlock(int fmt, int nch, bool flush);
    /** True when the resampler holds output that only the end of the stream completes. */
    bool TailPending() const;

    OggVorbis_File* vorbis;  ///< the open Ogg Vorbis stream, or null
    unsigned int capacity;   ///< bytes allocated in buffer
    bool reseek;             ///< the next block starts a pass or follows a jump: seek first
    ZOKSoundIO::PcmDecoder* decoder;   ///< FLAC and MP3: the decoder reading the stream
    ZOKSoundIO::Resampler* resampler;  ///< the sinc filter state of the current pass, or null
};
