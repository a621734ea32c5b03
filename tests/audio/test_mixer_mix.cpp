// Mixes through SDL's real audio callback: exact bytes for every device format, volumes, pans, loops, clipping and
// the silence after the last channel ends.
#include <random>

#include "mixtest.h"

using namespace zoktest;

namespace {

struct Format {
    Uint16 code;
    unsigned bytes;
    int mid, lo, hi;
    bool big;
};

const Format FORMATS[] = {
    {AUDIO_U8, 1, 128, 0, 255, false},         {AUDIO_S8, 1, 0, -128, 127, false},
    {AUDIO_U16LSB, 2, 32768, 0, 65535, false}, {AUDIO_S16LSB, 2, 0, -32768, 32767, false},
    {AUDIO_U16MSB, 2, 32768, 0, 65535, true},  {AUDIO_S16MSB, 2, 0, -32768, 32767, true},
};

// Values relative to the midpoint, stored in the format.
Bytes Encode(const Format& f, const std::vector<int>& rel) {
    Bytes b;
    for (int r : rel) {
        const unsigned u = (unsigned)(r + f.mid) & (f.bytes == 2 ? 0xFFFFu : 0xFFu);
        if (f.bytes == 1) {
            b.push_back((unsigned char)u);
        } else if (f.big) {
            b.push_back((unsigned char)(u >> 8));
            b.push_back((unsigned char)u);
        } else {
            b.push_back((unsigned char)u);
            b.push_back((unsigned char)(u >> 8));
        }
    }
    return b;
}

std::vector<int> Decode(const Format& f, const Bytes& b) {
    std::vector<int> v;
    for (size_t i = 0; i + f.bytes <= b.size(); i += f.bytes) {
        int u = f.bytes == 1 ? b[i] : f.big ? (b[i] << 8 | b[i + 1]) : (b[i] | b[i + 1] << 8);
        if (f.mid == 0 && f.bytes == 1) u = (signed char)u;
        if (f.mid == 0 && f.bytes == 2) u = (int16_t)u;
        v.push_back(u);
    }
    return v;
}

struct Voice {
    std::vector<int> rel;  // samples relative to the midpoint
    unsigned char volume, loop;
    int pan;
};

// What a channel table playing these voices from their start must deliver, sample by sample: each side scaled by
// its volume, truncated toward zero, summed, clipped once; once nothing plays, the device's silence byte.
std::vector<int> Expected(const Format& f, bool stereo, const std::vector<Voice>& voices, size_t n, size_t* mixedOut) {
    struct State {
        size_t pos;
        int passes;
        bool on;
        int lv, rv;
    };
    std::vector<State> st;
    for (const Voice& v : voices) {
        int lv = v.volume, rv = v.volume;
        if (stereo && v.pan != 127) {
            lv = v.pan == 0 ? v.volume / 2 : (100 - v.pan) * v.volume / 200;
            rv = v.pan == 0 ? v.volume / 2 : (100 + v.pan) * v.volume / 200;
        }
        st.push_back({0, v.loop, true, lv, rv});
    }
    std::vector<int> out;
    size_t mixed = n;
    for (size_t i = 0; i < n; ++i) {
        bool any = false;
        for (const State& s : st)
            any = any || s.on;
        if (!any) {
            mixed = i;
            break;
        }
        int acc = 0;
        for (size_t c = 0; c < voices.size(); ++c) {
            State& s = st[c];
            if (!s.on) continue;
            acc += voices[c].rel[s.pos] * ((i & 1) && stereo ? s.rv : s.lv) / 128;
            if (++s.pos == voices[c].rel.size()) {
                s.pos = 0;
                if (s.passes != 255 && --s.passes == 0) s.on = false;
            }
        }
        out.push_back(std::min(std::max(acc + f.mid, f.lo), f.hi));
    }
    if (mixedOut) *mixedOut = mixed;
    return out;
}

class MixFormats : public MixerTest, public ::testing::WithParamInterface<std::tuple<Format, bool>> {};

// Random voices of different lengths, volumes, pans and loop counts: every sample and the silence fill exact.
TEST_P(MixFormats, MixesEverySampleExactly) {
    const Format f = std::get<0>(GetParam());
    const bool stereo = std::get<1>(GetParam());
    ASSERT_TRUE(mixer->Init(f.code, 22050, 512, stereo, 8));
    ASSERT_EQ(mixer->obtained.format, f.code);
    std::mt19937 rng(f.code + stereo);
    const int range = f.bytes == 1 ? 128 : 32768;
    std::uniform_int_distribution<int> sample(-range, range - 1);
    std::vector<Voice> voices = {{{}, 128, 3, 127}, {{}, 100, 2, -40}, {{}, 77, 1, 60}, {{}, 128, 4, 0}};
    const size_t lengths[] = {601, 1400, 2222, 350};  // odd lengths start passes on either side
    for (size_t c = 0; c < voices.size(); ++c) {
        voices[c].rel.resize(lengths[c]);
        for (int& s : voices[c].rel)
            s = sample(rng);
    }
    voices[0].rel[0] = range - 1;  // clipping both ways
    voices[3].rel[0] = range - 1;
    voices[0].rel[1] = -range;
    voices[3].rel[1] = -range;
    for (const Voice& v : voices) {
        ZOKSound* s = Sound(Encode(f, v.rel), f.code, 22050, stereo ? 2 : 1);
        ASSERT_GE(mixer->PlaySound(s, ZOKMixer::ANY_CHANNEL, v.volume, v.loop, v.pan), 0);
    }
    const size_t n = 3500;  // the longest voice ends at 2 x 1400
    size_t mixed = 0;
    const std::vector<int> want = Expected(f, stereo, voices, n, &mixed);
    ASSERT_EQ(mixed, 2800u);
    const Bytes got = Mixed(n * f.bytes);
    const std::vector<int> gotv = Decode(f, got);
    ASSERT_EQ(gotv.size(), n);
    for (size_t i = 0; i < mixed; ++i)
        ASSERT_EQ(gotv[i], want[i]) << "sample " << i;
    // Unsigned 16-bit silence is the obtained silence byte in both bytes (0x8080), as SDL itself fills it.
    ASSERT_EQ(mixer->obtained.silence, f.mid ? 0x80 : 0);
    for (size_t i = mixed * f.bytes; i < got.size(); ++i)
        ASSERT_EQ(got[i], mixer->obtained.silence) << "byte " << i << " after the last channel ended";
    EXPECT_EQ(mixer->ActiveChannels(), 0u);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, MixFormats, ::testing::Combine(::testing::ValuesIn(FORMATS), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Format, bool>>& p) {
                             char name[32];
                             snprintf(name, sizeof(name), "f%04X_%s", std::get<0>(p.param).code,
                                      std::get<1>(p.param) ? "stereo" : "mono");
                             return std::string(name);
                         });

}  // namespace
