// A soak: 64 channels of loops, starts, stops, pauses, volume and pan changes and music seeks from a second thread
// while SDL's audio thread mixes. Run under ThreadSanitizer too. The output must stay within what the sounds can
// sum to, and the channel bookkeeping must hold at the end.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "ZOKLog.h"
#include "ZOKMusic.h"
#include "audiotest.h"
#include "mixtest.h"

using namespace zoktest;

namespace {

const int PEAK = 100;  // every sound stays within +-PEAK

TEST_F(MixerTest, SoakOf64ChannelsFromASecondThread) {
    AudioDir adir;
    const std::string path = adir / "music.wav";
    ASSERT_TRUE(
        zoktest::Run("sox -q -r 22050 -c 2 -n -e signed -b 16 '" + path + "' synth 1.3 sine 300 sine 500 vol 0.003"));
    ASSERT_TRUE(mixer->Init(AUDIO_S16LSB, 22050, 256, true, 64));
    ASSERT_EQ(mixer->NbChannels(), 64u);
    ZOKFile file(path.c_str(), ZOKResFile::READ);
    ZOKMusic music;
    ASSERT_TRUE(music.Load(file, SOUND_AUTO));
    music.SetMixerFormat();

    std::mt19937 rng(7);
    std::vector<ZOKSound*> pool;
    for (int k = 0; k < 8; ++k) {
        std::vector<int> v((size_t)(2 * (1 + k * 97)));
        for (int& x : v)
            x = (int)(rng() % (2 * PEAK + 1)) - PEAK;
        pool.push_back(Sound(S16(v), AUDIO_S16LSB, 22050, 2));
    }
    pool.push_back(Sound(Bytes(), AUDIO_S16LSB, 22050, 2));  // an empty sound loops without data

    // The log belongs to one thread: the worker's "no channel left" lines are silenced.
    ZOK::SetLogLevel(0);
    std::atomic<bool> stop{false};
    std::atomic<long> ops{0};
    std::thread worker([&] {
        std::mt19937 r(11);
        while (!stop.load()) {
            const unsigned ch = r() % 66;  // a few out of range
            switch (r() % 12) {
                case 0:
                case 1:
                case 2:
                    mixer->PlaySound(pool[r() % pool.size()], r() % 3 ? ZOKMixer::ANY_CHANNEL : ch,
                                     (unsigned char)(r() % 256), (unsigned char)(r() % 4 ? r() % 6 : 255),
                                     (int)(r() % 301) - 150);
                    break;
                case 3:
                    mixer->ChStop(ch);
                    break;
                case 4:
                    mixer->ChPause(ch, r() % 2);
                    break;
                case 5:
                    mixer->ChVolume(ch, (unsigned char)(r() % 200));
                    mixer->ChPan(ch, (int)(r() % 260) - 130);
                    break;
                case 6:
                    mixer->ChLoop(ch, (unsigned char)(r() % 4));
                    break;
                case 7:
                    mixer->ChSeek(ch, r() % 500);
                    mixer->ChGetPos(ch);
                    break;
                case 8:
                    mixer->PlayMusic(&music, ch % 64, 128, (unsigned char)(r() % 3), 0);
                    break;
                case 9:
                    for (unsigned c = 0; c < 64; ++c) {
                        int vol, loop, pan;
                        mixer->ChState(c, &vol, &loop, &pan);
                    }
                    break;
                default:
                    mixer->ChSeek(ch, r() % 30000);  // music channels seek in the stream
                    break;
            }
            ops.fetch_add(1);
            if (r() % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    mixer->Unpause();
    const Bytes out = device::Take(22050 * 4 * 2);  // two seconds of stereo
    // The application thread's own reads meanwhile.
    for (int k = 0; k < 50; ++k) {
        EXPECT_LE(mixer->ActiveChannels(), 64u);
        mixer->PrintInfo();
    }
    stop.store(true);
    worker.join();
    ZOK::SetLogLevel(100);
    mixer->Pause();
    ASSERT_EQ(out.size(), 22050u * 4 * 2);
    EXPECT_GT(ops.load(), 1000);

    const std::vector<int> samples = FromS16(out);
    int peak = 0;
    for (int s : samples)
        peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 0);
    EXPECT_LE(peak, 64 * PEAK + 100) << "a channel mixed bytes that are not its sound's";

    // Every playing channel lies inside the range PrintInfo reports, and the counts agree.
    unsigned active = 0, first = 0, last = 0, next = 0, playing = 0;
    for (unsigned c = 0; c < 64; ++c) {
        const int state = mixer->ChState(c, nullptr, nullptr, nullptr);
        active += state != 0;
        playing += state == 1;
    }
    EXPECT_EQ(mixer->ActiveChannels(), active);
    const std::string info = CaptureLog([&] { mixer->PrintInfo(); });
    const size_t at = info.find("next=");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(sscanf(info.c_str() + at, "next=%u, first=%u, last=%u", &next, &first, &last), 3);
    for (unsigned c = 0; c < 64; ++c) {
        const int state = mixer->ChState(c, nullptr, nullptr, nullptr);
        if (state == 1) {
            EXPECT_GE(c, first);
            EXPECT_LE(c, last);
        }
        if (c < next) {
            EXPECT_NE(state, 0) << "channel " << c << " is below next but free";
        }
    }
    if (next < 64) {
        EXPECT_EQ(mixer->ChState(next, nullptr, nullptr, nullptr), 0);
    }
    if (playing == 0) {
        EXPECT_GT(first, last);
    }
    for (unsigned c = 0; c < 64; ++c)
        mixer->ChStop(c);
    EXPECT_EQ(mixer->ActiveChannels(), 0u);
}

}  // namespace
