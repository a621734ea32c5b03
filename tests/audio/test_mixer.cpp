// The mixer's device set-up and channel table: clamps, the reopen in the offered format, failures, allocation,
// volumes and pans, loop counts, positions, and every call on a mixer without a device.
#include "ZOKLog.h"
#include "ZOKSDLMgr.h"
#include "mixtest.h"

using namespace zoktest;

namespace {

// One row for Init: the five arguments, then the rate, buffer and channel count that must reach
// SDL. The rows pin the limits: 2000 Hz is raised to 4000 and 96000 cut to 48000, 2 channels
// become 4 and 100 become 64. A samples value of 0 lets the mixer choose: 1024 at 22050 Hz stereo,
// 2048 for mono, and twice as much at half the rate.
struct InitCase {
    int format, frequency, samples;
    bool stereo;
    unsigned int channels;
    int wantFreq, wantSamples;
    unsigned int wantChannels;
};

TEST_F(MixerTest, InitClampsWhatItAsksFor) {
    const InitCase cases[] = {
        {AUDIO_S16LSB, 2000, 512, true, 2, 4000, 512, 4},  {AUDIO_S16LSB, 96000, 512, true, 100, 48000, 512, 64},
        {AUDIO_S16LSB, 22050, 0, true, 8, 22050, 1024, 8}, {AUDIO_S16LSB, 22050, 0, false, 8, 22050, 2048, 8},
        {AUDIO_U8, 11025, 0, false, 4, 11025, 4096, 4},    {AUDIO_U8, 11025, 0, true, 64, 11025, 2048, 64},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.frequency);
        // There is no Exit between rows, so from the second row on Init runs on a mixer that is
        // already open and has to replace its set-up.
        ASSERT_TRUE(mixer->Init(c.format, c.frequency, c.samples, c.stereo, c.channels));
        // The recorded request is read, not mixer->obtained, so the clamps are checked before SDL
        // can alter anything.
        const SDL_AudioSpec d = device::LastDesired();
        EXPECT_EQ(d.freq, c.wantFreq);
        EXPECT_EQ(d.samples, c.wantSamples);
        EXPECT_EQ(d.channels, c.stereo ? 2 : 1);
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(mixer->NbChannels(), c.wantChannels);
        EXPECT_EQ(mixer->status, (unsigned)SDL_AUDIO_PAUSED);
    }
}

TEST_F(MixerTest, OpensPausedAndReportsItsState) {
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 1024, true, 4));
    ZOKSound* s = Sound(S16({1, 2, 3, 4}), AUDIO_S16LSB, 22050, 2);
    // Two stereo frames make the 8 bytes reported as left. Volume 100 at pan 50 splits into 100 *
    // 50 / 200 = 25 left and 100 * 150 / 200 = 75 right.
    ASSERT_EQ(mixer->PlaySound(s, 1, 100, 2, 50), 1);
    const std::string paused = CaptureLog([&] { mixer->PrintInfo(); });
    EXPECT_EQ(paused,
              "Mixer: signed 16 bits, little endian, 22050 Hz, stereo\nChannels (active/total): 1/4\n"
              "Mixer: state=paused, next=0, first=1, last=1\n"
              "Channel 1: 8 bytes left, volume (100,25L,75R), loop=2, pan=50\n");
    mixer->Unpause();
    EXPECT_EQ(mixer->status, (unsigned)SDL_AUDIO_PLAYING);
    mixer->Pause();
    mixer->Exit();
    EXPECT_EQ(CaptureLog([&] { mixer->PrintInfo(); }), "Mixer not initialized\n");
    EXPECT_EQ(mixer->NbChannels(), 0u);
}

TEST_F(MixerTest, ReopensInTheOfferedFormat) {
    ZOK::SetLogLevel(200);
    // The offer changes the format in the first open's answer and is then used up, so the second
    // open, made in the offered format, is answered normally. Hence the count of two opens below.
    device::OfferFormatOnce(AUDIO_S16LSB);
    std::string log = CaptureLog([&] { EXPECT_TRUE(mixer->Init(AUDIO_U16MSB, 22050, 512, false, 4)); });
    ZOK::SetLogLevel(100);
    // The numbers are SDL's format codes in decimal: 4112 is 0x1010 (AUDIO_U16MSB) and 32784 is
    // 0x8010 (AUDIO_S16LSB).
    EXPECT_NE(log.find("Mixer: wanted format = 4112, obtained = 32784\n"), std::string::npos) << log;
    EXPECT_EQ(device::Opens(), 2);
    EXPECT_EQ(mixer->obtained.format, AUDIO_S16LSB);
    // The callback follows the new format: signed little-endian words come out.
    ZOKSound* s = Sound(S16({-300, 1000}), AUDIO_S16LSB, 22050, 1);
    ASSERT_EQ(mixer->PlaySound(s, 0, 128, 1, 0), 0);
    EXPECT_EQ(FromS16(Mixed(8)), (std::vector<int>{-300, 1000, 0, 0}));
}

