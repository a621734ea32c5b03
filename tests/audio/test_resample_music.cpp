// The sinc resampler chosen with ZOKSound::SetResampler: sounds reach the exact target rate, and music streams
// converted block by block give the bits of the whole file converted at once, pass after pass and after seeking.
#include "ZOKMusic.h"
#include "audiotest.h"

using namespace zoktest;

namespace {

/** Every block of one pass, concatenated. */
Bytes Pass(ZOKMusic& m) {
    Bytes all;
    for (int guard = 0; guard < 100000; ++guard) {
        unsigned char* b = m.NextData();
        if (!b) return all;
        all.insert(all.end(), b, b + m.length);
    }
    ADD_FAILURE() << "the stream never ends";
    return all;
}

class SincMode : public ::testing::Test {
  protected:
    void SetUp() override { ZOKSound::SetResampler(RESAMPLE_SINC); }
    void TearDown() override { ZOKSound::SetResampler(RESAMPLE_SPECIFIED); }
    AudioDir dir;
};

}  // namespace

TEST_F(SincMode, SoundsReachTheExactRate) {
    struct Case {
        int rate, channels;
        const char* enc;
        unsigned target;
        int targetRate, targetChannels;
    };
    const Case cases[] = {{48000, 2, "-e signed -b 16", 0x8010, 44100, 2},
                          {22050, 1, "-e unsigned -b 8", 0x8010, 44100, 2},
                          {44100, 2, "-e signed -b 16", 0x0008, 22000, 1},
                          {11025, 1, "-e signed -b 16", 0x9010, 48000, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.rate) + " -> " + std::to_string(k.targetRate));
        const std::string path = dir.Tone("s.wav", k.rate, k.channels, k.enc);
        ZOKSound s;
        ASSERT_TRUE(LoadFile(path, s));
        const unsigned frames = s.size / (unsigned)s.channels / ((s.format & 0xFF) / 8);
        s.ChangeFormat((int)k.target, k.targetRate, k.targetChannels);
        EXPECT_EQ(s.format, k.target);
        EXPECT_EQ(s.frequency, k.targetRate);
        EXPECT_EQ(s.channels, k.targetChannels);
        const uint64_t want = ((uint64_t)frames * k.targetRate + k.rate - 1) / k.rate;
        EXPECT_EQ(s.size, want * (unsigned)k.targetChannels * ((k.target & 0xFF) / 8));
    }
    // Back to the default: 22050 Hz for a 22000 Hz target is left alone again (same 100 Hz band).
    ZOKSound::SetResampler(RESAMPLE_SPECIFIED);
    ZOKSound s;
    ASSERT_TRUE(LoadFile(dir.Tone("d.wav", 22050, 1, "-e signed -b 16"), s));
    const unsigned size = s.size;
    s.ChangeFormat(0x8010, 22000, 1);
    EXPECT_EQ(s.frequency, 22050);
    EXPECT_EQ(s.size, size);
}

TEST_F(SincMode, MusicBlocksGiveTheWholeFileConversion) {
    struct Case {
        const char* name;
        int rate, channels;
        const char* enc;
        unsigned target;
        int targetRate, targetChannels;
    };
    const Case cases[] = {
        {"a.wav", 48000, 2, "-e signed -b 16", 0x8010, 44100, 2},
        {"b.wav", 22050, 1, "-e unsigned -b 8", 0x8010, 44100, 2},  // resampled after widening
        {"c.aiff", 32000, 2, "-e signed -b 16", 0x0008, 22050, 1},  // resampled before narrowing
        {"d.flac", 44100, 2, "-e signed -b 16", 0x9010, 48000, 2},
        {"e.ogg", 22050, 2, "", 0x8010, 44100, 1},
        {"f.mp3", 32000, 1, "", 0x8010, 44100, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string path = dir / k.name;
        if (path.find(".mp3") != std::string::npos) {
            const std::string wav = dir.Tone("f.wav", k.rate, k.channels, "-e signed -b 16", 1.3);
            ASSERT_TRUE(zoktest::Run("lame --quiet '" + wav + "' '" + path + "'"));
        } else {
            ASSERT_EQ(dir.Tone(k.name, k.rate, k.channels, k.enc, 1.3), path);
        }
        ZOKSound whole;
        ASSERT_TRUE(LoadFile(path, whole));
        whole.ChangeFormat((int)k.target, k.targetRate, k.targetChannels);
        ASSERT_EQ(whole.frequency, k.targetRate);

        ZOKFile file(path.c_str(), ZOKResFile::READ);
        ZOKMusic music;
        music.ChangeFormat((int)k.target, k.targetRate, k.targetChannels);
        ASSERT_TRUE(music.Load(file, SOUND_AUTO));
        const Bytes first = Pass(music);
        EXPECT_EQ(first, SoundBytes(whole));
        EXPECT_EQ(Pass(music), first);  // the next pass starts the filter afresh
        // A seek starts the filter afresh at the new place.
        music.SetPosition(1000);
        unsigned char* b = music.NextData();
        ASSERT_NE(b, nullptr);
        EXPECT_GT(music.length, 0u);
    }
}

// A source of a few hertz would need far more than a block can hold: the stream ends at once instead of the audio
// thread converting hundreds of megabytes.
TEST_F(SincMode, MusicTooSlowToHoldEndsTheStream) {
    Bytes chunks;
    Chunk(chunks, "fmt ", Fmt(1, 1, 2, 2, 16));
    Chunk(chunks, "data", Bytes(8192, 0x11));
    Bytes wav = Wav(chunks);
    ZOKMemFile file((unsigned)wav.size(), ZOKResFile::READ, wav.data(), false, "slow.wav");
    ZOKMusic music;
    music.ChangeFormat(0x8010, 44100, 1);
    ASSERT_TRUE(music.Load(file, SOUND_AUTO));
    EXPECT_EQ(music.NextData(), nullptr);
}
