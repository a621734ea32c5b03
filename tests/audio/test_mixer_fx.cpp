// The mixer's per-channel rate, fades and smooth edges, through the real callback: the exact samples they give, that
// a rate of 1 is the plain mix, that fades land on their target when they say, and that edges have no step larger
// than the ramp's.
#include <cmath>
#include <cstdlib>

#include "ZOKMemFile.h"
#include "ZOKMixer_int.h"
#include "ZOKMusic.h"
#include "audiotest.h"
#include "mixtest.h"

using namespace zoktest;

namespace {

std::vector<int> Ramp(int frames, int from, int step) {
    std::vector<int> v;
    for (int i = 0; i < frames; ++i)
        v.push_back(from + i * step);
    return v;
}

// Largest sample-to-sample change of one side (side of sides) within [from, to).
int MaxStep(const std::vector<int>& v, size_t from, size_t to, unsigned side = 0, unsigned sides = 1) {
    int worst = 0;
    for (size_t i = from + sides + side; i < std::min(to, v.size()); i += sides)
        worst = std::max(worst, std::abs(v[i] - v[i - sides]));
    return worst;
}

// A 16-bit PCM WAV of the given interleaved samples, as a memory file for a music stream.
Bytes WavBytes(const std::vector<int>& samples, unsigned rate, unsigned channels) {
    Bytes data = S16(samples), chunks;
    Chunk(chunks, "fmt ", Fmt(1, channels, rate, 2 * channels, 16));
    Chunk(chunks, "data", data);
    return Wav(chunks);
}

class FxTest : public MixerTest {
  protected:
    void TearDown() override {
        if (mixer) mixer->SetSmoothEdges(false);
        MixerTest::TearDown();
    }
    // The mixer's ramp: 5 ms of frames at the device rate.
    static int RampFrames(int rate) { return rate / 200; }
};

struct RateCase {
    float ratio, effective;
};

// Source frame k * ratio, interpolated linearly; past the last frame the last one holds.
TEST_F(FxTest, RatesInterpolateBetweenFrames) {
    const RateCase cases[] = {{2.0f, 2.0f}, {0.5f, 0.5f},  {1.5f, 1.5f}, {0.75f, 0.75f},
                              {8.0f, 4.0f}, {0.1f, 0.25f}, {3.0f, 3.0f}};
    const int frames = 400;
    for (const RateCase& k : cases) {
        SCOPED_TRACE(k.ratio);
        ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 512, true, 4));
        device::Reset();
        std::vector<int> lr;
        for (int i = 0; i < frames; ++i) {
            lr.push_back(i * 64);
            lr.push_back(-i * 32);
        }
        ASSERT_EQ(mixer->PlaySound(Sound(S16(lr), AUDIO_S16LSB, 22050, 2), 0, 128, 1, ZOKMixer::NO_PAN), 0);
        EXPECT_TRUE(mixer->ChSetRate(0, k.ratio));
        const int outFrames = (int)std::ceil(frames / k.effective);
        const std::vector<int> got = FromS16(Mixed((size_t)(outFrames + 50) * 4));
        for (int f = 0; f < outFrames; ++f) {
            const double at = std::min<double>(f * (double)k.effective, frames - 1);
            ASSERT_NEAR(got[2 * f], at * 64, 1.0) << f;
            ASSERT_NEAR(got[2 * f + 1], -at * 32, 1.0) << f;
        }
        for (size_t i = 2 * (size_t)outFrames; i < got.size(); ++i)
            ASSERT_EQ(got[i], 0) << i;
        EXPECT_EQ(mixer->ActiveChannels(), 0u);
        mixer->Exit();
    }
}