TEST_F(MixerTest, OpenFailuresAreLogged) {
    device::FailOpens(1);
    std::string log = CaptureLog([&] { EXPECT_FALSE(mixer->Init(AUDIO_S16LSB, 22050, 0, true, 8)); });
    // The message carries the values after defaults were applied: the buffer was passed as 0 and
    // is logged as 1024.
    EXPECT_EQ(log,
              "Mixer init error: refused by the test\nMixer format: 32784, freq: 22050, channels: 2, buffer: 1024\n");
    EXPECT_EQ(mixer->status, 0u);

    device::OfferFormatOnce(AUDIO_S8);
    // One open is let through and the next refused. The first succeeds but offers signed 8 bits,
    // so the failure hits the reopen; the log then shows 32776 (AUDIO_S8), not the AUDIO_U8 that
    // was asked for.
    device::FailOpens(1, 1);
    log = CaptureLog([&] { EXPECT_FALSE(mixer->Init(AUDIO_U8, 8000, 256, false, 4)); });
    EXPECT_EQ(log,
              "Mixer init error(2): refused by the test\nMixer format: 32776, freq: 8000, channels: 1, buffer: 256\n");
    EXPECT_EQ(mixer->status, 0u);
    EXPECT_EQ(mixer->PlaySound(Sound(Bytes(4), AUDIO_U8, 8000, 1), 0, 128, 1, 0), -1);
}

// SDL started by another object, and no audio device: the mixer refuses Init and every call is a no-op.
TEST(MixerNoDevice, EveryCallIsHarmless) {
    // Both drivers are named before any SDL object exists, because SDL reads these variables when
    // a subsystem starts. Video comes up on the dummy driver, while audio cannot start at all.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ZOKSDLMgr* video = new ZOKSDLMgr(SDL_INIT_VIDEO);
    ZOKMixer* mixer = nullptr;
    CaptureLog([&] { mixer = ZOKMixer::Singleton(); });
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_FALSE(mixer->Init(AUDIO_S16LSB, 22050, 0, true, 8));
    ZOKSound sound;
    mixer->Unpause();
    mixer->Pause();
    EXPECT_EQ(mixer->PlaySound(&sound, 0, 128, 1, 0), -1);
    EXPECT_EQ(mixer->PlayMusic(nullptr, 0, 128, 1, 0), -1);
    EXPECT_EQ(mixer->ChGetPos(0), -1);
    EXPECT_FALSE(mixer->ChSeek(0, 10));
    // A marker value: ChState must return 0 for a missing channel and leave its outputs unwritten,
    // so -7 has to survive.
    int v = -7;
    EXPECT_EQ(mixer->ChState(0, &v, &v, &v), 0);
    EXPECT_EQ(v, -7);
    mixer->ChPause(0, true);
    mixer->ChStop(0);
    EXPECT_EQ(mixer->ChVolume(0, 10), 0);
    EXPECT_EQ(mixer->ChPan(0, 10), 0);
    EXPECT_EQ(mixer->ChLoop(0, 10), 0);
    mixer->ComputeVolumes(0);
    ZOKMixer::StopUsersOf(&sound);
    EXPECT_EQ(mixer->NbChannels(), 0u);
    EXPECT_EQ(mixer->ActiveChannels(), 0u);
    EXPECT_EQ(CaptureLog([&] { mixer->PrintInfo(); }), "Mixer not initialized\n");
    mixer->Exit();
    delete mixer;
    EXPECT_EQ(ZOKMixer::Instance(), nullptr);
    // The video manager outlives the mixer, so SDL stays up while the mixer is torn down. The
    // count of 0 afterwards shows that neither left an instance behind.
    delete video;
    EXPECT_EQ(ZOKSDLMgr::Instances(), 0u);
}

