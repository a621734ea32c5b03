// Pieces the sound decoders and the music streams share: sample format codes, the file headers of WAV, AIFF and AU,
// the RIFF chunk search, the libvorbisfile callbacks over a ZOKResFile, and the sample conversions on raw buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

class ZOKResFile;

namespace ZOKSoundIO {

// Sample format codes (the SDL 1.2 AUDIO_* values): low byte bits per sample, 0x1000 big-endian, 0x8000 signed.
const unsigned int FMT_U8 = 0x0008;
const unsigned int FMT_S8 = 0x8008;
const unsigned int FMT_U16LSB = 0x0010;
const unsigned int FMT_S16LSB = 0x8010;
const unsigned int FMT_U16MSB = 0x1010;
const unsigned int FMT_S16MSB = 0x9010;
const unsigned int FMT_BIGENDIAN = 0x1000;
const unsigned int FMT_SIGNED = 0x8000;

/** True for the six codes above. */
bool ValidFormat(unsigned int format);
/** 2 for 16-bit codes, 1 otherwise. */
inline unsigned int SampleBytes(unsigned int format) {
    return (format & 0xFF) == 16 ? 2u : 1u;
}
/** "8 bits unsigned", ..., "16 bits signed MSB", or "unknown". */
const char* FormatName(unsigned int format);
/** The stream's name for log lines; never null. */
const char* FileName(const ZOKResFile& file);

/** Magic numbers as Read32 returns them. */
const unsigned int MAGIC_RIFF = 0x46464952;  // "RIFF"
const unsigned int MAGIC_FORM = 0x4D524F46;  // "FORM"
const unsigned int MAGIC_SND = 0x646E732E;   // ".snd"
const unsigned int MAGIC_OGGS = 0x5367674F;  // "OggS"

/** Reads the magic and rewinds. \returns the SoundFileType it names, or 0 for anything else. */
int DetectType(ZOKResFile& file);

/** Bytes from the stream's start to its end; the position is put back. 0 when the size cannot be learnt. */
uint64_t StreamSize(ZOKResFile& file);

/** Request and answer of the RIFF chunk search. */
struct ChunkDef {
    unsigned int id;        ///< identifier to find, as Read32 returns it (input)
    unsigned int size;      ///< size of the chunk found
    unsigned int position;  ///< stream position of its first data byte
};

/**
 * Finds the first chunk with def.id after the 12-byte RIFF header, walking from the start each time, so chunks may
 * come in any order. The walk stops at the end of the stream or at a chunk that would not advance it. On success
 * the stream is at the chunk's first data byte.
 */
bool FindChunk(ZOKResFile& file, ChunkDef& def);
/** The same search when the stream's size is already known. */
bool FindChunk(ZOKResFile& file, ChunkDef& def, uint64_t streamSize);

/** WAV encodings. */
const unsigned short WAVE_PCM = 1;
const unsigned short WAVE_MS_ADPCM = 2;
const unsigned short WAVE_IMA_ADPCM = 0x11;

/** The common fields of a "fmt " chunk. */
struct WavFormat {
    unsigned short encoding;
    unsigned short channels;
    unsigned int rate;
    unsigned int byterate;
    unsigned short blockalign;
    unsigned short bits;
    uint64_t streamsize;  ///< the stream's size, learnt on the way
};

/**
 * Checks the stream is open and a RIFF WAVE, finds "fmt " and reads its common fields; the stream is left after
 * bits per sample (where the ADPCM fields follow). Logs "Sound: bad file", "Sound: bad file type (not WAV)" or
 * "Sound: internal error" on failure. Encoding, channels and rate are not checked here.
 */
bool ReadWavFormat(ZOKResFile& file, WavFormat& fmt);

/** What the AIFF header walk learns. */
struct AiffHeader {
    unsigned int channels;
    unsigned int frames;
    unsigned int bits;    ///< 8 or 16
    unsigned int rate;    ///< from the 80-bit field; never 0 after a successful walk
    unsigned int format;  ///< FMT_S8 or FMT_S16MSB (as stored in the file)
    uint64_t size;        ///< frames * channels * bits / 8, as the header says
    uint64_t start;       ///< stream position of the first sample byte
};

/**
 * Checks "FORM"/"AIFF" and walks the chunks for "COMM" and "SSND". Logs every AIFF message: bad file, not a valid
 * AIFF file, sample size not supported (also for channel counts other than 1 and 2, and a missing "COMM"), bad
 * sample rate, and the informational offset line of "SSND". Without "SSND" it fails without a message.
 */
bool ReadAiffHeader(ZOKResFile& file, AiffHeader& hdr);

/** The 80-bit extended sample rate of AIFF as an integer; 0 for anything outside 1 .. 2^29 - 1. */
unsigned int IEEE754_u32(const unsigned char* bytes);

/** What the AU header holds. */
struct AuHeader {
    unsigned int offset;    ///< stream position of the first sample byte
    uint64_t size;          ///< data bytes; a header size of 0xFFFFFFFF becomes end of stream - offset
    unsigned int encoding;  ///< 2 or 3
    unsigned int rate;      ///< never 0
    unsigned int channels;  ///< 1 or 2
    unsigned int format;    ///< FMT_S8 or FMT_S16MSB (as stored in the file)
};

/**
 * Reads and checks the AU header. Logs "Sound: bad file", "Sound: not a valid AU file" or "Sound: AU encoding not
 * supported (%d)" (also for channel counts other than 1 and 2 and a rate of 0).
 */
bool ReadAuHeader(ZOKResFile& file, AuHeader& hdr);

// libvorbisfile callbacks whose data source is a ZOKResFile*; the stream belongs to its owner.
size_t ogg_read(void* buffer, size_t size, size_t count, void* source);
/** \returns 0, or -1 when the stream refused the seek. Seeking to the end itself goes through SeekEnd. */
int ogg_seek(void* source, ogg_int64_t offset, int whence);
/** Does nothing: the stream belongs to its owner. */
int ogg_close(void* source);
long ogg_tell(void* source);
/** The four callbacks above. */
extern const ov_callbacks OGG_CALLBACKS;

/**
 * Opens vorbis over file with the callbacks above, then sets up a decoder for every logical stream once: a set-up
 * that fails in libvorbis leaves that stream's codebooks half built, and a later read or seek would decode with
 * them (libvorbis 1.3.7 divides by zero there). \returns false, with vorbis cleared, when the stream does not open
 * or one of its logical streams cannot be decoded
 */
bool OggOpen(ZOKResFile& file, OggVorbis_File* vorbis);

/**
 * ov_read into buffer in the given sample format, asking for at most INT_MAX bytes.
 * \returns ov_read's result: bytes decoded, 0 at the end, negative on error
 */
long OggRead(OggVorbis_File* vorbis, unsigned char* buffer, uint64_t length, unsigned int format, int* section);

// Sample conversions on raw buffers of size bytes. The shrinking ones may write over their input (dst == src);
// the growing ones may too when the buffer holds the output, as they work from the end.
/** Swaps the two bytes of every 16-bit sample, in place. */
void SwapBytes16(unsigned char* data, unsigned int size);
/** Flips the top bit of every sample (of every byte, or of each 16-bit sample's most significant byte), in place. */
void FlipSign(unsigned char* data, unsigned int size, unsigned int format);
/** 8-bit b -> 16-bit b * 256 in the chosen byte order; 2 * size bytes out. */
void Widen8to16(const unsigned char* src, unsigned int size, unsigned char* dst, bool bigEndian);
/** 16-bit -> its most significant byte; size / 2 bytes out. */
void Narrow16to8(const unsigned char* src, unsigned int size, unsigned char* dst, bool bigEndian);
/**
 * Keeps units 0, 2, 4 ... of unitBytes bytes each (a whole frame for rate halving, so stereo keeps both sides).
 * \returns the bytes out: (size / unitBytes / 2) * unitBytes
 */
unsigned int DropOddUnits(const unsigned char* src, unsigned int size, unsigned char* dst, unsigned int unitBytes);
/**
 * Writes every unit of unitBytes bytes twice: a frame for rate doubling, a sample for mono -> stereo.
 * \returns the bytes out: 2 * (size / unitBytes) * unitBytes
 */
unsigned int RepeatUnits(const unsigned char* src, unsigned int size, unsigned char* dst, unsigned int unitBytes);
/**
 * Stereo -> mono: each left + right pair summed with saturation (relative to the midpoint for unsigned formats);
 * nothing for an unknown format. \returns the bytes out: size / 2 rounded down to whole samples, or 0
 */
unsigned int MixToMono(const unsigned char* src, unsigned int size, unsigned char* dst, unsigned int format);

}  // namespace ZOKSoundIO
