// Decoders against files made by sox, ffmpeg and oggenc, compared with those tools' own decodings.
#include "audiotest.h"

#include <string>

#include "ZOKMusic.h"
#include "ZOKPackFile.h"
#include "ZOKSoundIO_int.h"

using namespace zoktest;

namespace {

struct PcmCase {
    const char* name;  // file name: its extension chooses the container
    int rate;
    int channels;
    const char* encoding;  // sox encoding of the file, also used for the reference decoding
    unsigned format;       // expected format after loading
};

// Every container and sample size; the reference is sox's raw decoding in the format the loader must deliver.
const PcmCase PCM_CASES[] = {
    {"u8.wav", 11025, 1, "-e unsigned -b 8", 0x0008}, {"s16.wav", 44100, 2, "-e signed -b 16", 0x8010},
    {"s8.aiff", 8000, 1, "-e signed -b 8", 0x8008},   {"s16.aiff", 22050, 2, "-e signed -b 16", 0x8010},
    {"s8.au", 8000, 2, "-e signed -b 8", 0x8008},     {"s16.au", 16000, 1, "-e signed -b 16", 0x8010},
};

TEST(SoundDecode, PcmMatchesSox) {
    AudioDir dir;
    for (const PcmCase& c : PCM_CASES) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Tone(c.name, c.rate, c.channels, c.encoding);
        ASSERT_FALSE(path.empty());
        ZOKSound sound;
        ASSERT_TRUE(LoadFile(path, sound));
        EXPECT_EQ(sound.format, c.format);
        EXPECT_EQ(sound.frequency, c.rate);
        EXPECT_EQ(sound.channels, c.channels);
        std::string ref = c.encoding;
        if (c.format & 0xFF & 16) ref += " -L";
        const Bytes expected = dir.SoxRaw(path, ref);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(SoundBytes(sound) == expected);
        if (c.format == 0x8010) {
            EXPECT_EQ(MaxDiff16(SoundBytes(sound), dir.FfmpegRaw(path)), 0);  // second decoder
        }
    }
}

// ADPCM decodes whole blocks: the tools may stop earlier, at the sample count the file announces.
void ExpectPrefix(const Bytes& got, const Bytes& ref, size_t blockBytes) {
    ASSERT_FALSE(ref.empty());
    ASSERT_GE(got.size(), ref.size());
    EXPECT_LT(got.size() - ref.size(), blockBytes);
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), got.begin()));
}

struct AdpcmCase {
    const char* name;
    int channels;
    const char* make;  // command turning IN (a 16-bit PCM file) into OUT
    bool ima;          // IMA: sox follows the algorithm bit for bit; Microsoft: ffmpeg does
};

const AdpcmCase ADPCM_CASES[] = {
    {"ima-sox-mono", 1, "sox -q IN -e ima-adpcm OUT", true},
    {"ima-sox-stereo", 2, "sox -q IN -e ima-adpcm OUT", true},
    {"ima-ffmpeg-stereo", 2, "ffmpeg -v error -y -i IN -acodec adpcm_ima_wav OUT", true},
    {"ms-sox-mono", 1, "sox -q IN -e ms-adpcm OUT", false},
    {"ms-ffmpeg-stereo", 2, "ffmpeg -v error -y -i IN -acodec adpcm_ms OUT", false},
    {"ms-ffmpeg-mono", 1, "ffmpeg -v error -y -i IN -acodec adpcm_ms OUT", false},
};

TEST(SoundDecode, AdpcmMatchesReferenceDecoder) {
    AudioDir dir;
    for (const AdpcmCase& c : ADPCM_CASES) {
        SCOPED_TRACE(c.name);
        const std::string pcm = dir.Tone(std::string(c.name) + "-pcm.wav", 22050, c.channels, "-e signed -b 16", 0.5);
        ASSERT_FALSE(pcm.empty());
        std::string cmd = c.make;
        cmd.replace(cmd.find("IN"), 2, "'" + pcm + "'");
        const std::string path = dir / (std::string(c.name) + ".wav");
        ASSERT_FALSE(dir.Produce(cmd, std::string(c.name) + ".wav").empty());
        ZOKSound sound;
        ASSERT_TRUE(LoadFile(path, sound));
        EXPECT_EQ(sound.format, 0x8010u);
        EXPECT_EQ(sound.frequency, 22050);
        EXPECT_EQ(sound.channels, c.channels);
        const Bytes ref = c.ima ? dir.SoxRaw(path) : dir.FfmpegRaw(path);
        ExpectPrefix(SoundBytes(sound), ref, 4096u * c.channels);
    }
}