TEST_F(MixerTest, ChannelsAreAllocatedLowestFirst) {
    // The device stays paused throughout, so these one-frame sounds keep their channels until
    // ChStop frees them.
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 512, true, 4));
    ZOKSound* s = Sound(S16({1, 2}), AUDIO_S16LSB, 22050, 2);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(mixer->PlaySound(s, ZOKMixer::ANY_CHANNEL, 128, 1, 0), ch);
    EXPECT_EQ(CaptureLog([&] { EXPECT_EQ(mixer->PlaySound(s, ZOKMixer::ANY_CHANNEL, 128, 1, 0), -1); }),
              "Mixer: no channel left\n");
    // Channels run from 0 to 3, so 4 is out of range and is refused with the same message as a
    // full table.
    EXPECT_EQ(CaptureLog([&] { EXPECT_EQ(mixer->PlaySound(s, 4, 128, 1, 0), -1); }), "Mixer: no channel left\n");
    // Freeing 2 leaves it the one free channel, so the next ANY_CHANNEL request must get it back.
    mixer->ChStop(2);
    EXPECT_EQ(mixer->ActiveChannels(), 3u);
    EXPECT_EQ(mixer->PlaySound(s, ZOKMixer::ANY_CHANNEL, 128, 1, 0), 2);
    // Replacing a channel's sound does not count it twice.
    EXPECT_EQ(mixer->PlaySound(s, 1, 128, 1, 0), 1);
    EXPECT_EQ(mixer->ActiveChannels(), 4u);
    EXPECT_EQ(mixer->PlaySound(nullptr, 0, 128, 1, 0), -1);
    mixer->ChStop(0);
    mixer->ChStop(0);  // a free channel: nothing
    EXPECT_EQ(mixer->ActiveChannels(), 3u);
    EXPECT_EQ(mixer->ChState(0, nullptr, nullptr, nullptr), 0);
}

// The volume and pan given, what the mixer stores (volume at most 128, pan within -100 to 100),
// and the resulting sides. Left is volume * (100 - pan) / 200 and right is volume * (100 + pan) /
// 200, rounded down: 77 at pan 33 gives 25 and 51. Pan 127 is the exception: it is stored as it is
// and both sides get the full volume.
struct PanCase {
    int volume, pan;
    int storedVolume, storedPan, left, right;
};

// Volumes and pans as stored, and the per-side volumes PrintInfo shows.
TEST_F(MixerTest, VolumesAndPans) {
    const PanCase stereo[] = {
        {128, 0, 128, 0, 64, 64},       {128, 50, 128, 50, 32, 96},   {128, -100, 128, -100, 128, 0},
        {128, 127, 128, 127, 128, 128}, {200, 150, 128, 100, 0, 128}, {90, -150, 90, -100, 90, 0},
        {77, 33, 77, 33, 25, 51},
    };
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 512, true, 4));
    ZOKSound* s = Sound(S16({1, 2}), AUDIO_S16LSB, 22050, 2);
    for (const PanCase& c : stereo) {
        SCOPED_TRACE(c.pan);
        ASSERT_EQ(mixer->PlaySound(s, 0, (unsigned char)c.volume, 1, c.pan), 0);
        int v = 0, l = 0, p = 0;
        EXPECT_EQ(mixer->ChState(0, &v, &l, &p), 1);
        EXPECT_EQ(v, c.storedVolume);
        EXPECT_EQ(p, c.storedPan);
        EXPECT_EQ(l, 1);
        char line[96];
        // ChState does not give the two side volumes, so they are looked for in PrintInfo's text.
        snprintf(line, sizeof(line), "volume (%d,%dL,%dR)", c.storedVolume, c.left, c.right);
        EXPECT_NE(CaptureLog([&] { mixer->PrintInfo(); }).find(line), std::string::npos) << line;
    }
    // The setters return the value they replace, already clamped, so the order of these calls
    // matters. They start from the last row (77, 33): pan -150 returns 33 and is stored as -100,
    // which the next call returns; volume 250 returns 77 and is stored as 128.
    EXPECT_EQ(mixer->ChPan(0, -150), 33);
    EXPECT_EQ(mixer->ChPan(0, 10), -100);
    EXPECT_EQ(mixer->ChVolume(0, 250), 77);
    EXPECT_EQ(mixer->ChVolume(0, 5), 128);
    EXPECT_EQ(mixer->ChLoop(0, 9), 1);
    EXPECT_EQ(mixer->ChLoop(0, 255), 9);
    EXPECT_NE(CaptureLog([&] { mixer->PrintInfo(); }).find("volume (5,2L,2R), loop=255, pan=10"), std::string::npos);

    mixer->Exit();
    // A mono device has no sides to balance: the pan given is replaced by 127, ChPan cannot change
    // it, and both sides show the whole volume.
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 512, false, 4));
    ASSERT_EQ(mixer->PlaySound(s, 0, 100, 1, -60), 0);
    int p = 0;
    mixer->ChState(0, nullptr, nullptr, &p);
    EXPECT_EQ(p, 127);
    EXPECT_EQ(mixer->ChPan(0, 40), 127);
    EXPECT_NE(CaptureLog([&] { mixer->PrintInfo(); }).find("volume (100,100L,100R)"), std::string::npos);
}

