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
#include "bench_mix.h"

namespace {

using namespace zokbench;

const int CHANNELS = 32;

const int NONE = 0, RATES = 1, FADES = 2, SMOOTH = 4;  // the settings on, as bits

void BM_Mixer32(benchmark::State& state) {
    const Setup& s = SETUPS[state.range(0)];
    const int fx = (int)state.range(1);
    ZOKMixerPaths::SetFxPath((int)state.range(2));
    UseDiskDevice();
    ZOKMixer* mixer = ZOKMixer::Singleton();
    if (!mixer->Init(s.format, RATE, BUFFER / (s.channels * (int)s.bytes()), s.channels == 2, 64)) {
        state.SkipWithError("no audio device");
        return;
    }
    mixer->SetSmoothEdges((fx & SMOOTH) != 0);
    std::vector<ZOKSound*> sounds;
    for (int k = 0; k < CHANNELS; ++k) {
        sounds.push_back(NewSound(s, k));
        const int ch = mixer->PlaySound(sounds.back(), ZOKMixer::ANY_CHANNEL, (unsigned char)Volume(k), 255, Pan(k));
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
    MemcpyChannels(state, SETUPS[state.range(0)], CHANNELS);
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
