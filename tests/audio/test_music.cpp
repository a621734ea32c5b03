// Music streams: blocks against the tools' own decodings, per-block conversions, passes, positions and seeking,
// loader failures, and music played through the mixer's real callback.
#include "ZOKMusic.h"

#include <functional>

#include "ZOKLog.h"
#include "audiotest.h"
#include "mixtest.h"

using namespace zoktest;

namespace {

// sox with an exact frame count (synthesised at the file's rate): 5000 frames of 16-bit stereo are 20000 bytes.
std::string SoxFile(const AudioDir& dir, const std::string& name, int rate, int channels, const std::string& enc,
                    const std::string& len) {
    const std::string path = dir / name;
    const std::string head = "sox -q -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -n ";
    return Run(head + enc + " '" + path + "' synth " + len + " sine 440 sine 1250 vol 0.9") ? path : "";
}

TEST(Music, WavBlocksAndPasses) {
    AudioDir dir;
    const std::string path = SoxFile(dir, "a.wav", 22050, 2, "-e signed -b 16", "5000s");
    ASSERT_FALSE(path.empty());
    const Bytes raw = dir.SoxRaw(path);
    ASSERT_EQ(raw.size(), 20000u);
    ZOKFile file(path.c_str(), ZOKResFile::READ);
    ZOKMusic m;
    ASSERT_TRUE(m.Load(file, SOUND_AUTO));
    EXPECT_EQ(m.type, SOUND_WAV);
    EXPECT_EQ(m.format, 0x8010u);
    EXPECT_EQ(m.frequency, 22050);
    EXPECT_EQ(m.channels, 2);
    EXPECT_EQ(m.total, 20000u);
    EXPECT_EQ(m.targetFormat, 0x8010u);  // the first load sets the targets to the source
    EXPECT_EQ(m.targetFrequency, 22050);
    EXPECT_EQ(m.GetPosition(), 0u);
    std::vector<unsigned> lengths;
    EXPECT_EQ(MusicPass(m, &lengths), raw);
    EXPECT_EQ(lengths, (std::vector<unsigned>{8192, 8192, 3616}));
    // The next call starts a new pass.
    unsigned char* b = m.NextData();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(m.length, 8192u);
    EXPECT_TRUE(std::equal(b, b + 8192, raw.begin()));
    EXPECT_EQ(m.GetPosition(), 2048u);

    // SetPosition(1000) on 16-bit stereo: 4000 bytes in.
    m.SetPosition(1000);
    EXPECT_EQ(m.position, 4000u);
    b = m.NextData();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(std::equal(b, b + m.length, raw.begin() + 4000));
    EXPECT_EQ(m.GetPosition(), (4000u + 8192u) / 4);
    m.SetPosition(999999);  // clamped: the pass ends at once
    EXPECT_EQ(m.NextData(), nullptr);

    EXPECT_EQ(CaptureLog([&] { m.PrintInfo(); }),
              "Music stream format : 22050 Hz, 16 bits signed LSB (8010), Stereo, 20000 bytes (total)\n"
              "File: type: WAV, pos: 0, size: 20000, start: 44\n      name: " +
                  path + "\n");
    m.Clear();
    EXPECT_EQ(m.NextData(), nullptr);
    EXPECT_EQ(m.GetPosition(), 0u);
    EXPECT_EQ(m.file, nullptr);
    EXPECT_EQ(m.targetFormat, 0x8010u);  // the targets outlive the content
    EXPECT_EQ(m.MemoryUsed(), (unsigned)sizeof(ZOKMusic));
}

// AIFF and AU hold big-endian samples; the blocks come out little-endian, as sox decodes them.
TEST(Music, AiffAndAuBlocksAreLittleEndian) {
    AudioDir dir;
    struct Case {
        const char* name;
        int rate, channels;
        const char* opts;
        const char* raw;
        unsigned format;
        int type;
    } cases[] = {
        {"a.aiff", 8000, 2, "-e signed -b 16", "-e signed -b 16 -L", 0x8010, SOUND_AIFF},
        {"b.aiff", 8000, 1, "-e signed -b 8", "-e signed -b 8", 0x8008, SOUND_AIFF},
        {"a.au", 11025, 2, "-e signed -b 16", "-e signed -b 16 -L", 0x8010, SOUND_AU},
        {"b.au", 11025, 1, "-e signed -b 8", "-e signed -b 8", 0x8008, SOUND_AU},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = SoxFile(dir, c.name, c.rate, c.channels, c.opts, "9001s");
        ASSERT_FALSE(path.empty());
        const Bytes raw = dir.SoxRaw(path, c.raw);
        ZOKFile file(path.c_str(), ZOKResFile::READ);
        ZOKMusic m;
        ASSERT_TRUE(m.Load(file, SOUND_AUTO));
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.format, c.format);
        EXPECT_EQ(m.total, raw.size());
        EXPECT_EQ(MusicPass(m), raw);
        EXPECT_EQ(MusicPass(m), raw);  // and again from the start
    }
}