// Hand-checked sums: clipping, truncation toward zero, the unsigned midpoint.
TEST_F(MixerTest, SumsClipOnceAndTruncateTowardZero) {
    // Sound a plays on channel 0 at volume va and b on channel 1 at vb; an empty b means one
    // channel alone. Volume 128 is unity. Clipping: 30000 + 30000 gives 32767. Truncation: -3 at
    // 64 is -1.5 and must become -1, where a plain right shift would give -2. Unsigned bytes are
    // scaled around 128: 125 is -3, which becomes -1 and is written as 127.
    struct Case {
        Uint16 format;
        Bytes a, b;
        unsigned char va, vb;
        Bytes want;
    } cases[] = {
        {AUDIO_S16LSB, S16({30000, -30000, 100}), S16({30000, -30000, -100}), 128, 128, S16({32767, -32768, 0})},
        {AUDIO_S16LSB, S16({-3, 3, -32768}), Bytes(), 64, 0, S16({-1, 1, -16384})},
        {AUDIO_U8, Bytes{128, 255, 0}, Bytes{128, 255, 0}, 128, 128, Bytes{128, 255, 0}},
        {AUDIO_U8, Bytes{125, 131}, Bytes(), 64, 0, Bytes{127, 129}},
        {AUDIO_S8, Bytes{100, 156}, Bytes{100, 156}, 128, 128, Bytes{127, 128}},
        {AUDIO_U16MSB, Bytes{0x80, 0x00, 0xFF, 0xFF}, Bytes{0x80, 0x00, 0xFF, 0xFF}, 128, 128,
         Bytes{0x80, 0x00, 0xFF, 0xFF}},
        {AUDIO_S16MSB, Bytes{0xFF, 0xFD}, Bytes(), 64, 0, Bytes{0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_TRUE(mixer->Init(c.format, 22050, 256, false, 4));
        ASSERT_EQ(mixer->PlaySound(Sound(c.a, c.format, 22050, 1), 0, c.va, 1, 0), 0);
        if (!c.b.empty()) {
            ASSERT_EQ(mixer->PlaySound(Sound(c.b, c.format, 22050, 1), 1, c.vb, 1, 0), 1);
        }
        const Bytes got = Mixed(c.want.size());
        EXPECT_EQ(got, c.want);
        // The next row may use another format, so the device is closed and both channels go with
        // it.
        mixer->Exit();
    }
}

TEST_F(MixerTest, LoopCounts) {
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 256, false, 4));
    ZOKSound* s = Sound(S16({11, 22, 33}), AUDIO_S16LSB, 22050, 1);
    // Loop 0: paused with one pass, played from its start once unpaused.
    ASSERT_EQ(mixer->PlaySound(s, 2, 128, 0, 0), 2);
    int loop = 0;
    // State 2 is a channel in use but paused, 1 is playing and 0 is free. The loop count given as
    // 0 reads back as 1.
    EXPECT_EQ(mixer->ChState(2, nullptr, &loop, nullptr), 2);
    EXPECT_EQ(loop, 1);
    mixer->ChPause(2, false);
    EXPECT_EQ(FromS16(Mixed(6 * 2)), (std::vector<int>{11, 22, 33, 0, 0, 0}));
    EXPECT_EQ(mixer->ActiveChannels(), 0u);
    mixer->Exit();

    // 255 never ends; 0 set later repeats forever from the next pass.
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 256, false, 4));
    device::Reset();
    ASSERT_EQ(mixer->PlaySound(s, 0, 128, 255, 0), 0);
    ASSERT_EQ(mixer->PlaySound(s, 1, 128, 1, 0), 1);
    // Here 0 means forever and reads back as 255, unlike the 0 given to PlaySound above, which
    // starts the channel paused with one pass.
    EXPECT_EQ(mixer->ChLoop(1, 0), 1);
    // Both channels run in step, so the samples are 22, 44, 66 over and over. Three samples do not
    // divide the 256-sample buffer, so the loop joins fall at changing places in it.
    const std::vector<int> got = FromS16(Mixed(3000 * 2));
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], 2 * (11 * (int)(i % 3 + 1))) << i;
    EXPECT_EQ(mixer->ActiveChannels(), 2u);
    EXPECT_EQ(mixer->ChState(1, nullptr, &loop, nullptr), 1);
    EXPECT_EQ(loop, 255);
}