// Ratio 1 (set, or set back) mixes the plain way, byte for byte, in every device format.
TEST_F(FxTest, RatioOneIsThePlainMix) {
    const Uint16 formats[] = {AUDIO_U8, AUDIO_S8, AUDIO_S16LSB, AUDIO_U16LSB, AUDIO_S16MSB, AUDIO_U16MSB};
    for (Uint16 fmt : formats) {
        SCOPED_TRACE(fmt);
        const unsigned bytes = (fmt & 0xFF) / 8;
        Bytes a, b;
        for (unsigned i = 0; i < 3000 * bytes; ++i) {
            a.push_back((unsigned char)(i * 7 + 3));
            b.push_back((unsigned char)(i * 13 + 1));
        }
        Bytes plain;
        for (int run = 0; run < 2; ++run) {
            ASSERT_TRUE(mixer->Init(fmt, 22050, 256, true, 4));
            device::Reset();
            ASSERT_EQ(mixer->PlaySound(Sound(a, fmt, 22050, 2), 0, 100, 2, 30), 0);
            ASSERT_EQ(mixer->PlaySound(Sound(b, fmt, 22050, 2), 1, 77, 1, -60), 1);
            if (run == 1) {
                EXPECT_TRUE(mixer->ChSetRate(0, 1.0f));
                EXPECT_TRUE(mixer->ChSetRate(1, 2.5f));
                EXPECT_TRUE(mixer->ChSetRate(1, 1.0f));
            }
            const Bytes got = Mixed(a.size() * 2 + 64);
            if (run == 0)
                plain = got;
            else
                EXPECT_EQ(got, plain);
            mixer->Exit();
        }
    }
    // Free channels and not-a-number ratios are refused.
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 256, true, 4));
    EXPECT_FALSE(mixer->ChSetRate(0, 2.0f));
    EXPECT_FALSE(mixer->ChSetRate(99, 2.0f));
    ASSERT_EQ(mixer->PlaySound(Sound(S16({1, 2}), AUDIO_S16LSB, 22050, 2), 0, 128, 1, 0), 0);
    EXPECT_FALSE(mixer->ChSetRate(0, std::nanf("")));
}

// Samples relative to the midpoint in a device format, and back.
Bytes Encode(const std::vector<int>& v, Uint16 fmt) {
    Bytes b;
    const bool wide = (fmt & 0xFF) == 16, big = (fmt & 0x1000) != 0, sign = (fmt & 0x8000) != 0;
    for (int x : v) {
        const unsigned u = (unsigned)(sign ? x : x + (wide ? 32768 : 128));
        if (!wide) {
            b.push_back((unsigned char)u);
        } else if (big) {
            b.insert(b.end(), {(unsigned char)(u >> 8), (unsigned char)u});
        } else {
            b.insert(b.end(), {(unsigned char)u, (unsigned char)(u >> 8)});
        }
    }
    return b;
}
std::vector<int> Decode(const Bytes& b, Uint16 fmt) {
    std::vector<int> v;
    const bool wide = (fmt & 0xFF) == 16, big = (fmt & 0x1000) != 0, sign = (fmt & 0x8000) != 0;
    for (size_t i = 0; i + (wide ? 1 : 0) < b.size(); i += wide ? 2 : 1) {
        const unsigned u = !wide ? b[i] : big ? (unsigned)(b[i] << 8 | b[i + 1]) : (unsigned)(b[i] | b[i + 1] << 8);
        v.push_back(!wide ? (sign ? (int)(signed char)u : (int)u - 128) : (sign ? (int)(int16_t)u : (int)u - 32768));
    }
    return v;
}

// Another rate and a fade in every device format, mono and stereo, panned: the interpolation is a + (b - a) * w
// with a 14-bit weight w, in integers, then scaled by the side's volume; a fade at the source rate lands within a
// unit of the exact linear volume.
TEST_F(FxTest, RatesAndFadesInEveryFormat) {
    const Uint16 formats[] = {AUDIO_U8, AUDIO_S8, AUDIO_S16LSB, AUDIO_U16LSB, AUDIO_S16MSB, AUDIO_U16MSB};
    const int frames = 3000;
    for (Uint16 fmt : formats) {
        for (int sides : {1, 2}) {
            SCOPED_TRACE(fmt * 10 + sides);
            const int amp = (fmt & 0xFF) == 16 ? 20000 : 100;
            std::vector<int> src;
            for (int i = 0; i < frames; ++i)
                for (int s = 0; s < sides; ++s)
                    src.push_back((int)std::lrint(amp * std::sin(i * 0.05 + s)));
            const int vol[2] = {sides == 2 ? 30 : 100, sides == 2 ? 70 : 100};  // volume 100, pan 40
            for (bool fade : {false, true}) {
                ASSERT_TRUE(mixer->Init(fmt, 22050, 256, sides == 2, 4));
                device::Reset();
                ASSERT_EQ(mixer->PlaySound(Sound(Encode(src, fmt), fmt, 22050, sides), 0, 100, 1, 40), 0);
                const uint64_t step = fade ? 65536 : (uint64_t)std::lrint(1.37 * 65536);
                if (fade) {
                    ASSERT_TRUE(mixer->ChFadeTo(0, 20, 100));  // 2205 frames
                } else {
                    ASSERT_TRUE(mixer->ChSetRate(0, 1.37f));
                }
                const std::vector<int> got = Decode(Mixed((size_t)frames * sides * ((fmt & 0xFF) / 8)), fmt);
                for (int k = 0; (uint64_t)k * step < (uint64_t)(frames - 1) * 65536 && k < frames; ++k) {
                    const uint64_t at = (uint64_t)k * step;
                    const int i = (int)(at >> 16), w = (int)((at & 0xFFFF) >> 2);
                    for (int s = 0; s < sides; ++s) {
                        const int a = src[i * sides + s], b = src[(i + 1) * sides + s];
                        const int x = a + (((b - a) * w) >> 14);
                        if (!fade) {
                            ASSERT_EQ(got[k * sides + s], x * vol[s] / 128) << k;
                        } else {
                            const double v = k < 2205 ? 100 + (20 - 100) * (k + 1) / 2205.0 : 20;
                            ASSERT_NEAR(got[k * sides + s], x * vol[s] / 100.0 * v / 128, 1.0) << k;
                        }
                    }
                }
                mixer->Exit();
            }
        }
    }
}