// Each block converted on its own: unsigned 8-bit mono 11025 Hz to signed 16-bit stereo 22050 Hz is sign,
// widening, one rate doubling and the channel doubling.
TEST(Music, BlocksAreConvertedToTheTargets) {
    AudioDir dir;
    const std::string path = SoxFile(dir, "u8.wav", 11025, 1, "-e unsigned -b 8", "20000s");
    ASSERT_FALSE(path.empty());
    const Bytes raw = dir.SoxRaw(path, "-e unsigned -b 8");
    ZOKFile file(path.c_str(), ZOKResFile::READ);
    ZOKMusic m;
    m.ChangeFormat(0x8010, 22050, 2);
    ASSERT_TRUE(m.Load(file, SOUND_AUTO));
    EXPECT_EQ(m.format, 0x0008u);
    EXPECT_EQ(m.targetFormat, 0x8010u);
    std::vector<unsigned> lengths;
    const Bytes got = MusicPass(m, &lengths);
    EXPECT_EQ(lengths, (std::vector<unsigned>{8192 * 8, 8192 * 8, (20000 - 16384) * 8}));
    Bytes want;
    for (unsigned char u : raw)
        for (int k = 0; k < 4; ++k) {
            want.push_back(0);
            want.push_back(u ^ 0x80);
        }
    EXPECT_EQ(got, want);
}

TEST(Music, RatesOnThePcmPathAreComparedInHz) {
    AudioDir dir;
    const std::string path = SoxFile(dir, "s.wav", 22050, 2, "-e signed -b 16", "3000s");
    ASSERT_FALSE(path.empty());
    const Bytes raw = dir.SoxRaw(path);
    ZOKFile file(path.c_str(), ZOKResFile::READ);
    ZOKMusic m;
    m.ChangeFormat(0x9010, 22000, 1);
    ASSERT_TRUE(m.Load(file, SOUND_AUTO));
    // To mono, halved (22050 > 22000), big-endian, doubled back to 22050 > 22000: frames 0, 0, 2, 2, ...
    const std::vector<int> src = FromS16(raw);
    std::vector<int> want;
    for (size_t f = 0; f + 1 < src.size() / 2; f += 2) {
        const int mono = std::min(std::max(src[2 * f] + src[2 * f + 1], -32768), 32767);
        want.push_back(mono);
        want.push_back(mono);
    }
    EXPECT_EQ(FromS16(MusicPass(m), true), want);
}