TEST(SoundDecode, OggMatchesOggdec) {
    AudioDir dir;
    const struct { int rate, channels; } cases[] = {{44100, 2}, {22050, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string wav = dir.Tone("ogg-src.wav", c.rate, c.channels, "-e signed -b 16");
        const std::string ogg = dir / "t.ogg";
        ASSERT_TRUE(zoktest::Run("oggenc -Q -o '" + ogg + "' '" + wav + "'"));
        ZOKSound sound;
        ASSERT_TRUE(LoadFile(ogg, sound));
        EXPECT_EQ(sound.format, 0x8010u);  // no mixer: signed 16-bit little-endian
        EXPECT_EQ(sound.frequency, c.rate);
        EXPECT_EQ(sound.channels, c.channels);
        // oggdec writes what ov_read gives, whose rounding the decoder keeps bit for bit.
        const Bytes got = SoundBytes(sound);
        EXPECT_TRUE(got == dir.OggdecRaw(ogg));
        // ffmpeg's own Vorbis decoder as a second reference, within a least-significant bit or two; it ends the
        // stream at another sample than the granule position says, so the samples both deliver are compared.
        const Bytes other = dir.FfmpegRaw(ogg);
        const size_t common = std::min(got.size(), other.size());
        ASSERT_GT(common, got.size() * 9 / 10);
        EXPECT_LE(MaxDiff16(Bytes(got.begin(), got.begin() + common), Bytes(other.begin(), other.begin() + common)), 2);
    }
}

// A stream that decodes to far more than its own size (mostly silence, at the lowest quality) fills its sound in
// several growing buffers, still exactly as oggdec decodes it.
TEST(SoundDecode, HighlyCompressedOggMatchesOggdec) {
    AudioDir dir;
    const std::string wav = dir / "quiet.wav";
    ASSERT_TRUE(zoktest::Run("sox -q -n -r 44100 -c 2 -e signed -b 16 '" + wav +
                             "' synth 0.5 sine 440 sine 1250 vol 0.9 pad 10 10"));
    const std::string ogg = dir / "quiet.ogg";
    ASSERT_TRUE(zoktest::Run("oggenc -Q -q -1 -o '" + ogg + "' '" + wav + "'"));
    const Bytes ref = dir.OggdecRaw(ogg);
    ASSERT_GT(ref.size(), 3u << 20);
    ASSERT_LT(ReadAll(ogg).size() * 16, 1u << 20);  // more than one doubling past the first buffer
    ZOKSound sound;
    ASSERT_TRUE(LoadFile(ogg, sound));
    EXPECT_TRUE(SoundBytes(sound) == ref);
}

// Vorbis streams of other than one or two channels are refused, by sounds and music streams alike.
TEST(SoundDecode, OggOfThreeChannelsIsRefused) {
    AudioDir dir;
    const std::string wav = dir / "c3.wav";
    ASSERT_TRUE(zoktest::Run("sox -q -n -r 8000 -c 3 -e signed -b 16 '" + wav + "' synth 0.2 sine 300 vol 0.5"));
    const std::string ogg = dir / "c3.ogg";
    ASSERT_TRUE(zoktest::Run("oggenc -Q -o '" + ogg + "' '" + wav + "'"));
    ZOKSound sound;
    EXPECT_EQ(CaptureLog([&] { EXPECT_FALSE(LoadFile(ogg, sound)); }), "Sound: bad ogg file " + ogg + ".\n");
    EXPECT_EQ(sound.data, nullptr);
    ZOKFile file(ogg.c_str(), ZOKResFile::READ);
    ZOKMusic music;
    EXPECT_EQ(CaptureLog([&] { EXPECT_FALSE(music.Load(file, SOUND_AUTO)); }), "Sound: bad ogg file " + ogg + ".\n");
    EXPECT_EQ(music.type, 0);
}

// Rewrites the checksum of the Ogg page starting at page (libogg's CRC: polynomial 0x04C11DB7, not reflected).
void FixPageChecksum(Bytes& b, size_t page) {
    const size_t segments = b[page + 26];
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i)
        length += b[page + 27 + i];
    std::fill(b.begin() + page + 22, b.begin() + page + 26, 0);
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= (uint32_t)b[page + i] << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    for (int k = 0; k < 4; ++k)
        b[page + 22 + k] = (unsigned char)(crc >> (8 * k));
}

