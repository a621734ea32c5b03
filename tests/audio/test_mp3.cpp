// MP3 sounds: files made by lame and ffmpeg decode to the samples of mpg123 (checked against ffmpeg's decoder), with
// and without ID3v2 tags, from disk and memory files; detection; broken streams.
#include "ZOKMusic.h"
#include "audiotest.h"

using namespace zoktest;

namespace {

/** mpg123's own decoding of path as signed 16-bit little-endian. */
Bytes Mpg123Raw(const AudioDir& dir, const std::string& path) {
    return dir.Produce("mpg123 -q -e s16 -O OUT '" + path + "'", "mpg123.raw");
}

}  // namespace

TEST(Mp3, DecodesToMpg123sSamples) {
    AudioDir dir;
    struct Case {
        const char* name;
        int rate, channels;
        const char* encoder;  // IN and OUT stand for the paths
    };
    const Case cases[] = {
        {"lame44s.mp3", 44100, 2, "lame --quiet -b 128 IN OUT"},
        {"lame22m.mp3", 22050, 1, "lame --quiet -V 4 IN OUT"},
        {"lame48id3.mp3", 48000, 2, "lame --quiet -b 192 --add-id3v2 --tt Title IN OUT"},
        {"ff32.mp3", 32000, 1, "ffmpeg -v error -y -i IN -c:a libmp3lame -b:a 64k OUT"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string wav = dir.Tone(std::string(k.name) + ".wav", k.rate, k.channels, "-e signed -b 16", 0.5);
        ASSERT_FALSE(wav.empty());
        std::string cmd = k.encoder;
        cmd.replace(cmd.find("IN"), 2, "'" + wav + "'");
        const std::string path = dir / k.name;
        cmd.replace(cmd.find("OUT"), 3, "'" + path + "'");
        ASSERT_TRUE(zoktest::Run(cmd));
        const Bytes ref = Mpg123Raw(dir, path);
        ASSERT_GT(ref.size(), (size_t)k.rate / 4 * k.channels * 2);
        EXPECT_LE(MaxDiff16(ref, dir.FfmpegRaw(path)), 2);  // two decoders, the same length and nearly the same
        ZOKSound sound;
        ASSERT_TRUE(LoadFile(path, sound));  // detected from the tag or the first frame header
        EXPECT_EQ(sound.format, 0x8010u);
        EXPECT_EQ(sound.frequency, k.rate);
        EXPECT_EQ(sound.channels, k.channels);
        EXPECT_EQ(SoundBytes(sound), ref);
        ZOKSound mem;
        ASSERT_TRUE(LoadBytes(ReadAll(path), mem, SOUND_MP3));
        EXPECT_EQ(SoundBytes(mem), ref);
    }
}

TEST(Mp3, DetectionTakesTagsAndFrameHeadersOnly) {
    struct Case {
        unsigned char b[4];
        int type;
    };
    // Frame headers: sync, version, layer, bitrate and rate fields must all be valid.
    const Case cases[] = {
        {{'I', 'D', '3', 4}, SOUND_MP3},       {{0xFF, 0xFB, 0x90, 0x64}, SOUND_MP3},  // MPEG-1 layer 3, 128 kb/s
        {{0xFF, 0xF3, 0x40, 0xC4}, SOUND_MP3},                                         // MPEG-2 layer 3
        {{0xFF, 0xEB, 0x90, 0x64}, 0},                                                 // version 01 is reserved
        {{0xFF, 0xF9, 0x90, 0x64}, 0},                                                 // layer 00 is reserved
        {{0xFF, 0xFB, 0xF0, 0x64}, 0},                                                 // bitrate 1111
        {{0xFF, 0xFB, 0x9C, 0x64}, 0},                                                 // rate 11
        {{0xFF, 0x1B, 0x90, 0x64}, 0},                                                 // no sync
        {{'f', 'L', 'a', 'C'}, SOUND_FLAC},    {{'f', 'L', 'a', 'c'}, 0},
    };
    for (const Case& k : cases) {
        Bytes bytes(k.b, k.b + 4);
        bytes.resize(64, 0);
        ZOKSound sound;
        sound.frequency = 1234;  // an unknown magic leaves the sound untouched
        ZOKMemFile file((unsigned)bytes.size(), ZOKResFile::READ, bytes.data(), false, "mem.snd");
        std::string log = CaptureLog([&] { EXPECT_FALSE(sound.Load(file, SOUND_AUTO)); });
        if (k.type == 0) {
            EXPECT_EQ(log, "");
            EXPECT_EQ(sound.frequency, 1234);
        } else {
            EXPECT_EQ(log, k.type == SOUND_MP3 ? "Sound: bad mp3 file mem.snd.\n" : "Sound: bad flac file mem.snd.\n");
            EXPECT_EQ(sound.frequency, 0);
        }
    }
}

TEST(Mp3, TruncatedStreamKeepsWhatDecoded) {
    AudioDir dir;
    const std::string wav = dir.Tone("t.wav", 44100, 2, "-e signed -b 16", 1.0);
    const std::string path = dir / "t.mp3";
    ASSERT_TRUE(zoktest::Run("lame --quiet -b 128 '" + wav + "' '" + path + "'"));
    const Bytes ref = Mpg123Raw(dir, path);
    Bytes bytes = ReadAll(path);
    bytes.resize(bytes.size() / 2);
    ZOKSound sound;
    ASSERT_TRUE(LoadBytes(bytes, sound));
    EXPECT_GT(sound.size, ref.size() / 4);
    EXPECT_LT(sound.size, ref.size());
    EXPECT_EQ(sound.size % 4, 0u);
    EXPECT_TRUE(std::equal(sound.data, sound.data + sound.size, ref.begin()));
}

TEST(Mp3, MusicStreamsBlocksPositionsAndSeeks) {
    AudioDir dir;
    const std::string wav = dir.Tone("t.wav", 22050, 1, "-e signed -b 16", 1.0);
    const std::string path = dir / "t.mp3";
    ASSERT_TRUE(zoktest::Run("lame --quiet --add-id3v2 --tt Music '" + wav + "' '" + path + "'"));
    const Bytes ref = Mpg123Raw(dir, path);
    Bytes bytes = ReadAll(path);
    ZOKMemFile file((unsigned)bytes.size(), ZOKResFile::READ, bytes.data(), false, "mem.mp3");
    ZOKMusic m;
    ASSERT_TRUE(m.Load(file, SOUND_AUTO));
    EXPECT_EQ(m.type, SOUND_MP3);
    EXPECT_EQ(m.format, 0x8010u);
    EXPECT_EQ(m.frequency, 22050);
    EXPECT_EQ(m.channels, 1);
    EXPECT_EQ(MusicPass(m), ref);  // the length is learnt by decoding: the pass ends where the data ends
    EXPECT_EQ(MusicPass(m), ref);
    for (unsigned frame : {10000u, 1u, 4096u}) {
        m.SetPosition(frame);
        const unsigned char* b = m.NextData();
        ASSERT_NE(b, nullptr);
        ASSERT_LE(2u * frame + m.length, ref.size());
        // libmpg123 lands on the very sample; the frames it decodes to prime itself may differ by a unit.
        EXPECT_LE(MaxDiff16(Bytes(b, b + m.length), Bytes(ref.begin() + 2 * frame, ref.begin() + 2 * frame + m.length)),
                  1)
            << frame;
        EXPECT_EQ(m.GetPosition(), frame + m.length / 2);
    }
}
