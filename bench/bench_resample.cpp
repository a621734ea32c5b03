// Rate conversion of 10 s of signed 16-bit stereo, 48000 -> 44100 Hz and 22050 -> 44100 Hz: zok's sinc resampler
// beside libsoxr (medium and high quality) and libsamplerate (medium-quality and fastest sinc), each fed 16-bit
// samples and giving 16-bit samples, and beside memcpy of the input bytes. Each conversion's signal-to-noise ratio
// is measured once on a 1 kHz sine (a fitted sine against what is left) and shown as its label; the
// "x_realtime" counter is seconds of audio converted per second of CPU. Names: <from>to44100/<converter>.
// Short/<from>to<to>: a whole 200-byte signed 16-bit mono sound (100 frames) converted as a game's sound effects
// are, set-up of the filter included, beside memcpy of its bytes; "/cold" empties the filter cache first, as a rate
// met for the first time does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ZOKResample_int.h"
#include "ZOKSound.h"
#include "ZOKSoundIO_int.h"
// The measure the resampler's tests take.
#include "../tests/audio/sinefit.h"

#ifdef ZOK_BENCH_HAVE_SOXR
#include <soxr.h>
#endif
#ifdef ZOK_BENCH_HAVE_SAMPLERATE
#include <samplerate.h>
#endif

namespace {

const int OUT_RATE = 44100;
const double SECONDS = 10.0;

using Samples = std::vector<int16_t>;
using Converter = std::function<Samples(const Samples&, int from)>;

Samples Sine(double freq, int rate, double seconds) {
    const size_t frames = (size_t)(rate * seconds);
    Samples s(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double v = 0.9 * 32767.0 * std::sin(2 * M_PI * freq * (double)i / rate);
        s[2 * i] = s[2 * i + 1] = (int16_t)std::lrint(v);
    }
    return s;
}

/** Signal to noise of the left channel, in dB. */
double SNR(const Samples& s, double freq, int rate) {
    return sinefit::SineSNR(s.data(), s.size() / 2, 2, freq, rate);
}

Samples Zok(const Samples& in, int from) {
    ZOKSoundIO::Resampler rs;
    rs.Setup((unsigned)from, OUT_RATE, ZOKSoundIO::FMT_S16LSB, 2);
    Samples out((size_t)(rs.MaxOutFrames(in.size() / 2) * 2));
    const unsigned char* src = reinterpret_cast<const unsigned char*>(in.data());
    unsigned char* dst = reinterpret_cast<unsigned char*>(out.data());
    unsigned n = rs.Process(src, (unsigned)(in.size() * 2), dst);
    n += rs.Flush(dst + n);
    out.resize(n / 2);
    return out;
}

#ifdef ZOK_BENCH_HAVE_SOXR
Converter Soxr(unsigned long quality) {
    return [quality](const Samples& in, int from) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        const soxr_quality_spec_t q = soxr_quality_spec(quality, 0);
        Samples out((size_t)((double)in.size() * OUT_RATE / from) + 64);
        size_t done = 0;
        soxr_oneshot(from, OUT_RATE, 2, in.data(), in.size() / 2, nullptr, out.data(), out.size() / 2, &done, &io, &q,
                     nullptr);
        out.resize(done * 2);
        return out;
    };
}
#endif

#ifdef ZOK_BENCH_HAVE_SAMPLERATE
Converter Samplerate(int type) {
    return [type](const Samples& in, int from) {
        std::vector<float> fin(in.size()), fout((size_t)((double)in.size() * OUT_RATE / from) + 64);
        src_short_to_float_array(in.data(), fin.data(), (int)in.size());
        SRC_DATA d = {};
        d.data_in = fin.data();
        d.input_frames = (long)in.size() / 2;
        d.data_out = fout.data();
        d.output_frames = (long)fout.size() / 2;
        d.src_ratio = (double)OUT_RATE / from;
        src_simple(&d, type, 2);
        Samples out((size_t)d.output_frames_gen * 2);
        src_float_to_short_array(fout.data(), out.data(), (int)out.size());
        return out;
    };
}
#endif