// The first codebook of a real file given a codeword too short for a prefix code: libvorbis takes the header but
// cannot build the book, and would decode later reads and seeks with a half-built set of books. Sounds and music
// refuse such a file when they open it.
TEST(SoundDecode, OggWithAnUnbuildableCodebookIsRefused) {
    AudioDir dir;
    const std::string wav = dir.Tone("cb.wav", 22050, 1, "-e signed -b 16");
    const std::string ogg = dir / "cb.ogg";
    ASSERT_TRUE(zoktest::Run("oggenc -Q -o '" + ogg + "' '" + wav + "'"));
    Bytes b = ReadAll(ogg);
    const std::string text(b.begin(), b.end());
    const size_t setup = text.find("\x05vorbis");
    ASSERT_NE(setup, std::string::npos);
    // Codebook count (8 bits), then the first book: "BCV", 16-bit dimensions, 24-bit entries, then bit 0 ordered,
    // bit 1 sparse and bits 2-6 the first codeword's length - 1.
    const size_t book = setup + 7 + 1;
    ASSERT_EQ(text.substr(book, 3), "BCV");
    unsigned char& flags = b[book + 8];
    ASSERT_EQ(flags & 3, 0) << "the first book is expected unordered and not sparse";
    ASSERT_NE(flags & 0x7C, 0) << "the first codeword is expected longer than one bit";
    flags &= (unsigned char)~0x7C;  // a one-bit first codeword: the code now has too many words
    FixPageChecksum(b, text.rfind("OggS", setup));

    ZOKSound sound;
    EXPECT_EQ(CaptureLog([&] { EXPECT_FALSE(LoadBytes(b, sound)); }), "Sound: bad ogg file mem.snd.\n");
    ZOKMemFile file((unsigned)b.size(), ZOKResFile::READ, b.data(), false, "mem.snd");
    ZOKMusic music;
    EXPECT_EQ(CaptureLog([&] { EXPECT_FALSE(music.Load(file, SOUND_AUTO)); }), "Sound: bad ogg file mem.snd.\n");
    EXPECT_EQ(music.NextData(), nullptr);
}

// A sound below 100 Hz still converts: doubled until it reaches the target.
TEST(SoundDecode, OggBelow100HzConverts) {
    AudioDir dir;
    const std::string wav = dir / "r50.wav";
    ASSERT_TRUE(zoktest::Run("sox -q -n -r 50 -c 1 -e signed -b 16 '" + wav + "' synth 2 sine 3 vol 0.5"));
    const std::string ogg = dir / "r50.ogg";
    ASSERT_TRUE(zoktest::Run("oggenc -Q -o '" + ogg + "' '" + wav + "'"));
    ZOKSound sound;
    ASSERT_TRUE(LoadFile(ogg, sound));
    EXPECT_EQ(sound.frequency, 50);
    const Bytes before = SoundBytes(sound);
    EXPECT_TRUE(before == dir.OggdecRaw(ogg));
    sound.ChangeFormat(0x8010, 22050, 1);
    EXPECT_EQ(sound.frequency, 25600);  // 50 doubled 9 times
    EXPECT_EQ(sound.size, before.size() * 512);
}

// A chained stream is read on while its sections keep the first one's rate and channel count.
TEST(SoundDecode, ChainedOggStopsAtChangedSection) {
    AudioDir dir;
    const std::string a = dir.Tone("a.wav", 22050, 1, "-e signed -b 16");
    const std::string b = dir.Tone("b.wav", 22050, 1, "-e signed -b 16", 0.1);
    const std::string c = dir.Tone("c.wav", 11025, 1, "-e signed -b 16");
    int serial = 1;  // each section its own serial number, as a chain needs
    for (const char* n : {"a", "b", "c"})
        ASSERT_TRUE(zoktest::Run("oggenc -Q -s " + std::to_string(serial++) + " -o '" + (dir / n) + ".ogg' '" +
                                 (dir / n) + ".wav'"));
    const size_t lenA = dir.OggdecRaw(dir / "a.ogg").size(), lenB = dir.OggdecRaw(dir / "b.ogg").size();
    ASSERT_TRUE(zoktest::Run("cat '" + dir / "a.ogg' '" + dir / "b.ogg' '" + dir / "c.ogg' > '" + dir / "chain.ogg'"));
    ZOKSound sound;
    ASSERT_TRUE(LoadFile(dir / "chain.ogg", sound));
    EXPECT_EQ(sound.size, lenA + lenB);
    EXPECT_EQ(sound.frequency, 22050);
}

}  // namespace