// A block that is not a whole number of samples ends at its last whole sample (no read past it).
TEST_F(MixerTest, StrayByteEndsTheBlock) {
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 256, false, 4));
    Bytes odd = S16({500, -500});
    odd.push_back(0x7F);
    // Two passes over 5 bytes: the second must start again at the first byte. Were the stray byte
    // played, the samples after it would be put together from the wrong halves.
    ASSERT_EQ(mixer->PlaySound(Sound(odd, AUDIO_S16LSB, 22050, 1), 0, 128, 2, 0), 0);
    EXPECT_EQ(FromS16(Mixed(6 * 2)), (std::vector<int>{500, -500, 500, -500, 0, 0}));
}

TEST_F(MixerTest, PositionsAndSeeking) {
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 256, true, 4));
    // Long enough that the callbacks run between taking the output and pausing cannot reach its end.
    std::vector<int> ramp(400000);
    // The mask keeps the values within 0 to 32767, so they fit a signed 16-bit sample and a
    // position can be read from the output.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (int)(i & 0x7FFF);
    ZOKSound* s = Sound(S16(ramp), AUDIO_S16LSB, 22050, 2);  // 800000 bytes, 200000 frames
    ASSERT_EQ(mixer->PlaySound(s, 0, 128, 1, 127), 0);
    EXPECT_EQ(mixer->ChGetPos(0), 0);
    // Positions count frames, not bytes or samples: frame 1000 of a stereo sound begins at sample
    // 2000, which is the first value mixed below. Pan 127 keeps both sides unscaled.
    EXPECT_TRUE(mixer->ChSeek(0, 1000));
    EXPECT_EQ(mixer->ChGetPos(0), 1000);
    EXPECT_EQ(FromS16(Mixed(4 * 2)), (std::vector<int>{2000, 2001, 2002, 2003}));
    // At 4 bytes a frame this position is far beyond 32 bits, so it has to be limited before it is
    // turned into a byte offset.
    EXPECT_TRUE(mixer->ChSeek(0, 4000000000u));  // clamped to the end
    EXPECT_EQ(mixer->ChGetPos(0), 200000);
    EXPECT_EQ(mixer->ChGetPos(3), -1);
    EXPECT_FALSE(mixer->ChSeek(3, 0));
    EXPECT_EQ(mixer->ChGetPos(99), -1);
}

TEST_F(MixerTest, PausedChannelsAreSkippedAndKeepThePlace) {
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 256, false, 4));
    ASSERT_EQ(mixer->PlaySound(Sound(S16({1, 2, 3, 4}), AUDIO_S16LSB, 22050, 1), 0, 128, 1, 0), 0);
    ASSERT_EQ(mixer->PlaySound(Sound(S16({100, 200, 300, 400, 500, 600}), AUDIO_S16LSB, 22050, 1), 3, 128, 1, 0), 3);
    mixer->ChPause(3, true);
    // Channel 3 is paused but in use: the buffer is mixed to its end (zeros), not filled with silence bytes.
    EXPECT_EQ(FromS16(Mixed(6 * 2)), (std::vector<int>{1, 2, 3, 4, 0, 0}));
    // Channel 0 has ended and freed itself; the paused channel still counts as active.
    EXPECT_EQ(mixer->ActiveChannels(), 1u);
    EXPECT_EQ(mixer->ChGetPos(3), 0);
    mixer->ChPause(3, false);
    // Drops what was recorded before the resume, so that the output taken next starts with channel
    // 3's first sample.
    device::Reset();
    const std::vector<int> got = FromS16(Mixed(256 * 2));
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 6), (std::vector<int>{100, 200, 300, 400, 500, 600}));
}

