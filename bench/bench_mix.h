// What the mixer benchmarks share: the two device set-ups, the looping sounds every channel plays, and the memcpy of
// the bytes the channels feed in, which is the physical limit beside a mix.
#pragma once

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZOKSound.h"

namespace zokbench {

const int RATE = 44100;
const int BUFFER = 4096;          // bytes per callback
const int SOUND_FRAMES = 44100;  // one second per sound, looped

using Callback = void (*)(void*, Uint8*, int);

struct Setup {
    Uint16 format;
    int channels;
    unsigned bytes() const { return (format & 0xFF) / 8u; }
};

const Setup SETUPS[] = {{AUDIO_S16LSB, 2}, {AUDIO_U8, 1}};

/** Sound k: noise of moderate amplitude, a different one for every channel. */
inline std::vector<unsigned char> SoundBytes(const Setup& s, int k) {
    std::vector<unsigned char> b((size_t)SOUND_FRAMES * s.channels * s.bytes());
    unsigned seed = 977u * (unsigned)k + 1;
    for (size_t i = 0; i < b.size(); i += s.bytes()) {
        seed = seed * 1103515245u + 12345u;
        if (s.bytes() == 2) {
            const int16_t v = (int16_t)((int)(seed >> 16) % 12000 - 6000);
            memcpy(&b[i], &v, 2);
        } else {
            b[i] = (unsigned char)(128 + (int)(seed >> 16) % 60 - 30);
        }
    }
    return b;
}

/** Sound k as a ZOKSound in the device's format; the caller deletes it. */
inline ZOKSound* NewSound(const Setup& s, int k) {
    const std::vector<unsigned char> b = SoundBytes(s, k);
    ZOKSound* snd = new ZOKSound();
    snd->format = s.format;
    snd->frequency = RATE;
    snd->channels = s.channels;
    snd->size = (unsigned)b.size();
    snd->data = new unsigned char[b.size()];
    memcpy(snd->data, b.data(), b.size());
    return snd;
}

/** Channel k's volume, 60 to 128. */
inline int Volume(int k) {
    return 60 + (k * 23) % 69;
}

/** Channel k's pan, -100 to 100. */
inline int Pan(int k) {
    return (k * 37) % 201 - 100;
}

/** SDL's dummy video and disk audio driver writing nowhere: the mixers' callbacks are called directly. */
inline void UseDiskDevice() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
}

inline double AudioSeconds(const Setup& s) {
    return (double)BUFFER / (s.channels * s.bytes()) / RATE;
}

/** The physical limit: every one of n channels' bytes for one buffer copied once. */
inline void MemcpyChannels(benchmark::State& state, const Setup& s, int n) {
    std::vector<std::vector<unsigned char>> in;
    for (int k = 0; k < n; ++k)
        in.push_back(SoundBytes(s, k));
    std::vector<unsigned char> out(BUFFER);
    size_t at = 0;
    for (auto _ : state) {
        for (int k = 0; k < n; ++k)
            memcpy(out.data(), in[k].data() + at, BUFFER);
        benchmark::DoNotOptimize(out.data());
        at = (at + BUFFER) % (in[0].size() - BUFFER);
    }
    state.counters["audio_s"] = benchmark::Counter(AudioSeconds(s), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace zokbench