// Every kernel path (plain, SSE2, AVX2, AVX-512, as far as the processor has them) mixes the same bytes: rates from
// 0.25 to 4 (picked from a window of frames or gathered), with and without a fade, at the source rate fading, in every
// device format, mono and stereo, panned, from full-scale noise. The callback is called directly on the paused device.
TEST_F(FxTest, EveryKernelPathMixesTheSameBytes) {
    using Callback = void (*)(void*, Uint8*, int);
    const struct {
        Uint16 fmt;
        Callback cb;
    } formats[] = {{AUDIO_U8, ZOKMixer::MixerFuncU8},         {AUDIO_S8, ZOKMixer::MixerFuncS8},
                   {AUDIO_S16LSB, ZOKMixer::MixerFuncS16LSB}, {AUDIO_U16LSB, ZOKMixer::MixerFuncU16LSB},
                   {AUDIO_S16MSB, ZOKMixer::MixerFuncS16MSB}, {AUDIO_U16MSB, ZOKMixer::MixerFuncU16MSB}};
    const float ratios[] = {0.25f, 0.61f, 1.37f, 1.99f, 2.6f, 4.0f};
    const int frames = 3001;  // odd, so that a frame's pair may straddle anything
    for (const auto& f : formats) {
        for (int sides : {1, 2}) {
            SCOPED_TRACE(f.fmt * 10 + sides);
            Bytes noise((size_t)frames * sides * ((f.fmt & 0xFF) / 8));
            unsigned seed = 12345;
            for (unsigned char& b : noise) {
                seed = seed * 1103515245u + 12345u;
                b = (unsigned char)(seed >> 23);
            }
            for (float r : ratios) {
                SCOPED_TRACE(r);
                Bytes first;
                for (int path = 0; path <= 3; ++path) {
                    if (ZOKMixerPaths::SetFxPath(path) != path) continue;
                    ASSERT_TRUE(mixer->Init(f.fmt, 22050, 256, sides == 2, 4));
                    ZOKSound* snd = Sound(noise, f.fmt, 22050, sides);
                    for (int ch = 0; ch < 4; ++ch)
                        ASSERT_EQ(mixer->PlaySound(snd, (unsigned)ch, (unsigned char)(128 - 20 * ch),
                                                   ZOKMixer::LOOP_FOREVER, ch * 60 - 90),
                                  ch);
                    EXPECT_TRUE(mixer->ChSetRate(0, r));
                    EXPECT_TRUE(mixer->ChSetRate(1, r));
                    EXPECT_TRUE(mixer->ChFadeTo(1, 10, 50));
                    EXPECT_TRUE(mixer->ChFadeTo(2, 128, 200));
                    EXPECT_TRUE(mixer->ChSetRate(3, r * 1.1f));
                    Bytes out;
                    for (int b = 0; b < 12; ++b) {
                        Bytes buf(1000);  // not a whole number of frames' worth of kernel iterations
                        f.cb(nullptr, buf.data(), (int)buf.size());
                        out.insert(out.end(), buf.begin(), buf.end());
                    }
                    mixer->Exit();
                    if (first.empty()) {
                        first = out;
                        const unsigned char silence = (f.fmt == AUDIO_U8) ? 128 : 0;
                        EXPECT_NE(std::count(out.begin(), out.end(), silence), (long)out.size());
                    } else {
                        size_t d = 0;
                        while (d < out.size() && out[d] == first[d])
                            ++d;
                        ASSERT_EQ(out, first) << "path " << path << " from byte " << d;
                    }
                }
            }
        }
    }
    ZOKMixerPaths::SetFxPath(-1);
}