TEST_F(MixerTest, StopUsersOfStopsEveryChannelOfThatSound) {
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 256, false, 8));
    ZOKSound* a = Sound(S16({1, 2}), AUDIO_S16LSB, 22050, 1);
    ZOKSound* b = Sound(S16({1, 2}), AUDIO_S16LSB, 22050, 1);
    mixer->PlaySound(a, 0, 128, 255, 0);
    mixer->PlaySound(b, 1, 128, 255, 0);
    // Loop count 0 leaves channel 5 paused, so the test also covers a user of the sound that is
    // not playing.
    mixer->PlaySound(a, 5, 128, 0, 0);
    ZOKMixer::StopUsersOf(a);
    EXPECT_EQ(mixer->ActiveChannels(), 1u);
    EXPECT_EQ(mixer->ChState(0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mixer->ChState(5, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mixer->ChState(1, nullptr, nullptr, nullptr), 1);
    // A sound whose data goes stops its channels first.
    b->Clear();
    EXPECT_EQ(mixer->ActiveChannels(), 0u);
    EXPECT_EQ(mixer->ChState(1, nullptr, nullptr, nullptr), 0);
    // With no channel in use the range is empty, shown by first (8, the channel count) lying above
    // last (0).
    EXPECT_NE(CaptureLog([&] { mixer->PrintInfo(); }).find("next=0, first=8, last=0"), std::string::npos);
}

TEST_F(MixerTest, SameFormatComparesRatesIn100HzBands) {
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 256, true, 4));
    // The rates are compared after division by 100: 22050 and 22000 both give 220, while 21999
    // gives 219 and differs. Sample format and channel count must match exactly, and a null sound
    // matches nothing.
    EXPECT_TRUE(mixer->SameFormat(Sound(Bytes(), AUDIO_S16LSB, 22000, 2)));
    EXPECT_FALSE(mixer->SameFormat(Sound(Bytes(), AUDIO_S16LSB, 21999, 2)));
    EXPECT_FALSE(mixer->SameFormat(Sound(Bytes(), AUDIO_S16MSB, 22050, 2)));
    EXPECT_FALSE(mixer->SameFormat(Sound(Bytes(), AUDIO_S16LSB, 22050, 1)));
    EXPECT_FALSE(mixer->SameFormat((ZOKSound*)nullptr));
}

// The real device output: the disk driver writes exactly what the callback mixed (S16 stereo 44100).
TEST_F(MixerTest, DiskDriverWritesTheMix) {
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 44100, 1024, true, 4));
    std::vector<int> v(6000);
    // The values run from -9999 to 10000 and begin at -9999, so the mix starts with a non-zero
    // sample that can be found after the silence. The second channel's left side has volume 64 *
    // 120 / 200 = 38, so the sums stay well below clipping.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (int)(i * 37 % 20000) - 10000 + 1;
    ASSERT_EQ(mixer->PlaySound(Sound(S16(v), AUDIO_S16LSB, 44100, 2), 0, 128, 1, 127), 0);
    ASSERT_EQ(mixer->PlaySound(Sound(S16(v), AUDIO_S16LSB, 44100, 2), 1, 64, 1, -20), 1);
    // Two whole buffers of 1024 four-byte frames; the sounds are 12000 bytes long and so do not
    // end within them.
    const Bytes mixed = Mixed(8192);
    mixer->Exit();
    const Bytes disk = ReadAll(DiskFile());
    // Silence while paused, then the mixed buffers.
    size_t at = 0;
    while (at < disk.size() && disk[at] == 0)
        ++at;
    // Back to the start of a 4-byte frame: if the low byte of the first sample is zero, the scan
    // stops a byte late, for example at 4097 instead of 4096.
    at &= ~(size_t)3;
    // Must come before the comparison, which reads mixed.size() bytes of the disk data from this
    // offset without checking its end.
    ASSERT_GE(disk.size(), at + mixed.size());
    EXPECT_TRUE(std::equal(mixed.begin(), mixed.end(), disk.begin() + at));
}

}  // namespace
