// FLAC sounds: files made by flac decode to the samples of flac's own decoder (checked against ffmpeg's), from disk
// and memory files; widths of 8, 16 and 24 bits; detection; truncated and broken streams.
#include "ZOKMusic.h"
#include "audiotest.h"

using namespace zoktest;

namespace {

struct FlacCase {
    int rate, channels, bits;
};

/** flac's decoding of path as signed 16-bit little-endian: wider samples keep their top 16 bits, narrower shift up. */
Bytes FlacReference(const AudioDir& dir, const std::string& path, int bits) {
    const Bytes raw =
        dir.Produce("flac -s -d -f --force-raw-format --endian=little --sign=signed -o OUT '" + path + "'", "flac.raw");
    const unsigned width = (unsigned)(bits + 7) / 8;
    Bytes out;
    for (size_t i = 0; i + width <= raw.size(); i += width) {
        int32_t v = 0;
        for (unsigned b = 0; b < width; ++b)
            v |= (int32_t)raw[i + b] << (8 * b);
        v = (int32_t)((uint32_t)v << (32 - 8 * width)) >> (32 - 8 * width);  // sign-extend
        const int s = bits > 16 ? v >> (bits - 16) : v * (1 << (16 - bits));
        LE16(out, (unsigned)s & 0xFFFF);
    }
    return out;
}

std::string MakeFlac(const AudioDir& dir, const FlacCase& k, double seconds = 0.25) {
    const std::string name =
        "t" + std::to_string(k.rate) + "_" + std::to_string(k.channels) + "_" + std::to_string(k.bits);
    const std::string wav =
        dir.Tone(name + ".wav", k.rate, k.channels,
                 "-e " + std::string(k.bits == 8 ? "unsigned" : "signed") + " -b " + std::to_string(k.bits), seconds);
    const std::string flac = dir / (name + ".flac");
    if (wav.empty() || !Run("flac -s -f -o '" + flac + "' '" + wav + "' 2>/dev/null")) return "";
    return flac;
}

}  // namespace

TEST(Flac, DecodesToFlacsOwnSamples) {
    AudioDir dir;
    const FlacCase cases[] = {{44100, 2, 16}, {22050, 1, 16}, {48000, 2, 24}, {8000, 1, 8}, {96000, 1, 24}};
    for (const FlacCase& k : cases) {
        SCOPED_TRACE(std::to_string(k.rate) + " Hz, " + std::to_string(k.channels) + " ch, " + std::to_string(k.bits) +
                     " bits");
        const std::string path = MakeFlac(dir, k);
        ASSERT_FALSE(path.empty());
        const Bytes ref = FlacReference(dir, path, k.bits);
        ASSERT_EQ(ref.size(), (size_t)(k.rate / 4) * k.channels * 2);
        EXPECT_EQ(dir.FfmpegRaw(path), ref);  // a second decoder agrees with the reference
        ZOKSound sound;
        ASSERT_TRUE(LoadFile(path, sound));  // detected from "fLaC"
        EXPECT_EQ(sound.format, 0x8010u);
        EXPECT_EQ(sound.frequency, k.rate);
        EXPECT_EQ(sound.channels, k.channels);
        EXPECT_EQ(SoundBytes(sound), ref);
        // The same bytes from a memory file, by explicit type.
        ZOKSound mem;
        ASSERT_TRUE(LoadBytes(ReadAll(path), mem, SOUND_FLAC));
        EXPECT_EQ(SoundBytes(mem), ref);
    }
}

TEST(Flac, TruncatedStreamKeepsItsWholeFrames) {
    AudioDir dir;
    const std::string path = MakeFlac(dir, {44100, 2, 16}, 1.0);
    ASSERT_FALSE(path.empty());
    const Bytes ref = FlacReference(dir, path, 16);
    Bytes bytes = ReadAll(path);
    bytes.resize(bytes.size() / 2);
    ZOKSound sound;
    ASSERT_TRUE(LoadBytes(bytes, sound));
    ASSERT_GT(sound.size, 0u);
    EXPECT_LT(sound.size, ref.size());
    EXPECT_EQ(sound.size % 4, 0u);
    EXPECT_TRUE(std::equal(sound.data, sound.data + sound.size, ref.begin()));
}

