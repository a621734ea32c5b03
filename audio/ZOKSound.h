// In-memory sounds: loading from WAV, AIFF, AU and Ogg Vorbis, and conversion to the mixer's format.
#pragma once

#include "ZOKResource.h"

class ZOKResFile;

/** File type codes taken by ZOKSound::Load and ZOKMusic::Load. */
enum SoundFileType {
    SOUND_AUTO = 0,  ///< detect from the first four bytes
    SOUND_WAV = 1,   ///< RIFF WAVE: PCM 8/16 bits, Microsoft ADPCM, IMA ADPCM
    SOUND_AIFF = 2,  ///< AIFF, 8 or 16 bits
    SOUND_AU = 3,    ///< Sun/NeXT AU, 8 or 16-bit linear PCM
    SOUND_OGG = 4,   ///< Ogg Vorbis
    SOUND_FLAC = 5,  ///< FLAC, 4 to 32 bits (reduced to 16)
    SOUND_MP3 = 6    ///< MPEG audio layers 1 to 3, with or without an ID3v2 tag
};

/** Rate conversion modes taken by ZOKSound::SetResampler. */
enum SoundResampler {
    RESAMPLE_SPECIFIED = 0,  ///< halve or double only (the default)
    RESAMPLE_SINC = 1        ///< band-limited conversion to the exact rate
};

/**
 * One block of interleaved PCM samples with its sample format (the SDL 1.2 AUDIO_* code), rate and channel count.
 * The mixer reads the fields directly; a sound is converted once to the mixer's format, then played any number of
 * times. Before its data changes or goes (Load, Clear, the conversions, destruction) a sound stops every mixer
 * channel that plays it.
 */
class ZOKSound : public ZOKResource {
  public:
    unsigned int format;  ///< sample format code (0x0008, 0x8008, 0x0010, 0x8010, 0x1010, 0x9010); 0 when empty
    int frequency;        ///< samples per second per channel
    int channels;         ///< 1 mono, 2 stereo
    unsigned char* data;  ///< size bytes of samples, owned; null when empty
    unsigned int size;    ///< bytes in data: a whole number of frames

    /** An empty sound. */
    ZOKSound();
    /** An empty sound, then LoadName(name, SOUND_AUTO). */
    explicit ZOKSound(const char* name);
    ~ZOKSound() override;

    ZOKSound(const ZOKSound&) = delete;
    ZOKSound& operator=(const ZOKSound&) = delete;

    /** Frees the samples; every field becomes 0. */
    void Clear();
    /**
     * Replaces the content by the sound read from file. With SOUND_AUTO the type is detected from the magic number
     * ("RIFF", "FORM", ".snd", "OggS") and the stream rewound. A stream not in the OK state or an unknown magic
     * leaves the sound untouched; a failing decoder leaves it empty.
     */
    bool Load(ZOKResFile& file, int format) override;
    /** Sounds are not written. \returns false */
    bool Save(ZOKResFile& file, int format) override;
    /** size plus the object itself. */
    unsigned MemoryUsed() const override;
    /** One log line: rate, format name and code, channels, size. */
    void PrintInfo() const;

    /** Converts to the format, rate and channel count the mixer obtained; nothing when the mixer is not open. */
    void SetMixerFormat();
    /**
     * Converts towards format, frequency and channels. Rates are only halved or doubled, so the result lies within a
     * factor of two of frequency; rates in the same 100 Hz band count as equal, and a rate of 0 is not converted.
     */
    void ChangeFormat(int format, int frequency, int channels);
    /**
     * Chooses, for the whole process, how sounds and music streams change rate: RESAMPLE_SPECIFIED halves and
     * doubles; RESAMPLE_SINC converts any rate exactly with a band-limited filter (rates more than 1024 times the
     * target still halve). Conversions already done stay as they are.
     */
    static void SetResampler(int mode);

    // Single conversion steps over the whole sound. Each returns false when it does not apply or its buffer cannot
    // be allocated (the sound is then unchanged).
    /** Swaps the bytes of every 16-bit sample. */
    bool ConvEndian();
    /** Signed <-> unsigned: flips the top bit of every sample. */
    bool ConvSign();
    /** 8-bit sample b -> little-endian 16-bit b * 256. */
    bool Conv8to16L();
    /** 8-bit sample b -> big-endian 16-bit b * 256. */
    bool Conv8to16B();
    /** 16-bit -> 8-bit: keeps the most significant byte. */
    bool Conv16to8();
    /** Doubles the rate by repeating every frame. */
    bool ConvFreqMUL2();
    /** Halves the rate by keeping every second frame, starting with the first. */
    bool ConvFreqDIV2();
    /** Stereo -> mono: left + right, saturated to the format's range. */
    bool ConvMono();
    /** Mono -> stereo: every sample on both sides. */
    bool ConvStereo();

    // Decoders, called by Load on a cleared sound; each logs its own warning on failure.
    bool LoadWAV(ZOKResFile& file);
    bool LoadAIFF(ZOKResFile& file);
    bool LoadAU(ZOKResFile& file);
    bool LoadOGG(ZOKResFile& file);
    bool LoadFLAC(ZOKResFile& file);
    bool LoadMP3(ZOKResFile& file);

  private:
    /** Stops the mixer channels that play this sound, before its data changes or goes. */
    void Detach();
    /** Installs a new buffer of newSize bytes (freeing the old one). */
    void Replace(unsigned char* buffer, unsigned int newSize);
};
