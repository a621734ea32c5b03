// The FLAC and MP3 decoders as the sounds and music streams see them: a stream of signed 16-bit little-endian
// interleaved samples read from a ZOKResFile, with its rate, channel count, length and sample-exact seeking.
#pragma once

#include <cstdint>

class ZOKResFile;
class ZOKSound;

namespace ZOKSoundIO {

/** Magic of a FLAC stream as Read32 returns it ("fLaC"). */
const unsigned int MAGIC_FLAC = 0x43614C66;

/** The FLAC (5) or MP3 (6) file type that the first four bytes of a stream name, or 0. */
int DetectExtraType(unsigned int magic);

/** A decoder over an open stream that it reads and seeks but does not own. */
class PcmDecoder {
  public:
    virtual ~PcmDecoder() {}
    /**
     * Reads up to bytes of signed 16-bit little-endian interleaved samples (whole frames only).
     * \returns the bytes written; 0 at the end of the stream or on a decoding error
     */
    virtual unsigned int Read(unsigned char* out, unsigned int bytes) = 0;
    /** Moves to a sample frame; the next Read starts there. \returns false when the stream refused */
    virtual bool Seek(uint64_t frame) = 0;

    int rate = 0;         ///< samples per second per channel, never 0 after a successful open
    int channels = 0;     ///< 1 or 2
    uint64_t frames = 0;  ///< length in sample frames as the stream announces it; 0 when unknown
};

/**
 * Opens a FLAC or MP3 stream (type 5 or 6) and reads its header. Logs the type's warning ("Sound: bad flac file %s.\n"
 * or "Sound: bad mp3 file %s.\n") on failure. \returns the decoder (delete it), or null
 */
PcmDecoder* OpenFLAC(ZOKResFile& file);
PcmDecoder* OpenMP3(ZOKResFile& file);

/**
 * Decodes a whole FLAC or MP3 stream into sound (signed 16-bit little-endian). A stream cut short keeps what it
 * decoded. \returns false when the stream does not open or holds no sample
 */
bool LoadDecoded(ZOKSound& sound, ZOKResFile& file, int type);

}  // namespace ZOKSoundIO
