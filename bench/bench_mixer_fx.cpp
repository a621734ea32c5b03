// The 32-channel mix (signed 16-bit stereo and unsigned 8-bit mono at 44.1 kHz, every channel looping) with the
// per-channel settings off and on: every channel at its own rate (0.8 to 1.25), every channel fading all the time,
// both, and smooth edges alone, beside memcpy of the bytes the channels feed in. The library's callback is called
// directly on a paused device, one 4096-byte buffer at a time; audio_s is seconds of audio mixed per CPU second.
// path: the rate and fade kernels used, -1 the best the processor has, else limited to 0 plain, 1 SSE2, 2 AVX2 or
// 3 AVX-512 (a path the processor lacks runs the best below it).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZOKMixer.h"
#include "ZOKMixer_int.h"
#include "ZOKSound.h"

namespace {

const int RATE = 44100;
const int BUFFER = 4096;
const int SOUND_FRAMES = 44100;
const int CHANNELS = 32;

using Callback = void (*)(void*, Uint8*, int);

struct Setup {
    Uint16 format;
    int channels;
    unsigned bytes() const { return (format & 0xFF) / 8u; }
};
const Setup SETUPS[] = {{AUDIO_S16LSB, 2}, {AUDIO_U8, 1}};

const int NONE = 0, RATES = 1, FADES = 2, SMOOTH = 4;  // the settings on, as bits

std::vector<unsigned char> SoundBytes(const Setup& s, int k) {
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

double AudioSeconds(const Setup& s) {
    return (double)BUFFER / (s.channels * s.bytes()) / RATE;
}

void BM_Mixer32(benchmark::State& state) {
    const Setup& s = SETUPS[state.range(0)];
    const int fx = (int)state.range(1);
    ZOKMixerPaths::SetFxPath((int)state.range(2));
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    ZOKMixer* mixer = ZOKMixer::Singleton();
    if (!mixer->Init(s.format, RATE, BUFFER / (s.channels * (int)s.bytes()), s.channels == 2, 64)) {
        state.SkipWithError("no audio device");
        return;
    }
    mixer->SetSmoothEdges((fx & SMOOTH) != 0);
    std::vector<ZOKSound*> sounds;
    for (int k = 0; k < CHANNELS; ++k) {
        const std::vector<unsigned char> b = SoundBytes(s, k);
        ZOKSound* snd = new ZOKSound();
        snd->format = s.format;
        snd->frequency = RATE;
        snd->channels = s.channels;
        snd->size = (unsigned)b.size();
        snd->data = new unsigned char[b.size()];
        memcpy(snd->data, b.data(), b.size());
        sounds.push_back(snd);
        const int ch = mixer->PlaySound(snd, ZOKMixer::ANY_CHANNEL, (unsigned char)(60 + (k * 23) % 69), 255,
                                        (k * 37) % 201 - 100);
        if (fx & RATES) mixer->ChSetRate((unsigned)ch, 0.8f + 0.45f * (float)k / CHANNELS);
    }
    const Callback cb = s.format == AUDIO_U8 ? ZOKMixer::MixerFuncU8 : ZOKMixer::MixerFuncS16LSB;
    std::vector<unsigned char> out(BUFFER);
    unsigned it = 0;
    for (auto _ : state) {
        // One-second fades, renewed before they end: every channel fades in every buffer.
        if ((fx & FADES) && it % 32 == 0)
            for (int k = 0; k < CHANNELS; ++k)
                mixer->ChFadeTo((unsigned)k, (unsigned char)((it / 32 + (unsigned)k) % 2 ? 120 : 20), 1000);
        ++it;
        cb(nullptr, out.data(), BUFFER);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_s"] = benchmark::Counter(AudioSeconds(s), benchmark::Counter::kIsIterationInvariantRate);
    mixer->SetSmoothEdges(false);
    mixer->Exit();
    ZOKMixerPaths::SetFxPath(-1);
    for (ZOKSound* snd : sounds)
        delete snd;
}

void BM_Memcpy32(benchmark::State& state) {
    const Setup& s = SETUPS[state.range(0)];
    std::vector<std::vector<unsigned char>> in;
    for (int k = 0; k < CHANNELS; ++k)
        in.push_back(SoundBytes(s, k));
    std::vector<unsigned char> out(BUFFER);
    size_t at = 0;
    for (auto _ : state) {
        for (int k = 0; k < CHANNELS; ++k)
            memcpy(out.data(), in[k].data() + at, BUFFER);
        benchmark::DoNotOptimize(out.data());
        at = (at + BUFFER) % (in[0].size() - BUFFER);
    }
    state.counters["audio_s"] = benchmark::Counter(AudioSeconds(s), benchmark::Counter::kIsIterationInvariantRate);
}

void Args(benchmark::internal::Benchmark* b) {
    for (int setup : {0, 1}) {
        for (int fx : {NONE, RATES, FADES, RATES | FADES, SMOOTH})
            b->Args({setup, fx, -1});
        for (int fx : {RATES, FADES})
            for (int path : {2, 1})
                b->Args({setup, fx, path});
    }
    b->ArgNames({"u8mono", "fx", "path"});
}

BENCHMARK(BM_Mixer32)->Apply(Args);
BENCHMARK(BM_Memcpy32)->Arg(0)->Arg(1)->ArgName("u8mono");

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete ZOKMixer::Instance();
    return 0;
}