TEST(Flac, BrokenStreamsFailWithTheirMessage) {
    AudioDir dir;
    const std::string path = MakeFlac(dir, {22050, 1, 16});
    ASSERT_FALSE(path.empty());
    const Bytes good = ReadAll(path);
    Bytes noInfo(good.begin(), good.begin() + 4);  // "fLaC" and nothing else
    Bytes garbage = noInfo;
    garbage.insert(garbage.end(), 200, 0x5A);
    Bytes sixChannels = good;
    sixChannels[4 + 4 + 12] = (unsigned char)((sixChannels[20] & 0xF1) | (5 << 1));  // STREAMINFO channels - 1
    for (const Bytes* b : {&noInfo, &garbage, &sixChannels}) {
        ZOKSound sound;
        const std::string log = CaptureLog([&] { EXPECT_FALSE(LoadBytes(*b, sound)); });
        EXPECT_EQ(log, "Sound: bad flac file mem.snd.\n");
        EXPECT_EQ(sound.data, nullptr);
        EXPECT_EQ(sound.format, 0u);
    }
}

TEST(Flac, MusicStreamsBlocksPositionsAndSeeks) {
    AudioDir dir;
    const std::string path = MakeFlac(dir, {44100, 2, 16}, 1.0);
    ASSERT_FALSE(path.empty());
    const Bytes ref = FlacReference(dir, path, 16);
    ZOKFile file(path.c_str(), ZOKResFile::READ);
    ZOKMusic m;
    ASSERT_TRUE(m.Load(file, SOUND_AUTO));
    EXPECT_EQ(m.type, SOUND_FLAC);
    EXPECT_EQ(m.format, 0x8010u);
    EXPECT_EQ(m.frequency, 44100);
    EXPECT_EQ(m.channels, 2);
    EXPECT_EQ(m.total, ref.size());
    std::vector<unsigned> lengths;
    EXPECT_EQ(MusicPass(m, &lengths), ref);
    EXPECT_EQ(lengths.size(), (ref.size() + 8191) / 8192);
    EXPECT_EQ(lengths.front(), 8192u);
    EXPECT_EQ(MusicPass(m), ref);  // a second pass from the start
    for (unsigned frame : {10000u, 3u, 44099u}) {
        m.SetPosition(frame);
        const unsigned char* b = m.NextData();
        ASSERT_NE(b, nullptr);
        ASSERT_LE(4u * frame + m.length, ref.size());
        EXPECT_TRUE(std::equal(b, b + m.length, ref.begin() + 4 * frame)) << frame;
        EXPECT_EQ(m.GetPosition(), frame + m.length / 4);
    }
    m.SetPosition(1u << 30);  // past the end: the pass is over
    EXPECT_EQ(m.NextData(), nullptr);
    EXPECT_EQ(m.GetPosition(), 0u);
}

// A stream of unknown length whose frames change to another channel count ends there; every later pass plays the
// first part again (the decoder that stopped on the foreign frame is flushed before it seeks).
TEST(Flac, MusicPassesRepeatAfterAForeignFrame) {
    AudioDir dir;
    const std::string mono = MakeFlac(dir, {44100, 1, 16}), stereo = MakeFlac(dir, {44100, 2, 16});
    ASSERT_FALSE(mono.empty());
    ASSERT_FALSE(stereo.empty());
    Bytes bytes = ReadAll(mono);
    const Bytes second = ReadAll(stereo);
    ASSERT_GT(bytes.size(), 26u);
    // STREAMINFO's 36-bit total sample count (the low nibble of byte 21 and bytes 22-25) set to 0: unknown.
    bytes[21] &= 0xF0;
    std::fill(bytes.begin() + 22, bytes.begin() + 26, 0);
    bytes.insert(bytes.end(), second.begin(), second.end());
    ZOKMemFile file((unsigned)bytes.size(), ZOKResFile::READ, bytes.data(), false, "mixed.flac");
    ZOKMusic m;
    ASSERT_TRUE(m.Load(file, SOUND_AUTO));
    const Bytes first = MusicPass(m);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(MusicPass(m), first);
    EXPECT_EQ(MusicPass(m), first);
}