TEST(Music, OggVorbisStreams) {
    AudioDir dir;
    const std::string wav = dir.Tone("t.wav", 15000, 2, "-e signed -b 16", 1.0);
    ASSERT_FALSE(wav.empty());
    const std::string ogg = dir / "t.ogg";
    ASSERT_TRUE(zoktest::Run("oggenc -Q -o '" + ogg + "' '" + wav + "'"));
    const Bytes ref = dir.OggdecRaw(ogg);
    ASSERT_GT(ref.size(), 50000u);
    ZOKFile file(ogg.c_str(), ZOKResFile::READ);
    ZOKMusic m;
    m.ChangeFormat(0x8010, 22050, 2);
    ASSERT_TRUE(m.Load(file, SOUND_AUTO));
    EXPECT_EQ(m.type, SOUND_OGG);
    EXPECT_EQ(m.format, 0x8010u);  // no mixer: signed 16-bit
    EXPECT_EQ(m.frequency, 15000);
    EXPECT_EQ(m.total, ref.size());
    // 15000 Hz for a 22050 Hz target stays at 15000 Hz (doubled, then halved back).
    const Bytes first = MusicPass(m);
    EXPECT_LE(MaxDiff16(first, ref), 2);
    EXPECT_EQ(MusicPass(m), first);

    // Seeking: the position is in frames, and the next block reads on from there.
    m.SetPosition(5000);
    unsigned char* b = m.NextData();
    ASSERT_NE(b, nullptr);
    EXPECT_LE(MaxDiff16(Bytes(b, b + m.length), Bytes(first.begin() + 20000, first.begin() + 20000 + m.length)), 2);
    EXPECT_EQ(m.GetPosition(), 5000u + m.length / 4);

    // Mono target: every block mixed down.
    m.ChangeFormat(0x8010, 15000, 1);
    m.SetPosition(0);
    const std::vector<int> mono = FromS16(MusicPass(m)), st = FromS16(first);
    ASSERT_EQ(mono.size() * 2, st.size());
    for (size_t i = 0; i < mono.size(); ++i)
        ASSERT_NEAR(mono[i], std::min(std::max(st[2 * i] + st[2 * i + 1], -32768), 32767), 4) << i;
}

// An Ogg Vorbis stream below 100 Hz is 0 in 100 Hz units: its blocks pass without rate conversion and the pass
// ends (the doubling loop would never reach the target from 0).
TEST(Music, OggBelow100HzIsNotRateConverted) {
    AudioDir dir;
    const std::string wav = dir / "r50.wav";
    ASSERT_TRUE(zoktest::Run("sox -q -n -r 50 -c 1 -e signed -b 16 '" + wav + "' synth 20 sine 3 vol 0.5"));
    const std::string ogg = dir / "r50.ogg";
    ASSERT_TRUE(zoktest::Run("oggenc -Q -o '" + ogg + "' '" + wav + "'"));
    const Bytes ref = dir.OggdecRaw(ogg);
    ASSERT_EQ(ref.size(), 2000u);
    ZOKFile file(ogg.c_str(), ZOKResFile::READ);
    ZOKMusic m;
    m.ChangeFormat(0x8010, 22050, 2);
    ASSERT_TRUE(m.Load(file, SOUND_AUTO));
    EXPECT_EQ(m.frequency, 50);
    // Only the channel count changes: every sample twice.
    const std::vector<int> got = FromS16(MusicPass(m)), want = FromS16(ref);
    ASSERT_EQ(got.size(), 2 * want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_NEAR(got[2 * i], want[i], 2) << i;
        ASSERT_EQ(got[2 * i + 1], got[2 * i]) << i;
    }
}

// A chained stream whose next section has six channels ends where that section begins.
TEST(Music, ChainedOggEndsAtASixChannelSection) {
    AudioDir dir;
    const std::string a = dir.Tone("a.wav", 8000, 1, "-e signed -b 16", 0.5);
    const std::string b = dir / "b.wav";
    ASSERT_TRUE(zoktest::Run("sox -q -n -r 8000 -c 6 -e signed -b 16 '" + b + "' synth 0.5 sine 300 vol 0.5"));
    ASSERT_TRUE(zoktest::Run("oggenc -Q -o '" + dir / "a.ogg" + "' '" + a + "' && oggenc -Q -o '" + dir / "b.ogg" +
                             "' '" + b + "' && cat '" + dir / "a.ogg" + "' '" + dir / "b.ogg" + "' > '" +
                             dir / "ab.ogg" + "'"));
    const Bytes ref = dir.OggdecRaw(dir / "a.ogg");
    ZOKFile file((dir / "ab.ogg").c_str(), ZOKResFile::READ);
    ZOKMusic m;
    ASSERT_TRUE(m.Load(file, SOUND_AUTO));
    EXPECT_EQ(m.channels, 1);
    const Bytes got = MusicPass(m);
    // At most the block that reached into the second section is lost.
    EXPECT_LE(got.size(), ref.size());
    EXPECT_GE(got.size() + 8192, ref.size());
    EXPECT_LE(MaxDiff16(got, Bytes(ref.begin(), ref.begin() + got.size())), 2);
}

