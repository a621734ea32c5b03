// The software mixer: channels of sounds and music streams mixed inside SDL's audio callback.
#pragma once

#include <SDL.h>

#include "ZOKSDLMgr.h"

class ZOKSound;
class ZOKMusic;

/**
 * The single mixer over the SDL 1.2 audio device. It owns a table of 4 to 64 channels and, on SDL's audio thread,
 * mixes every playing channel into the device buffer with its volume, pan and loop count, clipping each output
 * sample once. Sounds and music must already be in the device's format (ZOKSound::SetMixerFormat,
 * ZOKMusic::SetMixerFormat). Every channel operation takes the mixer's mutex; when the mixer is not initialised, or
 * the channel number is out of range, every call is a harmless no-op returning its failure value.
 *
 * Typical use: Init, then SetMixerFormat on the sounds and music, then Unpause (the device opens paused).
 */
class ZOKMixer : public ZOKSDLMgr {
  public:
    /** Channel argument asking for the lowest free channel. */
    static constexpr unsigned int ANY_CHANNEL = 0xFFFFFFFFu;
    /** Pan value meaning no panning: full volume on both sides. */
    static constexpr int NO_PAN = 127;
    /** Loop count that repeats forever. */
    static constexpr unsigned char LOOP_FOREVER = 255;

    /** What SDL_OpenAudio obtained; zeroed while the mixer is not initialised. */
    SDL_AudioSpec obtained;
    /** 0 while not initialised, else SDL_AUDIO_PLAYING (1) or SDL_AUDIO_PAUSED (2). */
    unsigned int status;

    /** The single mixer, created on the first call; the game deletes it. */
    static ZOKMixer* Singleton();
    /** The mixer if one exists, without creating it. */
    static ZOKMixer* Instance() { return m_instance; }
    ~ZOKMixer() override;

    ZOKMixer(const ZOKMixer&) = delete;
    ZOKMixer& operator=(const ZOKMixer&) = delete;

    /**
     * Opens the audio device (closing it first if open). The frequency is clamped to 4000..48000 and nbchannels to
     * 4..64; samples 0 asks for a 4096-byte buffer. When SDL offers another sample format the device is reopened in
     * that one. The device starts paused.
     * \param format a sample format code (0x0008, 0x8008, 0x0010, 0x8010, 0x1010, 0x9010)
     * \returns false when SDL's audio is not started or no device could be opened
     */
    bool Init(int format, int frequency, int samples, bool stereo, unsigned int nbchannels);
    /** Pauses and closes the device and frees the channels. */
    void Exit();
    /** True between a successful Init and Exit. */
    bool Initialized() const { return status != 0; }

    /** Channels in the table; 0 when not initialised. */
    unsigned int NbChannels() const;
    /** Channels playing or paused. */
    unsigned int ActiveChannels() const;

    void Pause();
    void Unpause();

    /**
     * Starts sound on channel (ANY_CHANNEL: the lowest free one), replacing whatever played there.
     * \param volume 0..128 (larger values become 128)
     * \param loop passes to play; LOOP_FOREVER repeats; 0 starts the channel paused for one pass
     * \param pan -100 (left) .. 100 (right), 0 centre (half volume on each side), NO_PAN full volume on both
     * \returns the channel used, or -1 (no channel left, null sound, mixer not initialised)
     */
    int PlaySound(ZOKSound* sound, unsigned int channel, unsigned char volume, unsigned char loop, int pan);
    /**
     * Starts music from its beginning on channel, as PlaySound. A music already playing on another channel is
     * stopped there first: one stream feeds one channel.
     */
    int PlayMusic(ZOKMusic* music, unsigned int channel, unsigned char volume, unsigned char loop, int pan);

    /** Position in sample frames within the current pass (a music's GetPosition), or -1. */
    int ChGetPos(unsigned int ch) const;
    /** Moves the channel to pos sample frames (clamped to the sound's end). \returns false for a free channel */
    bool ChSeek(unsigned int ch, unsigned int pos);
    /**
     * The channel's state: 0 free, 1 playing, 2 paused. For a channel in use each non-null pointer receives its
     * volume, loop count and pan.
     */
    int ChState(unsigned int ch, int* volume, int* loop, int* pan) const;
    void ChPause(unsigned int ch, bool pause);
    void ChStop(unsigned int ch);
    /** Sets the volume (clamped to 128). \returns the previous volume, 0 for a free or invalid channel */
    int ChVolume(unsigned int ch, unsigned char volume);
    /** Sets the pan (clamped as in PlaySound). \returns the previous pan; NO_PAN on a mono device; 0 on failure */
    int ChPan(unsigned int ch, int pan);
    /**
     * Sets the loop count. 0 repeats forever from the next pass on.
     * \returns the previous count, 0 for a free or invalid channel
     */
    int ChLoop(unsigned int ch, unsigned char loop);
    /**
     * Plays the channel at ratio times its rate (0.25 to 4, clamped; the pitch changes with it), interpolating
     * between samples. A ratio of exactly 1 mixes as without it. PlaySound and PlayMusic set the ratio back to 1.
     * \returns false for a free or invalid channel, or a ratio that is not a number
     */
    bool ChSetRate(unsigned int ch, float ratio);
    /**
     * Moves the channel's volume linearly to volume (clamped to 128) over ms milliseconds, sample by sample in the
     * mix; 0 ms sets it at once. The channel keeps playing when the fade ends, also at volume 0. ChVolume, PlaySound
     * and PlayMusic cancel a fade. \returns false for a free or invalid channel
     */
    bool ChFadeTo(unsigned int ch, unsigned char volume, unsigned int ms);
    /**
     * Smooth edges (off by default): a stop, a pause or an end ramps what the channel last played to silence over
     * 5 ms instead of cutting it, a start or an unpause ramps in, and a loop or a seek joins without a step.
     */
    void SetSmoothEdges(bool on);
    bool SmoothEdges() const;
    /** Recomputes the channel's left and right volumes from volume and pan; the caller holds the mutex. */
    void ComputeVolumes(unsigned int ch);

    /** True when the sound's rate (in 100 Hz units), format and channel count are the device's. */
    bool SameFormat(const ZOKSound* sound) const;
    /** True when the music's targets are the device's (rates compared in 100 Hz units). */
    bool SameFormat(const ZOKMusic* music) const;

    /** Multi-line dump: device format, counters and every channel in use. */
    void PrintInfo() const;

    /**
     * Stops, under the mixer's mutex, every channel playing the given sound or music. A no-op when the mixer is
     * not initialised. Sounds and music call it before their data changes or goes.
     */
    static void StopUsersOf(const void* soundOrMusic);

    // The audio callbacks, one per device format; userdata is not read, len is in bytes.
    static void MixerFuncU8(void* userdata, unsigned char* stream, int len);
    static void MixerFuncS8(void* userdata, unsigned char* stream, int len);
    static void MixerFuncS16LSB(void* userdata, unsigned char* stream, int len);
    static void MixerFuncU16LSB(void* userdata, unsigned char* stream, int len);
    static void MixerFuncS16MSB(void* userdata, unsigned char* stream, int len);
    static void MixerFuncU16MSB(void* userdata, unsigned char* stream, int len);

  private:
    ZOKMixer();

    static ZOKMixer* m_instance;
};