// A music stream at another rate: its blocks follow one another without a seam, the frame before a block's start
// leaning towards that block's first one as anywhere else (the same integer interpolation throughout).
TEST_F(FxTest, MusicPlaysAtAnotherRateAcrossItsBlocks) {
    const int frames = 10000;  // 2048 frames per block
    std::vector<int> src;
    for (int i = 0; i < frames; ++i)
        src.push_back((int)std::lrint(20000 * std::sin(i * 0.3)));
    Bytes wav = WavBytes(src, 22050, 1);
    for (float ratio : {2.0f, 0.75f, 1.37f}) {
        SCOPED_TRACE(ratio);
        ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 512, false, 4));
        device::Reset();
        ZOKMemFile file((unsigned)wav.size(), ZOKResFile::READ, wav.data(), false, "sine.wav");
        ZOKMusic m;
        ASSERT_TRUE(m.Load(file, SOUND_AUTO));
        m.SetMixerFormat();
        ASSERT_EQ(mixer->PlayMusic(&m, 0, 128, 1, 0), 0);
        ASSERT_TRUE(mixer->ChSetRate(0, ratio));
        const uint64_t step = (uint64_t)std::lrint(ratio * 65536.0);
        const int outFrames = (int)(((uint64_t)(frames - 1) * 65536 + step - 1) / step);
        const std::vector<int> got = FromS16(Mixed((size_t)(outFrames + 20) * 2));
        for (int k = 0; k < outFrames; ++k) {
            const uint64_t at = (uint64_t)k * step;
            const int i = (int)(at >> 16), w = (int)((at & 0xFFFF) >> 2);
            ASSERT_EQ(got[k], src[i] + (((src[i + 1] - src[i]) * w) >> 14)) << k;
        }
        EXPECT_EQ(got[outFrames + 10], 0);
        mixer->Exit();
    }
}

// Back to rate 1 just after a music block's seam, and off it again: the frame kept from the block before is not
// played again later (a rising ramp of 2 a frame steps back at most by the fraction of a frame the return to rate 1
// drops).
TEST_F(FxTest, RateOneAfterASeamForgetsTheKeptFrame) {
    const int frames = 12000;
    const std::vector<int> src = Ramp(frames, 0, 2);
    Bytes wav = WavBytes(src, 22050, 1);
    for (int seam : {2048, 4096})
        for (int before = (int)(seam / 0.3) - 24; before <= (int)(seam / 0.3) + 4; ++before) {
            SCOPED_TRACE(before);
            ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 512, false, 4));
            ZOKMemFile file((unsigned)wav.size(), ZOKResFile::READ, wav.data(), false, "ramp.wav");
            ZOKMusic m;
            ASSERT_TRUE(m.Load(file, SOUND_AUTO));
            m.SetMixerFormat();
            ASSERT_EQ(mixer->PlayMusic(&m, 0, 128, 1, 0), 0);
            Bytes out;
            const auto mix = [&](int n) {
                Bytes buf((size_t)n * 2);
                ZOKMixer::MixerFuncS16LSB(nullptr, buf.data(), (int)buf.size());
                out.insert(out.end(), buf.begin(), buf.end());
            };
            ASSERT_TRUE(mixer->ChSetRate(0, 0.3f));
            mix(before);
            ASSERT_TRUE(mixer->ChSetRate(0, 1.0f));
            mix(50);
            ASSERT_TRUE(mixer->ChSetRate(0, 0.3f));
            mix(200);
            mixer->Exit();
            const std::vector<int> got = FromS16(out);
            for (size_t k = 1; k < got.size(); ++k)
                ASSERT_GE(got[k], got[k - 1] - 2) << k;
        }
}