void Run(benchmark::State& state, const Converter& conv, int from) {
    static std::vector<std::pair<int, Samples>> inputs;
    const Samples* in = nullptr;
    for (const auto& p : inputs)
        if (p.first == from) in = &p.second;
    if (!in) {
        inputs.emplace_back(from, Sine(1000, from, SECONDS));
        in = &inputs.back().second;
    }
    char label[64];
    snprintf(label, sizeof label, "SNR %.1f dB", SNR(conv(*in, from), 1000, OUT_RATE));
    state.SetLabel(label);
    for (auto _ : state) {
        Samples out = conv(*in, from);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(SECONDS * (double)state.iterations(), benchmark::Counter::kIsRate);
}

void Memcpy(benchmark::State& state, int from) {
    const Samples in = Sine(1000, from, SECONDS);
    Samples out(in.size());
    for (auto _ : state) {
        memcpy(out.data(), in.data(), in.size() * 2);
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(SECONDS * (double)state.iterations(), benchmark::Counter::kIsRate);
}

const unsigned int SHORT_BYTES = 200;

/** One short effect converted whole, with its filter set up, as ChangeFormat does for each sound it loads. */
void ShortSound(benchmark::State& state, int from, int to, bool cold) {
    const Samples wave = Sine(1000, from, (double)SHORT_BYTES / 2 / from);  // stereo: keep the left half only
    ZOKSound sound;
    for (auto _ : state) {
        sound.data = new unsigned char[SHORT_BYTES];
        for (unsigned int i = 0; i < SHORT_BYTES / 2; ++i)
            memcpy(sound.data + 2 * i, &wave[2 * i], 2);
        sound.size = SHORT_BYTES;
        sound.format = ZOKSoundIO::FMT_S16LSB;
        sound.frequency = from;
        sound.channels = 1;
        if (cold) ZOKSoundIO::ClearFilterCache();
        if (!ZOKSoundIO::ResampleSound(sound, to)) state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(sound.data);
        sound.Clear();
    }
}

void ShortMemcpy(benchmark::State& state) {
    unsigned char in[SHORT_BYTES] = {}, out[SHORT_BYTES];
    for (auto _ : state) {
        benchmark::DoNotOptimize(in);
        memcpy(out, in, SHORT_BYTES);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int from : {48000, 22050}) {
        const std::string base = std::to_string(from) + "to44100/";
        benchmark::RegisterBenchmark((base + "memcpy").c_str(), Memcpy, from)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((base + "zok_sinc").c_str(), Run, Converter(Zok), from)
            ->Unit(benchmark::kMillisecond);
#ifdef ZOK_BENCH_HAVE_SOXR
        benchmark::RegisterBenchmark((base + "soxr_mq").c_str(), Run, Soxr(SOXR_MQ), from)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((base + "soxr_hq").c_str(), Run, Soxr(SOXR_HQ), from)
            ->Unit(benchmark::kMillisecond);
#endif
#ifdef ZOK_BENCH_HAVE_SAMPLERATE
        benchmark::RegisterBenchmark((base + "src_sinc_medium").c_str(), Run, Samplerate(SRC_SINC_MEDIUM_QUALITY), from)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((base + "src_sinc_fastest").c_str(), Run, Samplerate(SRC_SINC_FASTEST), from)
            ->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::RegisterBenchmark("Short/memcpy", ShortMemcpy);
    for (bool cold : {false, true})
        for (const auto& pair :
             {std::make_pair(22050, 44100), std::make_pair(48000, 44100), std::make_pair(22050, 48000)})
            benchmark::RegisterBenchmark(
                ("Short/" + std::to_string(pair.first) + "to" + std::to_string(pair.second) + (cold ? "/cold" : ""))
                    .c_str(),
                ShortSound, pair.first, pair.second, cold)
                ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