TEST(Music, LoaderFailures) {
    struct Case {
        Bytes file;
        const char* log;
    };
    const Bytes tone = S16({1, 2, 3, 4});
    const Case cases[] = {
        {Wav([] {
             Bytes c;
             Chunk(c, "fmt ", Fmt(2, 1, 8000, 256, 4));
             return c;
         }()),
         "Sound: MS_ADPCM not supported - mem.snd\n"},
        {Wav([] {
             Bytes c;
             Chunk(c, "fmt ", Fmt(0x11, 1, 8000, 256, 4));
             return c;
         }()),
         "Sound: IMA_ADPCM not supported - mem.snd\n"},
        {Wav([&] {
             Bytes c;
             Chunk(c, "fmt ", Fmt(1, 3, 8000, 6, 16));
             Chunk(c, "data", tone);
             return c;
         }()),
         "Sound: Unknown WAV data format - mem.snd\n"},
        {Wav([&] {
             Bytes c;
             Chunk(c, "fmt ", Fmt(1, 1, 0, 2, 16));
             Chunk(c, "data", tone);
             return c;
         }()),
         "Sound: Unknown WAV data format - mem.snd\n"},
        {Wav([&] {
             Bytes c;
             Chunk(c, "fmt ", Fmt(1, 1, 8000, 3, 24));
             Chunk(c, "data", tone);
             return c;
         }()),
         "Sound: unknown 24-bits PCM format - mem.snd\n"},
        {Wav([] {
             Bytes c;
             Chunk(c, "fmt ", Fmt(1, 1, 8000, 2, 16));
             return c;
         }()),
         "Sound: no data in file mem.snd\n"},
        {Bytes{'O', 'g', 'g', 'S', 0, 0, 0, 0}, "Sound: bad ogg file mem.snd.\n"},
        {Bytes{'.', 's', 'n', 'd', 0, 0, 0, 24, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 31, 64, 0, 0, 0, 1},
         "Sound: AU encoding not supported (5) - mem.snd\n"},
    };
    for (const Case& c : cases) {
        Bytes copy = c.file;
        ZOKMemFile file((unsigned)copy.size(), ZOKResFile::READ, copy.data(), false, "mem.snd");
        ZOKMusic m;
        EXPECT_EQ(CaptureLog([&] { EXPECT_FALSE(m.Load(file, SOUND_AUTO)); }), c.log);
        EXPECT_EQ(m.type, 0);
        EXPECT_EQ(m.NextData(), nullptr);
    }
    Bytes junk{'J', 'U', 'N', 'K', 0, 0, 0, 0};
    ZOKMemFile file((unsigned)junk.size(), ZOKResFile::READ, junk.data(), false, "mem.snd");
    ZOKMusic m;
    EXPECT_FALSE(m.Load(file, SOUND_AUTO));
    EXPECT_FALSE(m.LoadName("whatever.wav", 0));
    ZOKMusic byName("whatever.wav");
    EXPECT_EQ(byName.type, 0);
    EXPECT_FALSE(m.Save(file, 0));
}