namespace {

// Memory and pack files refuse their end as a seek target; the callbacks still let libvorbisfile find the end.
TEST(SoundDecode, OggFromMemoryAndPackFiles) {
    AudioDir dir;
    const std::string wav = dir.Tone("m.wav", 22050, 2, "-e signed -b 16");
    const std::string ogg = dir / "m.ogg";
    ASSERT_TRUE(zoktest::Run("oggenc -Q -o '" + ogg + "' '" + wav + "'"));
    ZOKSound fromDisk;
    ASSERT_TRUE(LoadFile(ogg, fromDisk));
    const Bytes bytes = ReadAll(ogg);
    ZOKSound fromMemory;
    ASSERT_TRUE(LoadBytes(bytes, fromMemory));
    EXPECT_TRUE(SoundBytes(fromMemory) == SoundBytes(fromDisk));

    const std::string archive =
        std::string(1000, 'x') + std::string(bytes.begin(), bytes.end()) + std::string(500, 'y');
    ASSERT_TRUE(WriteAll(dir / "archive.bin", archive));
    ZOKPackFile member((dir / "archive.bin").c_str(), 1000, 1000 + (unsigned)bytes.size(), ZOKResFile::READ, "m.ogg");
    ZOKSound fromPack;
    ASSERT_TRUE(fromPack.Load(member, SOUND_AUTO));
    EXPECT_TRUE(SoundBytes(fromPack) == SoundBytes(fromDisk));
}

TEST(SoundIO, OggSeekReportsFailures) {
    unsigned char block[100] = {0};
    ZOKMemFile file(sizeof(block), ZOKResFile::READ, block, false, nullptr);
    EXPECT_EQ(ZOKSoundIO::ogg_seek(&file, 0, SEEK_END), 0);
    EXPECT_EQ(ZOKSoundIO::ogg_tell(&file), 100);
    EXPECT_EQ(ZOKSoundIO::ogg_seek(&file, 40, SEEK_SET), 0);
    EXPECT_EQ(ZOKSoundIO::ogg_seek(&file, 10, SEEK_CUR), 0);
    EXPECT_EQ(ZOKSoundIO::ogg_tell(&file), 50);
    EXPECT_EQ(ZOKSoundIO::ogg_seek(&file, 100, SEEK_SET), -1);
    EXPECT_EQ(ZOKSoundIO::ogg_seek(&file, -1, SEEK_SET), -1);
    EXPECT_EQ(ZOKSoundIO::ogg_seek(&file, (ogg_int64_t)1 << 32, SEEK_SET), -1);
    EXPECT_EQ(ZOKSoundIO::ogg_seek(&file, -10, SEEK_END), 0);
    unsigned char buf[20];
    EXPECT_EQ(ZOKSoundIO::ogg_read(buf, 1, 20, &file), 10u);
    EXPECT_EQ(ZOKSoundIO::ogg_close(&file), 0);
    file.Close();
    EXPECT_EQ(ZOKSoundIO::ogg_seek(&file, 0, SEEK_SET), -1);
}

}  // namespace

namespace {

TEST(SoundDecode, ConstructorLoadsByName) {
    AudioDir dir;
    const std::string path = dir.Tone("n.au", 8000, 1, "-e signed -b 16");
    ZOKSound sound(path.c_str());
    EXPECT_EQ(sound.format, 0x8010u);
    EXPECT_EQ(sound.size, 4000u);
    ZOKSound missing((dir / "none.wav").c_str());
    EXPECT_EQ(missing.data, nullptr);
    EXPECT_EQ(missing.format, 0u);
}

}  // namespace
