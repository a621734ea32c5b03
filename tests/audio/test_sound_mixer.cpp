// Sounds and the mixer: a sound whose data changes or goes first stops the channels playing it, sounds convert to
// the device format, and Ogg Vorbis decodes straight into it.
#include "audiotest.h"
#include "mixtest.h"

#include <functional>
#include <string>

using namespace zoktest;

namespace {

Bytes SmallWav() {
    Bytes c;
    Chunk(c, "fmt ", Fmt(1, 2, 22050, 4, 16));
    Chunk(c, "data", Bytes(400, 0x10));
    return Wav(c);
}

// Each way a sound's data can change or go while a channel plays it: the channel must be free afterwards, before
// the audio thread could read freed or rewritten bytes.
TEST_F(MixerTest, SoundStopsItsChannelsBeforeItsDataChanges) {
    ASSERT_TRUE(mixer->Init(0x8010, 22050, 0, true, 8));
    const struct {
        const char* what;
        std::function<void(ZOKSound*&)> change;
    } cases[] = {
        {"Clear", [](ZOKSound*& s) { s->Clear(); }},
        {"Load", [](ZOKSound*& s) { EXPECT_TRUE(LoadBytes(SmallWav(), *s)); }},
        {"ChangeFormat", [](ZOKSound*& s) { s->ChangeFormat(0x0008, 11025, 1); }},
        {"ConvSign", [](ZOKSound*& s) { s->ConvSign(); }},
        {"destructor",
         [](ZOKSound*& s) {
             delete s;
             s = nullptr;
         }},
    };
    mixer->Unpause();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZOKSound* s = new ZOKSound();
        ASSERT_TRUE(LoadBytes(SmallWav(), *s));
        ZOKSound* other = Sound(S16({1, 2, 3, 4}), 0x8010, 22050, 2);
        const int a = mixer->PlaySound(s, ZOKMixer::ANY_CHANNEL, 128, ZOKMixer::LOOP_FOREVER, 0);
        const int b = mixer->PlaySound(s, ZOKMixer::ANY_CHANNEL, 128, ZOKMixer::LOOP_FOREVER, 0);
        const int keep = mixer->PlaySound(other, ZOKMixer::ANY_CHANNEL, 128, ZOKMixer::LOOP_FOREVER, 0);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        ASSERT_GE(keep, 0);
        c.change(s);
        EXPECT_EQ(mixer->ChState((unsigned)a, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(mixer->ChState((unsigned)b, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(mixer->ChState((unsigned)keep, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(mixer->ActiveChannels(), 1u);
        mixer->ChStop((unsigned)keep);
        delete s;
    }
    // A sound without data: the channel still reads the object at the end of every pass.
    ZOKSound* empty = new ZOKSound();
    const int e = mixer->PlaySound(empty, ZOKMixer::ANY_CHANNEL, 128, ZOKMixer::LOOP_FOREVER, 0);
    ASSERT_GE(e, 0);
    delete empty;
    EXPECT_EQ(mixer->ChState((unsigned)e, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mixer->ActiveChannels(), 0u);
}

TEST_F(MixerTest, SetMixerFormatConvertsToTheDevice) {
    ZOKSound* s = Sound({0x80, 0xFF}, 0x0008, 11025, 1);
    s->SetMixerFormat();  // no device yet: unchanged
    EXPECT_EQ(s->format, 0x0008u);
    ASSERT_TRUE(mixer->Init(0x8010, 22050, 0, true, 8));
    EXPECT_FALSE(mixer->SameFormat(s));
    s->SetMixerFormat();
    EXPECT_TRUE(mixer->SameFormat(s));
    EXPECT_EQ(s->format, (unsigned)mixer->obtained.format);
    EXPECT_EQ(s->frequency, 22050);
    EXPECT_EQ(s->channels, 2);
    // Signed, widened, doubled in rate, then in channels.
    EXPECT_EQ(FromS16(SoundBytes(*s)), (std::vector<int>{0, 0, 0, 0, 0x7F00, 0x7F00, 0x7F00, 0x7F00}));
}

// Ogg Vorbis is decoded straight into the device's format, in each of the six, as oggdec (through ov_read) writes
// it: the library's own conversion from libvorbisfile's floats rounds the same way.
TEST_F(MixerTest, OggDecodesIntoTheDeviceFormat) {
    AudioDir files;
    const std::string wav = files.Tone("t.wav", 22050, 2, "-e signed -b 16");
    const std::string ogg = files / "t.ogg";
    ASSERT_TRUE(zoktest::Run("oggenc -Q -o '" + ogg + "' '" + wav + "'"));
    const struct {
        Uint16 format;
        const char* oggdec;  // bits, endianness, signedness
    } cases[] = {
        {AUDIO_U8, "-b 8 -s 0"},           {AUDIO_S8, "-b 8 -s 1"},           {AUDIO_U16LSB, "-b 16 -e 0 -s 0"},
        {AUDIO_S16LSB, "-b 16 -e 0 -s 1"}, {AUDIO_U16MSB, "-b 16 -e 1 -s 0"}, {AUDIO_S16MSB, "-b 16 -e 1 -s 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_TRUE(mixer->Init(c.format, 22050, 0, true, 8));
        ASSERT_EQ(mixer->obtained.format, c.format);
        ZOKSound sound;
        ASSERT_TRUE(LoadFile(ogg, sound));
        EXPECT_EQ(sound.format, c.format);
        EXPECT_TRUE(mixer->SameFormat(&sound));
        const Bytes ref = files.Produce("oggdec -Q -R " + std::string(c.oggdec) + " -o OUT '" + ogg + "'", "ref.raw");
        ASSERT_FALSE(ref.empty());
        EXPECT_TRUE(SoundBytes(sound) == ref);
        mixer->Exit();
    }
}

}  // namespace