// The header's size counts for positions; the blocks end where the stream does.
TEST(Music, TruncatedStreamEndsAtItsEnd) {
    Bytes c;
    Chunk(c, "fmt ", Fmt(1, 1, 8000, 2, 16));
    std::vector<int> v(3000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (int)i;
    const Bytes data = S16(v);
    Put(c, "data");
    LE32(c, 0x7FFFFFF0);
    c.insert(c.end(), data.begin(), data.end());
    c.push_back(0x55);  // half a sample at the end
    Bytes w = Wav(c);
    ZOKMemFile file((unsigned)w.size(), ZOKResFile::READ, w.data(), false, "mem.snd");
    ZOKMusic m;
    ASSERT_TRUE(m.Load(file, SOUND_AUTO));
    EXPECT_EQ(m.total, 0x7FFFFFF0u);
    Bytes got = MusicPass(m);
    got.resize(data.size());
    EXPECT_EQ(got, data);
    EXPECT_EQ(MusicPass(m).size(), data.size() + 1);  // the next pass reads it again
}

// A rate of 1 Hz for a 48 kHz target would double a block until it wraps: the stream ends instead.
TEST(Music, DoublingThatWouldNotFitEndsTheStream) {
    Bytes c;
    Chunk(c, "fmt ", Fmt(1, 1, 1, 2, 16));
    Chunk(c, "data", S16(std::vector<int>(4096, 7)));
    Bytes w = Wav(c);
    ZOKMemFile file((unsigned)w.size(), ZOKResFile::READ, w.data(), false, "mem.snd");
    ZOKMusic m;
    m.ChangeFormat(0x8010, 48000, 1);
    ASSERT_TRUE(m.Load(file, SOUND_AUTO));
    EXPECT_EQ(m.NextData(), nullptr);
    m.ChangeFormat(0x8010, 4, 1);  // two doublings fit
    const Bytes got = MusicPass(m);
    EXPECT_EQ(got.size(), 8192u * 4);
}

using MusicMixerTest = MixerTest;

// Through the real callback: a music plays exactly its samples, passes follow without a gap, positions and seeks.
TEST_F(MusicMixerTest, PlaysExactlyTheFilesSamples) {
    AudioDir dir;
    const std::string path = SoxFile(dir, "m.wav", 22050, 2, "-e signed -b 16", "5001s");
    ASSERT_FALSE(path.empty());
    const Bytes raw = dir.SoxRaw(path);
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 1024, true, 4));
    ZOKFile file(path.c_str(), ZOKResFile::READ);
    ZOKMusic m;
    ASSERT_TRUE(m.Load(file, SOUND_AUTO));
    m.SetMixerFormat();
    EXPECT_TRUE(mixer->SameFormat(&m));
    ASSERT_EQ(mixer->PlayMusic(&m, 1, 128, 2, 127), 1);
    EXPECT_EQ(mixer->ChGetPos(1), 2048);
    const Bytes got = Mixed(raw.size() * 2 + 400);
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), got.begin()));
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), got.begin() + raw.size()));
    EXPECT_EQ(Bytes(got.begin() + 2 * raw.size(), got.end()), Bytes(400, 0));
    EXPECT_EQ(mixer->ActiveChannels(), 0u);

    // Seeking a music channel.
    device::Reset();
    ASSERT_EQ(mixer->PlayMusic(&m, 0, 128, 1, 127), 0);
    EXPECT_TRUE(mixer->ChSeek(0, 3000));
    EXPECT_EQ(mixer->ChGetPos(0), 5001);  // the block after the seek runs to the end
    const Bytes tail = Mixed(raw.size() - 12000);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), raw.begin() + 12000));
}

TEST_F(MusicMixerTest, OneMusicFeedsOneChannel) {
    AudioDir dir;
    const std::string path = SoxFile(dir, "m.wav", 22050, 2, "-e signed -b 16", "4000s");
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 1024, true, 4));
    ZOKFile file(path.c_str(), ZOKResFile::READ);
    ZOKMusic* m = new ZOKMusic();
    ASSERT_TRUE(m->Load(file, SOUND_AUTO));
    ASSERT_EQ(mixer->PlayMusic(m, 0, 128, 255, 0), 0);
    ASSERT_EQ(mixer->PlayMusic(m, 2, 128, 255, 0), 2);
    EXPECT_EQ(mixer->ChState(0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mixer->ActiveChannels(), 1u);
    EXPECT_EQ(mixer->PlayMusic(m, ZOKMixer::ANY_CHANNEL, 128, 255, 0), 0);  // moves to the lowest free channel
    EXPECT_EQ(mixer->ActiveChannels(), 1u);
    // A music that goes stops its channel first.
    delete m;
    EXPECT_EQ(mixer->ActiveChannels(), 0u);
    ZOKMusic other;
    EXPECT_EQ(CaptureLog([&] { EXPECT_EQ(mixer->PlayMusic(&other, 9, 128, 1, 0), -1); }), "Mixer: no channel left\n");
}