// A fade moves the volume every frame and lands on its target after exactly ms of frames; the channel plays on.
TEST_F(FxTest, FadesAreSampleAccurate) {
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 44100, 1024, false, 4));
    ZOKSound* dc = Sound(S16(std::vector<int>(1000, 16000)), AUDIO_S16LSB, 44100, 1);
    ASSERT_EQ(mixer->PlaySound(dc, 0, 128, ZOKMixer::LOOP_FOREVER, 0), 0);
    ASSERT_TRUE(mixer->ChFadeTo(0, 0, 10));  // 441 frames
    const std::vector<int> got = FromS16(Mixed(2000 * 2));
    for (int k = 0; k < 441; ++k)
        ASSERT_NEAR(got[k], 16000.0 * (128.0 - 128.0 * (k + 1) / 441) / 128, 1.0) << k;
    for (size_t k = 441; k < got.size(); ++k)
        ASSERT_EQ(got[k], 0) << k;
    int volume = -1;
    EXPECT_EQ(mixer->ChState(0, &volume, nullptr, nullptr), 1);
    EXPECT_EQ(volume, 0);

    // Back up, then ChVolume in the middle of a fade ends it there; 0 ms is at once.
    device::Reset();
    ASSERT_TRUE(mixer->ChFadeTo(0, 128, 0));
    EXPECT_EQ(FromS16(Mixed(4))[1], 16000);
    ASSERT_TRUE(mixer->ChFadeTo(0, 64, 100000));
    EXPECT_EQ(mixer->ChVolume(0, 32), 128);
    device::Reset();
    EXPECT_EQ(FromS16(Mixed(400)), std::vector<int>(200, 4000));
    // A fade longer than the frame counter holds is as long as it can be, not at once.
    ASSERT_TRUE(mixer->ChFadeTo(0, 0, 4000000000u));
    device::Reset();
    EXPECT_EQ(FromS16(Mixed(4))[1], 4000);
    EXPECT_FALSE(mixer->ChFadeTo(1, 64, 10));
    EXPECT_FALSE(mixer->ChFadeTo(64, 64, 10));
}

// Two music channels cross-fade: one from full to silent, the other from silent to full, over the same frames;
// afterwards the second one's plain bytes.
TEST_F(FxTest, TwoMusicsCrossFade) {
    const int frames = 6000;  // taken out of 40000
    std::vector<int> a, b;
    for (int i = 0; i < 40000; ++i) {
        a.insert(a.end(), {12000, -12000});
        b.insert(b.end(), {20000, 4000});
    }
    Bytes wa = WavBytes(a, 44100, 2), wb = WavBytes(b, 44100, 2);
    ZOKMemFile fa((unsigned)wa.size(), ZOKResFile::READ, wa.data(), false, "a.wav");
    ZOKMemFile fb((unsigned)wb.size(), ZOKResFile::READ, wb.data(), false, "b.wav");
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 44100, 1024, true, 4));
    ZOKMusic ma, mb;
    ASSERT_TRUE(ma.Load(fa, SOUND_AUTO));
    ASSERT_TRUE(mb.Load(fb, SOUND_AUTO));
    ASSERT_EQ(mixer->PlayMusic(&ma, 0, 128, 1, ZOKMixer::NO_PAN), 0);
    ASSERT_EQ(mixer->PlayMusic(&mb, 1, 0, 1, ZOKMixer::NO_PAN), 1);
    ASSERT_TRUE(mixer->ChFadeTo(0, 0, 50));  // 2205 frames
    ASSERT_TRUE(mixer->ChFadeTo(1, 128, 50));
    const std::vector<int> got = FromS16(Mixed((size_t)frames * 4));
    for (int k = 0; k < 2205; ++k) {
        const double t = (k + 1) / 2205.0;
        ASSERT_NEAR(got[2 * k], 12000 * (1 - t) + 20000 * t, 2.0) << k;
        ASSERT_NEAR(got[2 * k + 1], -12000 * (1 - t) + 4000 * t, 2.0) << k;
    }
    for (int k = 2205; k < frames; ++k) {
        ASSERT_EQ(got[2 * k], 20000) << k;
        ASSERT_EQ(got[2 * k + 1], 4000) << k;
    }
    int volume = -1;  // the silent one plays on until it ends or is stopped
    EXPECT_EQ(mixer->ChState(0, &volume, nullptr, nullptr), 1);
    EXPECT_EQ(volume, 0);
}

