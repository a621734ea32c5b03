// Mixing throughput with 1, 8 and 32 looping channels, in signed 16-bit stereo and unsigned 8-bit mono at 44.1 kHz:
// the library's audio callback beside SDL_mixer 1.2's mixing the same sounds with the same volumes and pans, and
// beside memcpy of the bytes the channels feed in. Both mixers are called directly on a paused device (the disk
// driver), one 4096-byte buffer at a time. The counter audio_s is seconds of audio mixed per second of CPU.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZOKMixer.h"
#include "ZOKSound.h"
#include "bench_mix.h"

#ifdef ZOK_BENCH_HAVE_SDL_MIXER
#include <SDL_mixer.h>
#endif

namespace {

using namespace zokbench;

Callback g_lastCallback = nullptr;  // what the last SDL_OpenAudio was given

// A mixer that mixed nothing would look fast: the last buffer must hold sound.
bool Audible(const std::vector<unsigned char>& out, const Setup& s) {
    const unsigned char silence = s.format == AUDIO_U8 ? 0x80 : 0;
    for (unsigned char b : out)
        if (b != silence) return true;
    return false;
}

void BM_ZokMixer(benchmark::State& state) {
    const Setup& s = SETUPS[state.range(0)];
    const int n = (int)state.range(1);
    UseDiskDevice();
    ZOKMixer* mixer = ZOKMixer::Singleton();
    if (!mixer->Init(s.format, RATE, BUFFER / (s.channels * (int)s.bytes()), s.channels == 2, 64)) {
        state.SkipWithError("no audio device");
        return;
    }
    std::vector<ZOKSound*> sounds;
    for (int k = 0; k < n; ++k) {
        sounds.push_back(NewSound(s, k));
        mixer->PlaySound(sounds.back(), ZOKMixer::ANY_CHANNEL, (unsigned char)Volume(k), 255, Pan(k));
    }
    Callback cb = s.format == AUDIO_U8 ? ZOKMixer::MixerFuncU8 : ZOKMixer::MixerFuncS16LSB;
    std::vector<unsigned char> out(BUFFER);
    for (auto _ : state) {
        cb(nullptr, out.data(), BUFFER);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_s"] = benchmark::Counter(AudioSeconds(s), benchmark::Counter::kIsIterationInvariantRate);
    if (!Audible(out, s)) state.SkipWithError("nothing was mixed");
    mixer->Exit();
    for (ZOKSound* snd : sounds)
        delete snd;
}

// The physical limit: every channel's bytes for one buffer copied once.
void BM_Memcpy(benchmark::State& state) {
    MemcpyChannels(state, SETUPS[state.range(0)], (int)state.range(1));
}

#ifdef ZOK_BENCH_HAVE_SDL_MIXER
void BM_SDLMixer(benchmark::State& state) {
    const Setup& s = SETUPS[state.range(0)];
    const int n = (int)state.range(1);
    UseDiskDevice();
    ZOKMixer::Singleton();  // keeps SDL started with its audio subsystem
    g_lastCallback = nullptr;
    if (Mix_OpenAudio(RATE, s.format, s.channels, BUFFER / (s.channels * (int)s.bytes())) < 0 || !g_lastCallback) {
        state.SkipWithError("SDL_mixer could not open the device");
        return;
    }
    SDL_PauseAudio(1);  // the benchmark calls SDL_mixer's mixing itself
    Mix_AllocateChannels(64);
    std::vector<std::vector<unsigned char>> data;
    std::vector<Mix_Chunk*> chunks;
    for (int k = 0; k < n; ++k) {
        data.push_back(SoundBytes(s, k));
        Mix_Chunk* c = Mix_QuickLoad_RAW(data.back().data(), (Uint32)data.back().size());
        chunks.push_back(c);
        const int ch = Mix_PlayChannel(-1, c, -1);
        Mix_Volume(ch, Volume(k));
        if (s.channels == 2) {
            // The library's pan p sends (100 - p) / 200 of the volume left and (100 + p) / 200 right.
            const int p = Pan(k);
            Mix_SetPanning(ch, (Uint8)((100 - p) * 255 / 200), (Uint8)((100 + p) * 255 / 200));
        }
    }
    const Callback cb = g_lastCallback;
    std::vector<unsigned char> out(BUFFER);
    for (auto _ : state) {
        memset(out.data(), s.format == AUDIO_U8 ? 0x80 : 0, BUFFER);  // SDL clears the buffer before each call
        cb(nullptr, out.data(), BUFFER);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["audio_s"] = benchmark::Counter(AudioSeconds(s), benchmark::Counter::kIsIterationInvariantRate);
    if (!Audible(out, s)) state.SkipWithError("nothing was mixed");
    Mix_HaltChannel(-1);
    for (Mix_Chunk* c : chunks)
        Mix_FreeChunk(c);
    Mix_CloseAudio();
}
#endif

void Args(benchmark::internal::Benchmark* b) {
    for (int setup : {0, 1})
        for (int n : {1, 8, 32})
            b->Args({setup, n});
    b->ArgNames({"u8mono", "channels"});
}

BENCHMARK(BM_ZokMixer)->Apply(Args);
#ifdef ZOK_BENCH_HAVE_SDL_MIXER
BENCHMARK(BM_SDLMixer)->Apply(Args);
#endif
BENCHMARK(BM_Memcpy)->Apply(Args);

}  // namespace

// SDL_mixer's mixing function is private: the program's SDL_OpenAudio notes the callback it is given and forwards.
extern "C" int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
    using OpenFn = int (*)(SDL_AudioSpec*, SDL_AudioSpec*);
    static const OpenFn real = (OpenFn)dlsym(RTLD_NEXT, "SDL_OpenAudio");
    g_lastCallback = desired->callback;
    return real(desired, obtained);
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete ZOKMixer::Instance();
    return 0;
}