// Each way a music's stream or targets can change while a channel plays it: the channel is free afterwards, before
// the audio thread could read a block that is gone or convert with targets that changed.
TEST_F(MusicMixerTest, MusicStopsItsChannelBeforeItsStreamChanges) {
    AudioDir dir;
    const std::string path = SoxFile(dir, "m.wav", 22050, 2, "-e signed -b 16", "4000s");
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 1024, true, 4));
    ZOKFile again(path.c_str(), ZOKResFile::READ);
    const struct {
        const char* what;
        std::function<void(ZOKMusic&)> change;
    } cases[] = {
        {"Clear", [](ZOKMusic& m) { m.Clear(); }},
        {"Load", [&](ZOKMusic& m) { EXPECT_TRUE(m.Load(again, SOUND_AUTO)); }},
        {"ChangeFormat", [](ZOKMusic& m) { m.ChangeFormat(AUDIO_U8, 11025, 1); }},
    };
    mixer->Unpause();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZOKFile file(path.c_str(), ZOKResFile::READ);
        ZOKMusic m;
        ASSERT_TRUE(m.Load(file, SOUND_AUTO));
        const int ch = mixer->PlayMusic(&m, ZOKMixer::ANY_CHANNEL, 128, ZOKMixer::LOOP_FOREVER, 0);
        ASSERT_GE(ch, 0);
        c.change(m);
        EXPECT_EQ(mixer->ChState((unsigned)ch, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(mixer->ActiveChannels(), 0u);
    }
}

// A block with half a sample at its end (the stream stops one byte into a sample): the channel plays the whole
// samples, takes the stray byte for the end of the block, and never reads past it.
TEST_F(MusicMixerTest, OddBlockEndsAtItsLastWholeSample) {
    Bytes c;
    Chunk(c, "fmt ", Fmt(1, 1, 8000, 2, 16));
    std::vector<int> v(1500);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (int)(i * 7) - 5000;
    const Bytes data = S16(v);
    Put(c, "data");
    LE32(c, 0x10000);
    c.insert(c.end(), data.begin(), data.end());
    c.push_back(0x55);
    Bytes w = Wav(c);
    ZOKMemFile file((unsigned)w.size(), ZOKResFile::READ, w.data(), false, "odd.wav");
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 8000, 512, false, 4));
    ZOKMusic m;
    ASSERT_TRUE(m.Load(file, SOUND_AUTO));
    ASSERT_EQ(mixer->PlayMusic(&m, 0, 128, 2, 0), 0);
    ASSERT_EQ(m.length % 2, 1u);
    const Bytes got = Mixed(data.size() * 2 + 200);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin() + data.size()));
    EXPECT_EQ(Bytes(got.begin() + 2 * data.size(), got.end()), Bytes(200, 0));
    EXPECT_EQ(mixer->ActiveChannels(), 0u);
}

// Ogg Vorbis loaded after the mixer opened decodes straight into the device's format.
TEST_F(MusicMixerTest, OggDecodesIntoTheDeviceFormat) {
    AudioDir dir;
    const std::string wav = dir.Tone("t.wav", 11025, 1, "-e signed -b 16", 0.5);
    const std::string ogg = dir / "t.ogg";
    ASSERT_TRUE(zoktest::Run("oggenc -Q -o '" + ogg + "' '" + wav + "'"));
    const Bytes ref = dir.OggdecRaw(ogg);
    ASSERT_TRUE(mixer->Init(AUDIO_U8, 11025, 512, false, 4));
    ZOKFile file(ogg.c_str(), ZOKResFile::READ);
    ZOKMusic m;
    ASSERT_TRUE(m.Load(file, SOUND_AUTO));
    EXPECT_EQ(m.format, (unsigned)AUDIO_U8);
    EXPECT_EQ(m.total, ref.size() / 2);
    ASSERT_EQ(mixer->PlayMusic(&m, 0, 128, 1, 0), 0);
    const Bytes got = Mixed(ref.size() / 2);
    const std::vector<int> r = FromS16(ref);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], (r[i] >> 8) + 128, 1) << i;
}

}  // namespace