// A full-scale square wave stopped while it plays: with smooth edges no step after the stop is larger than the
// ramp's (the held value over 5 ms); without, the cut is a step of full scale.
TEST_F(FxTest, StoppingASquareWaveRampsToSilence) {
    for (bool smooth : {false, true}) {
        for (bool stereo : {false, true}) {
            SCOPED_TRACE(smooth * 2 + stereo);
            ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 44100, 512, stereo, 4));
            mixer->SetSmoothEdges(smooth);
            device::Reset();
            const unsigned sides = stereo ? 2 : 1;
            std::vector<int> sq;
            for (int i = 0; i < 2000; ++i)
                for (unsigned s = 0; s < sides; ++s)
                    sq.push_back(i < 1000 ? 32767 : -32767);
            ASSERT_EQ(mixer->PlaySound(Sound(S16(sq), AUDIO_S16LSB, 44100, (int)sides), 2, 128, ZOKMixer::LOOP_FOREVER,
                                       ZOKMixer::NO_PAN),
                      2);
            mixer->Unpause();
            device::Take(20000 * sides * 2 + 777 * 2 * sides);
            mixer->ChStop(2);
            const std::vector<int> got = FromS16(device::Take(200000 * sides * 2));
            mixer->Pause();
            ASSERT_EQ(got.size(), 200000u * sides);
            size_t last = got.size();  // the last full-scale sample: the square before the stop
            while (last > 0 && std::abs(got[last - 1]) != 32767)
                --last;
            ASSERT_GT(last, 20000u * sides);
            const int ramp = RampFrames(44100);
            for (unsigned s = 0; s < sides; ++s) {
                const int step = MaxStep(got, last - sides, got.size(), s, sides);
                if (smooth) {
                    EXPECT_LE(step, 32767 / ramp + 2);
                } else {
                    EXPECT_EQ(step, 32767);
                }
            }
            // Silent within the ramp after the stop, and from then on.
            for (size_t i = last + (size_t)ramp * sides; i < got.size(); ++i)
                ASSERT_EQ(got[i], 0) << i;
            if (smooth) {  // the start ramped in too
                EXPECT_EQ(got[0], 0);
                for (unsigned s = 0; s < sides; ++s)
                    EXPECT_LE(MaxStep(got, 0, (size_t)ramp * 2 * sides, s, sides), 32767 / ramp + 2);
            }
            mixer->Exit();
        }
    }
}

// A steady sound paused, resumed and stopped from the game's thread, and sounds that end or loop with different
// ends, never step by more than the ramp's with smooth edges on.
TEST_F(FxTest, PausesEndsAndLoopJoinsAreSmooth) {
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 256, false, 4));
    const int ramp = RampFrames(22050);
    mixer->SetSmoothEdges(true);
    EXPECT_TRUE(mixer->SmoothEdges());
    ZOKSound* dc = Sound(S16(std::vector<int>(500, 30000)), AUDIO_S16LSB, 22050, 1);
    ASSERT_EQ(mixer->PlaySound(dc, 0, 128, ZOKMixer::LOOP_FOREVER, 0), 0);
    mixer->Unpause();
    device::Take(10000);
    mixer->ChPause(0, true);
    device::Take(20000);
    mixer->ChPause(0, false);
    device::Take(30000);
    mixer->ChStop(0);
    const std::vector<int> steady = FromS16(device::Take(60000));
    mixer->Pause();
    EXPECT_LE(MaxStep(steady, 0, steady.size()), 30000 / ramp + 2);
    EXPECT_EQ(steady.back(), 0);
    int zeros = 0;  // the pause reached silence before the resume
    for (size_t i = 1; i < 15000; ++i)
        zeros += steady[i] == 0 && steady[i - 1] != 0;
    EXPECT_GE(zeros, 1);

    // An end at full level, and a sawtooth looping three times: its ends are 60000 apart.
    struct Case {
        std::vector<int> samples;
        unsigned char loops;
        int own;  // the sound's own largest step
    } cases[] = {{std::vector<int>(800, -30000), 1, 0}, {Ramp(600, -30000, 100), 3, 100}};
    for (const Case& k : cases) {
        for (bool smooth : {false, true}) {
            SCOPED_TRACE(k.loops * 2 + smooth);
            mixer->SetSmoothEdges(smooth);
            device::Reset();
            ASSERT_EQ(mixer->PlaySound(Sound(S16(k.samples), AUDIO_S16LSB, 22050, 1), 1, 128, k.loops, 0), 1);
            const size_t n = k.samples.size() * k.loops;
            const std::vector<int> got = FromS16(Mixed((n + 2 * (size_t)ramp) * 2));
            const int step = MaxStep(got, 0, got.size());
            if (smooth) {
                EXPECT_LE(step, k.own + 60000 / ramp + 2);
                EXPECT_NE(got[n], 0);  // still ramping out after the end
                EXPECT_EQ(got[n + (size_t)ramp], 0);
            } else {
                EXPECT_GE(step, 30000);
                EXPECT_EQ(got[n], 0);
            }
        }
    }
    // Turning them off drops running ramps: the plain mix again.
    mixer->SetSmoothEdges(false);
    EXPECT_FALSE(mixer->SmoothEdges());
}

}  // namespace
